/*
 * Writes a song and its samples to a folder, starts a server on that song and an engine on the
 * server's port, then drives both through text commands to the server. Two running records link
 * the steps: sent_ counts what the server has sent the engine, so a wait can name the exact total
 * to reach, and seen_ collects what the engine sent back, so a step can look for its reply.
 * connect has to come first because it sets sent_'s starting value. sendEdits runs on top,
 * overlapping the making of one edit with the reading of the previous one.
 */
#include "programs/tenvol-demo/EditStormSession.h"

#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/tenvol-demo/SongDocument.h"
#include "programs/tenvol-demo/SongFiles.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace tenvol::demo {

using namespace kvl::kavel_engine::testsupport;
using Clock = std::chrono::steady_clock;

namespace {

// Operation numbers that play and stop use: the two requests and transportReadyToStart are sent to
// the transport, while transportStarted and transportStopped are awaited from the engine.
constexpr std::int32_t requestTransportStart = 5807;
constexpr std::int32_t transportReadyToStart = 5812;
constexpr std::int32_t transportStarted = 5811;
constexpr std::int32_t requestTransportStop = 5809;
constexpr std::int32_t transportStopped = 5810;

} // namespace

EditStormSession::EditStormSession(const std::string& tempFolder, const std::string& name, std::int32_t bars,
                                   std::uint32_t seed)
    : folder_(tempFolder + "tenvol-edit-" + name + "-" + std::to_string(getpid())),
      meter_("tenvol-edit-meter-" + name + "-" + std::to_string(getpid()))
{
    std::filesystem::create_directories(folder_);
    writeDrumSamples(folder_);
    text_ = songTextForFolder(songDocumentText(bars), folder_);
    const std::string documentPath = folder_ + "/song.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the server is started on it.
    std::ofstream(documentPath) << text_;
    // Built from the same text the server is given, so the ids that edits name here are the ids in
    // the served document.
    edits_ = std::make_unique<DocumentEdits>(text_, seed);
    // The server is started before the engine, which needs its port. The 7 in the configuration,
    // in the --document argument and in the later service commands has to stay the same.
    server_ = std::make_unique<testsupport::AppServerProcess>(
        TENVOL_APPSERVER, "kavel", configurationText(7),
        std::vector<std::string>{"--document", "7=" + documentPath, "--meter-memory", meter_});
    engine_ = std::make_unique<EngineRun>(
        KAVEL_ENGINE, std::vector<std::string>{std::to_string(server_->port())}, meter_, folder_);
}

EditStormSession::~EditStormSession()
{
    std::filesystem::remove_all(folder_);
}

bool EditStormSession::fail(std::string why)
{
    failure_ = std::move(why) + "\n" + engine_->standardError();
    return false;
}

bool EditStormSession::connect()
{
    if (const std::string answer = server_->serviceCommand("7", "login 30000"); answer.rfind("user=", 0) != 0)
        return fail("the login was refused: " + answer);
    if (!awaitInvocation(*server_, seen_, engineConnected, 60))
        return fail("the engine did not connect");
    // Takes over the server's own count, as it may have sent messages during the connection. If it
    // reports 5, play raises sent_ to 7 and the first edit then waits for 8; a send left uncounted
    // would make that wait ask for too low a total.
    sent_ = std::stoll(server_->serviceCommand("7", "sent"));
    return true;
}

bool EditStormSession::play(std::int32_t transport)
{
    if (transport == 0)
        transport = std::stoi(server_->serviceCommand("7", "id-of transport"));
    for (const std::int32_t operation : {requestTransportStart, transportReadyToStart})
        if (const std::string answer = server_->serviceCommand("7", "send " + invokeOn(transport, operation));
            answer != "ok")
            return fail("the server did not send operation " + std::to_string(operation) + ": " + answer);
    if (!awaitInvocation(*server_, seen_, transportStarted, 30))
        return fail("the transport did not start");
    sent_ += 2;
    return true;
}

bool EditStormSession::stop(std::int32_t transport)
{
    if (transport == 0)
        transport = std::stoi(server_->serviceCommand("7", "id-of transport"));
    if (const std::string answer =
            server_->serviceCommand("7", "send " + invokeOn(transport, requestTransportStop));
        answer != "ok")
        return fail("the server did not send the transport's stop: " + answer);
    if (!awaitInvocation(*server_, seen_, transportStopped, 30))
        return fail("the transport did not stop");
    ++sent_;
    return true;
}

bool EditStormSession::send(const DocumentEdits::Edit& edit)
{
    post(edit);
    return awaitRead(edit);
}

// Leaves the server's answer uncollected and sent_ unchanged; awaitRead does both, so the two
// calls have to be paired.
void EditStormSession::post(const DocumentEdits::Edit& edit)
{
    server_->postServiceCommand("7", "send " + edit.request);
}

bool EditStormSession::awaitRead(const DocumentEdits::Edit& edit)
{
    if (const std::string answer = server_->serviceAnswer("7"); answer != "ok")
        return fail("the server did not send " + edit.what + ": " + answer);
    ++sent_;
    if (server_->serviceCommand("7", "wait-sent " + std::to_string(sent_) + " 20000") !=
        std::to_string(sent_))
        return fail("the engine did not read " + edit.what);
    // wait(0) only polls. A value means the engine has ended, and even exit code 0 is a failure
    // here because the optional is tested, not the code.
    if (engine_->wait(0))
        return fail("the engine ended after " + edit.what);
    return true;
}

bool EditStormSession::stillRunsAfter(std::int64_t millis)
{
    if (const std::optional<int> code = engine_->wait(millis))
        return fail("the engine ended (" + std::to_string(*code) + ")");
    return true;
}

bool EditStormSession::render()
{
    seen_ += receivedOn(*server_, 0);
    // seen_ keeps the messages of earlier renders, so completion is a change in this count: after
    // one finished render it is 1, and the loop below runs until it differs.
    const int before = invocations(seen_, finishedRendering);
    if (server_->serviceCommand("7", "send " + invokeOnDocument(processRenderQueue)) != "ok")
        return fail("the server did not send the render request");
    ++sent_;
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (invocations(seen_, finishedRendering) == before) {
        if (Clock::now() > deadline || engine_->wait(0))
            return fail("the render did not finish");
        seen_ += receivedOn(*server_, 50);
    }
    return true;
}

std::string EditStormSession::received()
{
    seen_ += receivedOn(*server_, 0);
    return seen_;
}

bool EditStormSession::close()
{
    server_->serviceCommand("engine_configuration", "drop");
    // An empty optional also compares unequal to 0, so this one test catches both a timeout and a
    // nonzero exit code.
    if (const std::optional<int> code = engine_->wait(60000); code != 0)
        return fail(code ? "the engine ended with exit code " + std::to_string(*code)
                         : std::string("the engine did not end"));
    return true;
}

std::int32_t stormBars(int seconds)
{
    // Integer division: 3 seconds give 1 + 2 = 3 bars and 60 seconds ask for 32, cut to songBars
    // if that is smaller.
    return std::min(songBars, seconds / 2 + 2);
}

std::string StormFigures::summary(std::uint32_t seed) const
{
    // The next edit is made while the engine reads the one before: the slower side sets the pace.
    std::ostringstream text;
    text << "Edit storm, seed " << seed << ": " << made << " edits (" << applied() << " applied) in "
         << seconds << " s, " << double(applied()) / seconds << " applied a second; making them took "
         << making << " s, waiting for the engine to read them once the next was made " << waiting
         << " s; the longest wait " << longestWait << " s, for " << longestWaitFor;
    return text.str();
}

StormFigures sendEdits(EditStormSession& session, int seconds, std::int64_t leastEdits,
                       const std::function<void(const DocumentEdits::Edit&)>& sending)
{
    DocumentEdits& edits = session.edits();
    StormFigures figures;
    // The edit the engine is reading while the next is made (none before the first and after a
    // failure), and the one sent before it.
    std::optional<DocumentEdits::Edit> reading;
    std::string last;
    const auto started = Clock::now();
    Clock::duration made{};
    Clock::duration waited{};
    // Requires reading to hold an edit and always empties it, so no edit is awaited twice. last
    // changes only on success, which lets a failure name the edit before the one that failed.
    const auto awaitRead = [&] {
        const auto waiting = Clock::now();
        const bool read = session.awaitRead(*reading);
        const Clock::duration wait = Clock::now() - waiting;
        waited += wait;
        // Answered either way: the server awaits the next command.
        const DocumentEdits::Edit edit = std::move(*reading);
        reading.reset();
        if (!read) {
            figures.failure = session.failure() + "\nthe edit before: " + last;
            return false;
        }
        if (const double w = std::chrono::duration<double>(wait).count(); w > figures.longestWait) {
            figures.longestWait = w;
            figures.longestWaitFor = edit.what;
        }
        last = edit.what;
        return true;
    };
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    // Nor does the storm end between the deletion of what owns the document's transport and the
    // next edit, which names another: the song renders with a transport, as the application's.
    const auto transportPending = [&] {
        // Id 1 is the document. Once no transport is left at all there is nothing to name, so this
        // does not hold the loop open.
        return edits.partOf(1, "transport") == 0 && !edits.idsOf("transport").empty();
    };
    while (Clock::now() < end || edits.made() < leastEdits || transportPending()) {
        // The copy of the document is the storm's own: the next edit does not depend on the engine
        // having read the one before, only its sending does.
        DocumentEdits::Edit edit;
        const auto making = Clock::now();
        try {
            edit = edits.next();
            made += Clock::now() - making;
        } catch (const base::core::Exception& e) {
            // The edit still in flight is settled first. If that fails, awaitRead has already
            // recorded the earlier cause, which must not be overwritten; if it succeeds, last
            // names that edit in the message.
            if (!reading || awaitRead())
                figures.failure =
                    "the next edit could not be made: " + e.getMessage().toUtf8() + " (after " + last + ")";
            break;
        }
        // Only one edit may be in flight, so its answer is collected before the next post. On
        // failure the edit just made is never sent.
        if (reading && !awaitRead())
            break;
        // Moves the engine's messages into seen_ along the way, at 64, 128 and so on edits made,
        // between one edit's answer and the next post.
        if (edits.made() % 64 == 0)
            session.received();
        // Called before the next edit is made, so a callback can still ask edits() about this one,
        // as the test does with lastApplied().
        if (sending)
            sending(edit);
        session.post(edit);
        reading = std::move(edit);
    }
    // The loop leaves its last edit posted but unawaited. After a failure reading is empty, so
    // this is skipped and the recorded failure stands.
    if (reading)
        awaitRead();
    figures.made = edits.made();
    figures.refused = edits.refused();
    figures.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    figures.making = std::chrono::duration<double>(made).count();
    figures.waiting = std::chrono::duration<double>(waited).count();
    return figures;
}

} // namespace tenvol::demo
