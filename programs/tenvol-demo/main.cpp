// tenvol-demo: renders the demo song through the real engine program and the stand-in application
// server, as the application would, and tells what it made.
//
//   tenvol-demo [--play] [--bars N] [--document FILE] KAVEL-ENGINE TENVOL-APPSERVER OUTPUT-FOLDER
//   tenvol-demo --write-document FILE       (writes the song's document text as its builder makes it)
//
// The song's document text (FILE, by default the one kept beside this source; with --bars, the song
// cut to its first N bars, made afresh) names its files under "@OUTPUT@", replaced by the output
// folder. The demo writes the drum samples the song plays, serves the document, starts kavel-engine
// with the application's command line, has it render the render queue (the mix and one stem per
// track, 24-bit at the dummy device's 44.1 kHz) while a progress bar follows the render task's
// progress cell, closes the configuration connection as the application does, and prints length,
// peak and RMS of every file, the render speed and a picture of the mix (waveform and spectrogram).
// With --play it then plays the document in real time on a jackd dummy-driver device.
#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"
#include "programs/tenvol-demo/PlayRun.h"
#include "programs/tenvol-demo/SongDocument.h"
#include "programs/tenvol-demo/SongFiles.h"
#include "testsupport/appserver/AppServerProcess.h"

#include "base/core/Exception.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kvl::kavel_engine::testsupport;
using Clock = std::chrono::steady_clock;

struct Options
{
    bool play = false;
    std::int32_t bars = tenvol::demo::songBars;
    bool cut = false;
    std::string document = TENVOL_SONG_DOCUMENT;
    std::string engine;
    std::string server;
    std::string folder;
};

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

void drawProgress(double progress)
{
    constexpr int width = 40;
    const int filled = std::clamp(int(progress * width + 0.5), 0, width);
    std::cout << "\r  rendering [" << std::string(std::size_t(filled), '#')
              << std::string(std::size_t(width - filled), '.') << "] " << std::setw(3)
              << int(progress * 100 + 0.5) << "%" << std::flush;
}

// Waits up to limitSeconds until the engine has invoked operation `count` times; with a progress
// bar, follows the render task's progress cell meanwhile.
bool awaitInvocations(testsupport::AppServerProcess& server, std::string& seen, std::int32_t operation,
                      int count, int limitSeconds, bool progressBar)
{
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    while (invocations(seen, operation) < count) {
        if (Clock::now() > deadline)
            return false;
        seen += receivedOn(server, "7", 50);
        if (progressBar) {
            const std::string cell =
                server.command("meter-read " + std::to_string(tenvol::demo::progressCell));
            try {
                drawProgress(std::stod(cell));
            } catch (const std::exception&) {
            }
        }
    }
    return true;
}

std::string documentText(const Options& options)
{
    if (options.cut)
        return tenvol::demo::songDocumentText(options.bars);
    std::ifstream in(options.document, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the song's document " + options.document);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int render(const Options& options, const std::string& output, const std::string& documentPath,
           const tenvol::demo::Song& song)
{
    const std::string meter = "tenvol-demo-meter-" + std::to_string(getpid());
    testsupport::AppServerProcess server(options.server, "kavel", configurationText(7),
                                         {"--document", "7=" + documentPath, "--meter-memory", meter});
    EngineRun engine(options.engine, {std::to_string(server.port())}, meter, output);
    std::string seen;
    if (server.serviceCommand("7", "login 30000").rfind("user=", 0) != 0 ||
        !awaitInvocations(server, seen, engineConnected, 1, 30, false)) {
        std::cerr << "tenvol-demo: the engine did not connect to its document\n"
                  << engine.standardOutput() << engine.standardError();
        return 1;
    }
    std::cout << "kavel-engine (pid " << engine.pid() << ") logged in and mirrors the document\n";
    const auto started = Clock::now();
    server.serviceCommand("7", "send " + invokeOnDocument(processRenderQueue));
    const bool finished = awaitInvocations(server, seen, finishedRendering, 1, 120, true);
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    if (finished)
        drawProgress(1);
    std::cout << "\n";
    // The application lets the engine go: connection 2, the configuration's, closes.
    server.serviceCommand("engine_configuration", "drop");
    std::cout << "the application closed connection 2 (the engine configuration's)\n";
    const std::optional<int> exitCode = engine.wait(30000);
    const std::vector<bool> results = finishedResults(seen);
    if (!finished || results.empty() || !results[0]) {
        std::cerr << "tenvol-demo: the render did not succeed\n"
                  << engine.standardOutput() << engine.standardError();
        return 1;
    }
    std::cout << "rendered " << song.seconds() << " s of song in " << std::fixed << std::setprecision(2)
              << wall << " s: " << std::setprecision(1) << song.seconds() / wall << "x real time\n";
    std::cout << "the engine ended with exit code "
              << (exitCode ? std::to_string(*exitCode) : "(still running)") << "; its console: " << output
              << "/engine.out\n";
    const std::vector<std::string> left = sharedObjectsOf(engine.pid());
    std::cout << (left.empty() ? "nothing of the engine's is left in /dev/shm\n"
                               : "left in /dev/shm: " + left.front() + "\n");
    return exitCode == 0 && left.empty() ? 0 : 1;
}

int run(const Options& options)
{
    std::filesystem::create_directories(options.folder);
    const std::string output = std::filesystem::absolute(options.folder).lexically_normal().string();
    const tenvol::demo::Song song = tenvol::demo::song(options.bars);
    tenvol::demo::removeRenderedFiles(output, song);
    tenvol::demo::writeDrumSamples(output);

    const std::string documentPath = output + "/song-document.txt";
    std::ofstream(documentPath, std::ios::binary)
        << tenvol::demo::songTextForFolder(documentText(options), output);
    std::cout << "the song: " << song.bars << " bars at " << tenvol::demo::tempo << " bpm, "
              << song.tracks.size() << " tracks (document " << documentPath << ")\n";

    if (const int result = render(options, output, documentPath, song); result != 0)
        return result;

    std::cout << "\n";
    tenvol::demo::printSummary(std::cout, output, song);
    const std::string picture = tenvol::demo::drawPicture(output);
    std::cout << (picture.empty() ? "no picture of the mix (sox or cairo failed)\n"
                                  : "picture of the mix (waveform and spectrogram): " + picture + "\n");

    if (options.play) {
        std::cout << "\nplaying the song in real time on a jackd dummy-driver device...\n";
        return testsupport::playDocument(options.engine, options.server, documentPath, song.seconds(),
                                         std::cout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* usage = "usage: tenvol-demo [--play] [--bars 1..16] [--document FILE] KAVEL-ENGINE "
                        "TENVOL-APPSERVER OUTPUT-FOLDER\n";
    Options options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help") {
            std::cout
                << usage
                << "       tenvol-demo --write-document FILE\n"
                   "Renders the demo song (or the document FILE) through KAVEL-ENGINE served by\n"
                   "TENVOL-APPSERVER into OUTPUT-FOLDER: the mix and one stem per track, the drum samples,\n"
                   "the served document and the engine's console. --bars N renders the song cut to its\n"
                   "first N bars; --play then plays it in real time on a jackd dummy-driver device.\n"
                   "--write-document writes the song's document text as its builder makes it.\n";
            return 0;
        }
        if (argument == "--play") {
            options.play = true;
        } else if (argument == "--bars" && i + 1 < argc) {
            options.bars = std::atoi(argv[++i]);
            options.cut = true;
        } else if (argument == "--write-document" && i + 1 < argc) {
            // Regenerates the kept document text from the song's builder.
            std::ofstream(argv[i + 1], std::ios::binary) << tenvol::demo::songDocumentText();
            return 0;
        } else if (argument == "--document" && i + 1 < argc) {
            options.document = argv[++i];
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 3 || options.bars < 1 || options.bars > tenvol::demo::songBars) {
        std::cerr << usage;
        return 2;
    }
    options.engine = positional[0];
    options.server = positional[1];
    options.folder = positional[2];
    try {
        return run(options);
    } catch (const base::core::Exception& e) {
        std::cerr << "tenvol-demo: " << e.getMessage().toUtf8() << "\n";
    } catch (const std::exception& e) {
        std::cerr << "tenvol-demo: " << e.what() << "\n";
    }
    return 1;
}
