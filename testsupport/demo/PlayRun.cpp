#include "testsupport/demo/PlayRun.h"

#include "engine/slave/testsupport/AudioConfiguration.h"
#include "engine/slave/testsupport/Conversation.h"
#include "engine/slave/testsupport/EngineRun.h"
#include "model/tests/EngineTestModel.h"
#include "model/tests/JackTestServer.h"
#include "testsupport/appserver/AppServerProcess.h"

#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/Transport.h"

#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include "base/core/Exception.h"
#include "base/core/SharedMemory.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

using engine::testsupport::EngineRun;
using engine::testsupport::invocations;

// The transport's operations both ways, and where this run places the meter cells a document
// leaves unplaced: the document's status record (40 bytes: load, overload, jitter, ...) and the
// transport's play position (a double, beats).
constexpr std::int32_t requestTransportStart = 5807;
// Starting takes two exchanges: the start request is answered by transportStarting, then
// transportReadyToStart by transportStarted. Stopping takes one, answered by transportStopped.
constexpr std::int32_t transportStarting = 5808;
constexpr std::int32_t requestTransportStop = 5809;
constexpr std::int32_t transportStopped = 5810;
constexpr std::int32_t transportStarted = 5811;
constexpr std::int32_t transportReadyToStart = 5812;
constexpr std::int32_t statusRecordCell = 0;
// Past the 40 bytes of the status record at 0, so the two cells do not overlap.
constexpr std::int32_t playPositionCell = 64;
constexpr std::uint64_t meterBytes = 4096;

std::set<std::string> sharedMemoryNames()
{
    std::set<std::string> names;
    std::error_code ignored;
    // With the error code, a /dev/shm that cannot be opened gives an empty set instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored))
        names.insert(entry.path().filename().string());
    return names;
}

// A folder of the run's own, removed with it.
struct RunFolder
{
    RunFolder()
        : path(
              (std::filesystem::temp_directory_path() / ("tenvol-play-" + std::to_string(getpid()))).string())
    {
        // The process id keeps simultaneous runs apart; a folder left by an earlier process with
        // the same id is cleared first.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~RunFolder()
    {
        // The destructor may run while an exception unwinds, so a failed removal is ignored rather
        // than thrown.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// The document read with the engine's model; its meter cells placed where it left them unplaced.
struct PlayedDocument
{
    base::core::SmartPtr<olvest::core::ModelObject> root;
    // Points into the object that `root` holds, so it is valid only as long as root is.
    kvl::core::KavelDocument* document = nullptr;
    std::int32_t transport = -1;    // object id; -1 none
    std::int32_t statusRecord = -1; // meter offset; -1 none
    std::int32_t playPosition = -1;
};

PlayedDocument readDocument(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    if (!file)
        throw std::runtime_error("cannot read " + path);
    PlayedDocument played;
    played.root = olvest::json_io::readObjectFromText(base::core::String::fromUtf8(text.str().c_str()),
                                                      model::test::engineModel(), nullptr,
                                                      olvest::core::allPropertiesReadOptions());
    // Null when the file holds an object of another type.
    played.document = dynamic_cast<kvl::core::KavelDocument*>(played.root.get());
    if (!played.document)
        throw std::runtime_error(path + " holds no document");
    // An offset below 0 means unplaced: a status record at -1 moves to 0, while one already at 128
    // stays there. Without a helper the answer is -1, which report() takes as no cell.
    const auto place = [](kvl::core::EngineSharedMemoryHelper* helper, std::int32_t cell) {
        if (!helper)
            return -1;
        if (helper->getOffsetIntoSharedMemory() < 0)
            helper->applyOffsetIntoSharedMemory(cell);
        return helper->getOffsetIntoSharedMemory();
    };
    // Placed before play() writes the document out, so the engine gets the same offsets that
    // report() reads from.
    played.statusRecord = place(played.document->getEngineSharedMemoryHelper(), statusRecordCell);
    if (kvl::core::Transport* transport = played.document->getTransport()) {
        played.transport = transport->getObjectId();
        played.playPosition = place(transport->getEngineSharedMemoryHelper(), playPositionCell);
    }
    return played;
}

// What the application hears on the document's service.
class DocumentService
{
public:
    explicit DocumentService(AppServerProcess& server) : server_(server) {}

    // Waits up to limitMillis until the engine has invoked operation `count` times in all.
    bool await(std::int32_t operation, int count, std::int64_t limitMillis)
    {
        // The count covers everything heard since the service began, including what arrived before
        // this call; to wait for a further invocation, pass the earlier count plus one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
        while (invocations(seen_, operation) < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Returns only when the server answers "none", so the wait can run past the limit
            // while objects keep arriving.
            receive(100);
        }
        return true;
    }
    void receive(std::int64_t waitMillis)
    {
        for (;;) {
            // "7" is the id under which play() has the server offer the document.
            const std::string object = server_.serviceCommand("7", "received " + std::to_string(waitMillis));
            if (object == "none")
                return;
            seen_ += object + "\n";
        }
    }
    bool send(const std::string& request) { return server_.serviceCommand("7", "send " + request) == "ok"; }
    const std::string& seen() const { return seen_; }

private:
    AppServerProcess& server_;
    std::string seen_;
};

template <typename T> T cellAt(const base::core::SharedMemory& meter, std::int32_t offset)
{
    T value{};
    // A negative offset or a cell reaching past the mapping reads as zero. In 4096 bytes the last
    // double that fits is at 4088. The copy avoids any demand on the offset's alignment.
    if (offset >= 0 && std::uint64_t(offset) + sizeof(T) <= meter.getSize())
        std::memcpy(&value, static_cast<const std::byte*>(meter.getView()) + offset, sizeof(T));
    return value;
}

void report(std::ostream& out, double second, const base::core::SharedMemory& meter,
            const PlayedDocument& played)
{
    out << std::fixed << std::setprecision(1) << second << " s:";
    if (played.statusRecord >= 0) {
        // Load is a fraction at the record's start, so 0.25 prints as 25.00 %; the overload flag
        // follows at +4 and jitter at +8.
        out << " load " << std::setprecision(2) << 100.0 * cellAt<float>(meter, played.statusRecord) << " %"
            << ", overload " << (cellAt<std::int32_t>(meter, played.statusRecord + 4) ? "on" : "off")
            << ", jitter " << cellAt<float>(meter, played.statusRecord + 8);
    } else {
        out << " (the document has no status record)";
    }
    if (played.playPosition >= 0)
        out << ", position " << std::setprecision(3) << cellAt<double>(meter, played.playPosition)
            << " beats";
    out << "\n" << std::flush;
}

int play(const std::string& enginePath, const std::string& serverPath, const std::string& documentPath,
         double seconds, std::ostream& out)
{
    // Taken before the run creates anything, so objects that were already there are not counted as
    // left behind.
    const std::set<std::string> before = sharedMemoryNames();
    const std::string tag = std::to_string(getpid());
    const std::string meterName = "tenvol-play-meter-" + tag;
    RunFolder folder;
    PlayedDocument played = readDocument(documentPath);
    const std::string served = folder.path + "/document.txt";
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // server is started on it.
    std::ofstream(served) << olvest::json_io::writeObjectToText(played.root.get(),
                                                                olvest::core::allPropertiesWriteOptions())
                                 .toUtf8();

    std::string jackName;
    std::optional<int> exitCode;
    std::string console;
    bool playedThrough = false;
    {
        // The end of this block destroys the engine, the server and then JACK, in reverse order of
        // creation. The search for leftovers comes after it, which is why the results are declared
        // outside.
        model::test::DummyJackServer jack("play-" + tag);
        jackName = jack.name();
        out << "JACK server " << jack.name() << " (dummy driver, 48 kHz, 256 frames)\n";
        AppServerProcess server(serverPath, "kavel", engine::testsupport::jackConfiguration(),
                                {"--document", "7=" + served, "--meter-memory", meterName});
        EngineRun engine(enginePath, {std::to_string(server.port())}, meterName, folder.path);
        DocumentService document(server);
        const auto consoleOf = [&] { return engine.standardOutput() + engine.standardError(); };
        // The login's answer must begin with "user="; only then is the engine's connected message
        // awaited, each for up to 30 seconds.
        if (server.serviceCommand("7", "login 30000").rfind("user=", 0) != 0 ||
            !document.await(engine::testsupport::engineConnected, 1, 30000)) {
            out << "the engine did not connect to its document\n" << document.seen() << consoleOf();
            return 1;
        }
        auto meter = std::make_unique<base::core::SharedMemory>(meterBytes);
        meter->open(base::core::String::fromUtf8(meterName.c_str()), meterBytes);
        out << "the engine runs the document on the JACK device\n";

        bool rolling = false;
        if (played.transport >= 0) {
            using engine::testsupport::invokeOn;
            // Each step is taken only when the one before succeeded. A refused send or a 10 second
            // silence leaves `rolling` false: the run still reports its seconds but ends as
            // failed.
            rolling = document.send(invokeOn(played.transport, requestTransportStart)) &&
                      document.await(transportStarting, 1, 10000) &&
                      document.send(invokeOn(played.transport, transportReadyToStart)) &&
                      document.await(transportStarted, 1, 10000);
            out << (rolling ? "the transport plays\n" : "the transport did not start\n");
        } else {
            out << "the document has no transport: it runs standing\n";
        }

        const auto start = std::chrono::steady_clock::now();
        // The last report falls on the requested end: 2.5 seconds gives reports at 1, 2 and 2.5.
        for (double second = 1; second < seconds + 1; ++second) {
            const double at = std::min(second, seconds);
            // Measured from the common start, so the time spent reporting does not shift later
            // reports.
            std::this_thread::sleep_until(start + std::chrono::duration<double>(at));
            document.receive(0);
            report(out, at, *meter, played);
        }
        if (rolling) {
            // Stops heard earlier are counted first, so the wait below is for a new one.
            const int stopped = invocations(document.seen(), transportStopped);
            if (!document.send(engine::testsupport::invokeOn(played.transport, requestTransportStop)) ||
                !document.await(transportStopped, stopped + 1, 10000)) {
                out << "the transport did not stop\n";
                rolling = false;
            }
        }
        // Gives up this process's mapping while the server that created the memory still runs.
        meter.reset();
        server.serviceCommand("engine_configuration", "drop");
        // Stays empty when the engine has not ended within 30 seconds.
        exitCode = engine.wait(30000);
        // Collected here because the engine object goes with the block.
        console = consoleOf();
        playedThrough = played.transport < 0 || rolling;
        const std::vector<std::string> left = engine::testsupport::sharedObjectsOf(engine.pid());
        for (const std::string& name : left)
            out << "left by the engine: /dev/shm/" << name << "\n";
        playedThrough = playedThrough && left.empty();
    }

    // The JACK server's semaphores and segments carry its name; the meter memory is named here.
    std::vector<std::string> left;
    // Only new names that contain the JACK server's or the meter's name count; what other programs
    // created meanwhile is ignored.
    for (const std::string& name : sharedMemoryNames())
        if (!before.count(name) &&
            (name.find(jackName) != std::string::npos || name.find(meterName) != std::string::npos))
            left.push_back(name);
    for (const std::string& name : left)
        out << "left in /dev/shm: " << name << "\n";
    out << "the engine ended with exit code " << (exitCode ? std::to_string(*exitCode) : "(still running)")
        << "\n";
    // An empty exit code also compares unequal to 0, so an engine that is still running counts as
    // a failure.
    if (exitCode != 0 || !playedThrough || !left.empty()) {
        out << console;
        return 1;
    }
    return 0;
}

} // namespace

int playDocument(const std::string& enginePath, const std::string& serverPath,
                 const std::string& documentPath, double seconds, std::ostream& out)
{
    try {
        // When play() throws, its processes and folder are cleaned up by their destructors before
        // the message is printed.
        return play(enginePath, serverPath, documentPath, seconds, out);
    } catch (const base::core::Exception& e) {
        out << "play: " << e.getMessage().toUtf8() << "\n";
    } catch (const std::exception& e) {
        out << "play: " << e.what() << "\n";
    }
    return 1;
}

} // namespace testsupport
