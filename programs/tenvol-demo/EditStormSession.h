#pragma once
// A user editing the demo song while it plays, at machine speed: tenvol-appserver serves the song to
// the engine program, which plays it on the dummy device, and sends it seeded random edits as the
// application sends them, each once the engine has read the one before. The edit storm's test and
// its benchmark both drive the engine through this session.

#include "programs/kavel-engine/testsupport/DocumentEdits.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"

#include "testsupport/appserver/AppServerProcess.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tenvol::demo {

// The song served to the engine program from a folder of its own, the engine connected and, when
// asked, playing; edits sent one at a time, each once the engine has read the one before. Each step
// answers false when it failed, failure() then saying why (with the engine's standard error).
class EditStormSession
{
public:
    // The folder and the meter memory are named after `name` in `tempFolder` (which ends with '/');
    // the song has `bars` bars, the edits are made from `seed`.
    EditStormSession(const std::string& tempFolder, const std::string& name, std::int32_t bars,
                     std::uint32_t seed = 1);
    ~EditStormSession();
    EditStormSession(const EditStormSession&) = delete;
    EditStormSession& operator=(const EditStormSession&) = delete;

    kvl::kavel_engine::testsupport::DocumentEdits& edits() { return *edits_; }
    testsupport::AppServerProcess& server() { return *server_; }
    kvl::kavel_engine::testsupport::EngineRun& engine() { return *engine_; }
    const std::string& folder() const { return folder_; }
    // Why the last step that answered false failed.
    const std::string& failure() const { return failure_; }

    // Logs in and waits for the engine to connect.
    bool connect();
    // Starts the transport (the one with id `transport`: the first of the song by default) and
    // waits until it has started.
    bool play(std::int32_t transport = 0);
    // Stops that transport (the first of the song by default) and waits until it has stopped.
    bool stop(std::int32_t transport = 0);
    // Sends the edit and waits until the engine has read it; false when the server did not send it,
    // the engine did not read it or ended.
    bool send(const kvl::kavel_engine::testsupport::DocumentEdits::Edit& edit);
    // send in two halves, so that the next edit is made while the server and the engine handle this
    // one: post hands the edit to the server, awaitRead (before the next post) waits until the
    // engine has read it, with send's answer.
    void post(const kvl::kavel_engine::testsupport::DocumentEdits::Edit& edit);
    bool awaitRead(const kvl::kavel_engine::testsupport::DocumentEdits::Edit& edit);
    // The engine still runs after what it was sent has had `millis` to play.
    bool stillRunsAfter(std::int64_t millis);
    // Renders the render queue (the mix and one stem per track); false when it did not finish.
    bool render();
    // Everything the engine sent the application so far.
    std::string received();
    // Closes the connection as the application does; true when the engine ended with exit code 0
    // (the sanitizers' reports, leaks included, end it with another).
    bool close();

private:
    bool fail(std::string why);

    std::string folder_;
    std::string meter_;
    std::string text_;
    std::unique_ptr<kvl::kavel_engine::testsupport::DocumentEdits> edits_;
    std::unique_ptr<testsupport::AppServerProcess> server_;
    std::unique_ptr<kvl::kavel_engine::testsupport::EngineRun> engine_;
    std::string seen_;
    std::int64_t sent_ = 0;
    std::string failure_;
};

// The song's length for a storm of `seconds`: the song outlasts the edits, so that they meet
// sounding notes throughout.
std::int32_t stormBars(int seconds);

// What a storm's send loop did: edits made (and of those refused by the document), the time it
// took, the part of it spent making the edits here and the part waiting for the engine to read each
// (each edit is made while the engine reads the one before: the wait is what the making left).
struct StormFigures
{
    std::int64_t made = 0;
    std::int64_t refused = 0;
    double seconds = 0;
    double making = 0;
    double waiting = 0;
    // The longest wait for the engine to read one edit, and that edit.
    double longestWait = 0;
    std::string longestWaitFor;
    // Empty when every edit was made and read; else what went wrong (the loop stopped there).
    std::string failure;

    std::int64_t applied() const { return made - refused; }
    // "Edit storm, seed 11: 10076 edits (8890 applied) in 60.0 s, ..." for the log.
    std::string summary(std::uint32_t seed) const;
};

// Sends the session's next edits, each once the engine has read the one before and each made while
// the engine reads the one before, for `seconds` and at least `leastEdits` edits however slow the
// machine is; `sending` sees each edit before it goes.
StormFigures sendEdits(
    EditStormSession& session, int seconds, std::int64_t leastEdits,
    const std::function<void(const kvl::kavel_engine::testsupport::DocumentEdits::Edit&)>& sending = {});

} // namespace tenvol::demo
