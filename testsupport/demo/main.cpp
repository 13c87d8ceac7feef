// tenvol-demo: renders a small test document to WAV files through the real engine program and the
// stand-in application server, and prints where the files are.
//
//   tenvol-demo KAVEL-ENGINE TENVOL-APPSERVER OUTPUT-FOLDER
//
// The document is the synthetic one with an empty track group and one render task: beats 0 to 8
// (four seconds at 120 beats a minute), 24-bit, into two files taken from the document's preview
// destination, the second 100 frames late. The engine runs it on its dummy device (a test
// configuration), renders the queue when the application asks, and ends when the application lets
// it go.
#include "engine/slave/testsupport/Conversation.h"
#include "engine/slave/testsupport/EngineRun.h"
#include "model/tests/SyntheticDocument.h"
#include "testsupport/appserver/AppServerProcess.h"

#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include "base/core/Exception.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace engine::testsupport;

// Everything the engine sent on the service until nothing more comes within waitMillis.
std::string receivedOn(testsupport::AppServerProcess& server, const std::string& service,
                       std::int64_t waitMillis)
{
    std::string all;
    for (;;) {
        const std::string object = server.serviceCommand(service, "received " + std::to_string(waitMillis));
        if (object == "none")
            return all;
        all += object + "\n";
    }
}

// Waits up to limitSeconds until the engine has invoked operation `count` times.
bool awaitInvocations(testsupport::AppServerProcess& server, std::string& seen, std::int32_t operation,
                      int count, int limitSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (invocations(seen, operation) < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        seen += receivedOn(server, "7", 100);
    }
    return true;
}

int run(const std::string& enginePath, const std::string& serverPath, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    const std::string output = std::filesystem::absolute(folder).string();
    const std::vector<std::string> files = {output + "/demo-preview.wav",
                                            output + "/demo-preview-100-late.wav"};
    for (const std::string& file : files)
        std::filesystem::remove(file);

    model::test::RenderTaskSpec task;
    task.startBeat = 0;
    task.endBeat = 8;
    task.bitDepth = 1;
    task.cellOffset = 0;
    task.subTasks = {{files[0], 0, true}, {files[1], 100, true}};
    const std::string documentPath = output + "/demo-document.txt";
    std::ofstream(documentPath) << olvest::json_io::writeObjectToText(
                                       model::test::renderDocument({}, {task}).get(),
                                       olvest::core::allPropertiesWriteOptions())
                                       .toUtf8();

    const std::string meter = "tenvol-demo-meter-" + std::to_string(getpid());
    testsupport::AppServerProcess server(serverPath, "kavel", configurationText(7),
                                         {"--document", "7=" + documentPath, "--meter-memory", meter});
    EngineRun engine(enginePath, {std::to_string(server.port())}, meter, output);
    std::string seen;
    if (server.serviceCommand("7", "login 30000").rfind("user=", 0) != 0 ||
        !awaitInvocations(server, seen, engineConnected, 1, 30)) {
        std::cerr << "tenvol-demo: the engine did not connect to its document\n"
                  << engine.standardOutput() << engine.standardError();
        return 1;
    }
    std::cout << "the engine runs the document; rendering its queue...\n";
    server.serviceCommand("7", "send " + invokeOnDocument(processRenderQueue));
    const bool finished = awaitInvocations(server, seen, finishedRendering, 1, 120);
    server.serviceCommand("engine_configuration", "drop");
    const std::optional<int> exitCode = engine.wait(30000);
    const std::vector<bool> results = finishedResults(seen);
    if (!finished || results.empty() || !results[0]) {
        std::cerr << "tenvol-demo: the render did not succeed\n"
                  << engine.standardOutput() << engine.standardError();
        return 1;
    }
    std::cout << "the engine ended with exit code "
              << (exitCode ? std::to_string(*exitCode) : "(still running)")
              << "\nengine's console: " << output << "/engine.out\nrendered files:\n";
    for (const std::string& file : files)
        std::cout << "  " << file << "\n";
    return exitCode == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: tenvol-demo KAVEL-ENGINE TENVOL-APPSERVER OUTPUT-FOLDER\n";
        return 2;
    }
    try {
        return run(argv[1], argv[2], argv[3]);
    } catch (const base::core::Exception& e) {
        std::cerr << "tenvol-demo: " << e.getMessage().toUtf8() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "tenvol-demo: " << e.what() << "\n";
    }
    return 1;
}
