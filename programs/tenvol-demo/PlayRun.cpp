/*
 * Plays one document through a real engine process and turns the outcome into an exit status of 0
 * or 1. The document is read into the model, its meter cells get offsets, and the result is
 * written to a folder of the run's own, from which the server serves it. DocumentService then
 * polls the server, keeps the text of what it receives and answers the transport's handshake while
 * it waits, so the handshake advances only during await or receive. Meanwhile report reads load
 * and position straight from the meter memory, at the offsets readDocument kept. The order
 * matters: JACK server, application server, engine, login, meter memory, transport, and at the end
 * the meter memory is let go before the engine is.
 */
#include "programs/tenvol-demo/PlayRun.h"

#include "engine/devices/testsupport/JackTestServer.h"
#include "model/tests/EngineTestModel.h"
#include "programs/kavel-engine/testsupport/AudioConfiguration.h"
#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"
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
#include <unistd.h>
#include <vector>

namespace testsupport {

namespace {

using kvl::kavel_engine::testsupport::EngineRun;
using kvl::kavel_engine::testsupport::invocations;

// The transport's operations both ways, and where this run places the meter cells a document
// leaves unplaced: the document's status record (40 bytes: load, overload, jitter, ...) and the
// transport's play position (a double, beats).
constexpr std::int32_t requestTransportStart = 5807;
constexpr std::int32_t transportStarting = 5808;
constexpr std::int32_t requestTransportStop = 5809;
constexpr std::int32_t transportStopped = 5810;
constexpr std::int32_t transportStarted = 5811;
constexpr std::int32_t transportReadyToStart = 5812;
constexpr std::int32_t statusRecordCell = 0;
// Lies beyond the 40 bytes of the status record at 0, so the two cells do not overlap; the double
// ends at byte 72, well inside meterBytes.
constexpr std::int32_t playPositionCell = 64;
constexpr std::uint64_t meterBytes = 4096;

// The names now in /dev/shm; play takes them before and after the run and compares. A directory
// that cannot be opened gives an empty set, because the iterator built with an error code is then
// already at its end.
std::set<std::string> sharedMemoryNames()
{
    std::set<std::string> names;
    std::error_code ignored;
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
        // Process ids are reused, so a folder of the same name may remain from an earlier process;
        // the run begins with an empty one.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~RunFolder()
    {
        // The error code overload keeps a failed removal from throwing out of the destructor,
        // which may run while another exception unwinds play.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// The document read with the engine's model; its meter cells placed where it left them unplaced.
struct PlayedDocument
{
    // Keeps the model alive; document points into it and is valid only as long as root is held.
    base::core::SmartPtr<olvest::core::ModelObject> root;
    kvl::core::KavelDocument* document = nullptr;
    std::int32_t statusRecord = -1; // meter offset; -1 none
    std::int32_t playPosition = -1;
};

PlayedDocument readDocument(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    // Catches a file that could not be opened. An empty file passes: inserting nothing sets the
    // fail bit of text, not of file, and the empty text goes on to the reader.
    if (!file)
        throw std::runtime_error("cannot read " + path);
    PlayedDocument played;
    played.root = olvest::json_io::readObjectFromText(base::core::String::fromUtf8(text.str().c_str()),
                                                      model::test::engineModel(), nullptr,
                                                      olvest::core::allPropertiesReadOptions());
    played.document = dynamic_cast<kvl::core::KavelDocument*>(played.root.get());
    if (!played.document)
        throw std::runtime_error(path + " holds no document");
    // Gives the cell's final offset, or -1 without a helper. An offset the document already has is
    // kept: one at 128 stays 128, while a negative one becomes the given cell.
    const auto place = [](kvl::core::EngineSharedMemoryHelper* helper, std::int32_t cell) {
        if (!helper)
            return -1;
        if (helper->getOffsetIntoSharedMemory() < 0)
            helper->applyOffsetIntoSharedMemory(cell);
        return helper->getOffsetIntoSharedMemory();
    };
    // The offsets are set in the model itself, so the text play writes from it carries them to the
    // engine, and both sides use the same cells.
    played.statusRecord = place(played.document->getEngineSharedMemoryHelper(), statusRecordCell);
    if (kvl::core::Transport* transport = played.document->getTransport())
        played.playPosition = place(transport->getEngineSharedMemoryHelper(), playPositionCell);
    return played;
}

// The application's side of the document's service: what the engine invokes, and the transport's
// handshake. Every transport_starting (the engine's own start or one from another JACK client) is
// answered with transport_ready_to_start, as the application answers it.
class DocumentService
{
public:
    DocumentService(AppServerProcess& server, std::ostream& out) : server_(server), out_(out) {}

    // The transport's id in the served graph; -1 when the document has none. std::runtime_error
    // when the server cannot name it.
    std::int32_t findTransport()
    {
        const std::string answer = server_.serviceCommand("7", "id-of transport");
        if (answer == "none")
            return -1;
        try {
            // An answer that does not begin with a number makes stoi throw; the message is
            // replaced by one that shows the server's answer.
            return std::stoi(answer);
        } catch (const std::exception&) {
            throw std::runtime_error("the served document's transport: " + answer);
        }
    }
    // Comes before the first invoke, as transport_ is the id that every request and handshake
    // answer is addressed to.
    void setTransport(std::int32_t transport) { transport_ = transport; }

    // Waits up to limitMillis until the engine has invoked operation `count` times in all.
    bool await(std::int32_t operation, int count, std::int64_t limitMillis)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
        // Counts over everything received since the service was made, so an invocation that came
        // earlier satisfies the wait at once. To wait for a further one, the caller passes the
        // earlier count plus one.
        while (invocations(seen_, operation) < count) {
            // Looked at between slices of 100 ms, so the wait may end somewhat after limitMillis.
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            receive(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
        }
        return true;
    }
    // Takes what arrives until `until`, handling the transport's operations as they come.
    void receive(std::chrono::steady_clock::time_point until)
    {
        for (;;) {
            // Taken before the command and tested after it, so the server is asked at least once
            // even when `until` has passed. With 250 ms left the command may wait 100 ms, with 40
            // ms left 40 ms, and with none left it takes only what is already there.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            const std::string object = server_.serviceCommand(
                "7", "received " + std::to_string(std::clamp<std::int64_t>(left.count(), 0, 100)));
            if (object != "none") {
                seen_ += object + "\n";
                handle(object);
            }
            if (left.count() <= 0)
                return;
        }
    }
    bool send(const std::string& request) { return server_.serviceCommand("7", "send " + request) == "ok"; }
    bool invoke(std::int32_t operation)
    {
        return send(kvl::kavel_engine::testsupport::invokeOn(transport_, operation));
    }
    const std::string& seen() const { return seen_; }
    bool rolling() const { return rolling_; }
    // Prefixes the transport's reports from now on with the seconds since `start`.
    void reportFrom(std::chrono::steady_clock::time_point start)
    {
        // Starts and stops before this call still change rolling_ but are not printed, so the
        // start that play itself awaits gets no timed line.
        start_ = start;
        reporting_ = true;
    }

private:
    void handle(const std::string& object)
    {
        // Answered from within receive, so play's await for transportStarted carries the handshake
        // through without further code.
        if (invocations(object, transportStarting) > 0) {
            invoke(transportReadyToStart);
            return;
        }
        const bool started = invocations(object, transportStarted) > 0;
        if (!started && invocations(object, transportStopped) == 0)
            return;
        // Follows every start and stop, whoever caused it, so that play knows at the end whether
        // there is still something to stop.
        rolling_ = started;
        if (reporting_) {
            const double at =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
            out_ << std::fixed << std::setprecision(1) << at << " s: the transport "
                 << (started ? "started" : "stopped") << "\n"
                 << std::flush;
        }
    }

    AppServerProcess& server_;
    std::ostream& out_;
    std::string seen_;
    std::int32_t transport_ = -1;
    bool rolling_ = false;
    bool reporting_ = false;
    std::chrono::steady_clock::time_point start_;
};

// Reads a cell by copying its bytes, which needs no alignment of the offset. A cell that does not
// fit wholly gives zero: in 4096 bytes a double at 4088 is read, one at 4092 is not. The sum is
// made in 64 bits and cannot overflow.
template <typename T> T cellAt(const base::core::SharedMemory& meter, std::int32_t offset)
{
    T value{};
    if (offset >= 0 && std::uint64_t(offset) + sizeof(T) <= meter.getSize())
        std::memcpy(&value, static_cast<const std::byte*>(meter.getView()) + offset, sizeof(T));
    return value;
}

void report(std::ostream& out, double second, const base::core::SharedMemory& meter,
            const PlayedDocument& played)
{
    out << std::fixed << std::setprecision(1) << second << " s:";
    if (played.statusRecord >= 0) {
        // The record holds the load as a float fraction at 0, the overload flag as an integer at 4
        // and the jitter as a float at 8. A load of 0.25 prints as 25.00 %; the jitter keeps the
        // two decimals, since the precision stays set on the stream.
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
    // Taken before anything is started, so that objects of other programs are not counted as left
    // by this run.
    const std::set<std::string> before = sharedMemoryNames();
    const std::string tag = std::to_string(getpid());
    const std::string meterName = "tenvol-play-meter-" + tag;
    RunFolder folder;
    PlayedDocument played = readDocument(documentPath);
    const std::string served = folder.path + "/document.txt";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server is given its path.
    std::ofstream(served) << olvest::json_io::writeObjectToText(played.root.get(),
                                                                olvest::core::allPropertiesWriteOptions())
                                 .toUtf8();

    // These outlive the block below, whose end takes down the engine and both servers before the
    // last look at /dev/shm.
    std::optional<int> exitCode;
    std::string console;
    bool playedThrough = false;
    {
        // Declared first and so destroyed last: the engine and the application server are gone
        // before the JACK server they ran beside.
        engine::devices::test::DummyJackServer jack("play-" + tag);
        out << "JACK server " << jack.name() << " (dummy driver, 48 kHz, 256 frames)\n";
        AppServerProcess server(serverPath, "kavel", kvl::kavel_engine::testsupport::jackConfiguration(),
                                {"--document", "7=" + served, "--meter-memory", meterName});
        EngineRun engine(enginePath, {std::to_string(server.port())}, meterName, folder.path);
        DocumentService document(server, out);
        const auto consoleOf = [&] { return engine.standardOutput() + engine.standardError(); };
        // The login comes first; if it fails, the wait for the engine's connection is skipped.
        // Each step has 30 seconds.
        if (server.serviceCommand("7", "login 30000").rfind("user=", 0) != 0 ||
            !document.await(kvl::kavel_engine::testsupport::engineConnected, 1, 30000)) {
            out << "the engine did not connect to its document\n" << document.seen() << consoleOf();
            return 1;
        }
        // Held by pointer so that this process can give up its view before the engine is told to
        // end.
        auto meter = std::make_unique<base::core::SharedMemory>(meterBytes);
        meter->open(base::core::String::fromUtf8(meterName.c_str()), meterBytes);
        out << "the engine runs the document on the JACK device\n";

        // The transport as the engine knows it: by what it is in the served graph.
        const std::int32_t transport = document.findTransport();
        document.setTransport(transport);
        bool started = false;
        if (transport >= 0) {
            // A refused request fails at once, without the ten seconds' wait. A transport that
            // does not start does not end the run: the reports still follow, but the result is 1.
            started = document.invoke(requestTransportStart) && document.await(transportStarted, 1, 10000);
            out << (started ? "the transport plays\n" : "the transport did not start\n");
        } else {
            out << "the document has no transport: it runs standing\n";
        }

        // Taken after the transport has started, so `seconds` measures playing time and not the
        // start-up.
        const auto start = std::chrono::steady_clock::now();
        document.reportFrom(start);
        // The last report falls on the end itself: 2 seconds report at 1 and 2, 2.5 seconds at 1,
        // 2 and 2.5, and 0 seconds not at all.
        for (double second = 1; second < seconds + 1; ++second) {
            const double at = std::min(second, seconds);
            // Each time is reckoned from start and not from the previous report, so delays do not
            // add up.
            document.receive(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(at)));
            report(out, at, *meter, played);
        }
        bool stopped = true;
        // When the transport already stands, because it never started or another client stopped
        // it, nothing is asked and stopped remains true.
        if (document.rolling()) {
            // Counted before the request: if another client has stopped the transport once
            // already, the wait is for the second stop.
            const int stops = invocations(document.seen(), transportStopped);
            stopped =
                document.invoke(requestTransportStop) && document.await(transportStopped, stops + 1, 10000);
            out << (stopped ? "the transport stops at the end\n" : "the transport did not stop\n");
        }
        meter.reset();
        server.serviceCommand("engine_configuration", "drop");
        // The console is read after this wait, so that it includes what the engine prints while
        // ending.
        exitCode = engine.wait(30000);
        console = consoleOf();
        // A document without a transport passes without a start; with one, both the start and the
        // final stop must have succeeded.
        playedThrough = (transport < 0 || started) && stopped;
        const std::vector<std::string> left = kvl::kavel_engine::testsupport::sharedObjectsOf(engine.pid());
        for (const std::string& name : left)
            out << "left by the engine: /dev/shm/" << name << "\n";
        playedThrough = playedThrough && left.empty();
    }

    // The JACK server has exited here (its destructor waits for it). What it leaves is its own: a
    // server stopped while a client it has not yet seen go is still registered keeps that client's
    // semaphore, as a loaded machine shows. Only the engine's objects (above) and the meter memory
    // named here are this run's.
    std::vector<std::string> left;
    // Looks for the meter name anywhere in the entry, so names built around it count too; it holds
    // the process id, which sets it apart from that of a run alongside.
    for (const std::string& name : sharedMemoryNames())
        if (!before.count(name) && name.find(meterName) != std::string::npos)
            left.push_back(name);
    for (const std::string& name : left)
        out << "left in /dev/shm: " << name << "\n";
    out << "the engine ended with exit code " << (exitCode ? std::to_string(*exitCode) : "(still running)")
        << "\n";
    // An empty exit code compares unequal to 0, so an engine that is still running counts as a
    // failure.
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
    // By the time a message is printed, play's locals have been destroyed, so the run's folder is
    // already removed. Both handlers fall through to the 1 below.
    try {
        return play(enginePath, serverPath, documentPath, seconds, out);
    } catch (const base::core::Exception& e) {
        out << "play: " << e.getMessage().toUtf8() << "\n";
    } catch (const std::exception& e) {
        out << "play: " << e.what() << "\n";
    }
    return 1;
}

} // namespace testsupport
