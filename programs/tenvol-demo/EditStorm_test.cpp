// A user editing the demo song while it plays, at machine speed: tenvol-appserver sends the engine
// program, playing the song on the dummy device, seeded random edits (devices, chains, mixers,
// clips, notes, automation points, tracks and sends inserted, removed, replaced and moved) as the
// application sends them, each once the engine has read the one before. The engine must keep
// running (the sanitizers end it on a fault), render the edited song with finite samples, and end
// with exit code 0 (LeakSanitizer's reports end it otherwise).
#include "programs/kavel-engine/testsupport/Conversation.h"
#include "programs/kavel-engine/testsupport/DocumentEdits.h"
#include "programs/kavel-engine/testsupport/EngineRun.h"
#include "programs/tenvol-demo/EditStormSession.h"
#include "programs/tenvol-demo/SongDocument.h"
#include "programs/tenvol-demo/SongFiles.h"

#include "testsupport/appserver/AppServerProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace tenvol::demo::edit_storm_test {

using namespace kvl::kavel_engine::testsupport;
using Clock = std::chrono::steady_clock;

struct StormRow
{
    std::uint32_t seed;
    int seconds;       // of edits
    bool rough = true; // the rough mix besides the application's edits
};

// The storm's session, each step's failure reported as the test's.
class SongSession : public EditStormSession
{
public:
    SongSession(const std::string& name, std::int32_t bars, std::uint32_t seed = 1)
        : EditStormSession(::testing::TempDir(), name, bars, seed)
    {
    }

    // Logs in and waits for the engine to connect (a fatal failure else).
    void connect() { ASSERT_TRUE(EditStormSession::connect()) << failure(); }
    void play(std::int32_t transport = 0) { ASSERT_TRUE(EditStormSession::play(transport)) << failure(); }
    void connectAndPlay()
    {
        ASSERT_NO_FATAL_FAILURE(connect());
        play();
    }
    // Connects, and plays when `playing` (the edit shapes' two starts: the transport stopped or
    // playing).
    void connectAndPlayIf(bool playing)
    {
        if (playing)
            connectAndPlay();
        else
            connect();
    }
    // Sends the edit and waits until the engine has read it; false (with a failure) when the engine
    // did not read it or ended.
    bool send(const DocumentEdits::Edit& edit) { return reported(EditStormSession::send(edit)); }
    // The engine still runs after what it was sent has had a few slices to play.
    bool stillRunsAfter(std::int64_t millis) { return reported(EditStormSession::stillRunsAfter(millis)); }
    // Closes the connection as the application does: the engine ends with exit code 0 (the
    // sanitizers' reports, leaks included, end it with another).
    void close() { EXPECT_TRUE(EditStormSession::close()) << failure(); }

private:
    bool reported(bool done)
    {
        if (!done)
            ADD_FAILURE() << failure();
        return done;
    }
};

// A request's text on one line (its line breaks are layout: strings carry theirs escaped).
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

void storm(const StormRow& row)
{
    // The song outlasts the edits, so that they meet sounding notes throughout.
    const std::int32_t bars = stormBars(row.seconds);
    // The bass is the track no edit reaches: its stem rendered by an engine that had no edits is
    // the reference.
    const std::string stemFile = song(bars).tracks.at(1).stemFile;
    Rendered reference;
    {
        SongSession unedited("reference-" + std::to_string(row.seed), bars, row.seed);
        ASSERT_NO_FATAL_FAILURE(unedited.connect());
        ASSERT_NO_FATAL_FAILURE(unedited.play());
        ASSERT_TRUE(unedited.render()) << unedited.engine().standardError();
        reference = readRendered(unedited.folder() + "/" + stemFile);
        unedited.close();
    }
    ASSERT_GT(reference.frames, 0);

    SongSession session("storm-" + std::to_string(row.seed), bars, row.seed);
    ASSERT_NO_FATAL_FAILURE(session.connect());
    DocumentEdits& edits = session.edits();
    edits.keepUntouched(edits.idsOf("track").at(1));
    if (row.rough)
        edits.useRoughMix();
    const std::string bassStem = session.folder() + "/" + stemFile;
    ASSERT_NO_FATAL_FAILURE(session.play());

    // Every edit sent, in order, its request beside it: kept where a failure can be replayed from.
    const std::string logPath = ::testing::TempDir() + "tenvol-edit-storm-" + std::to_string(row.seed) + "-" +
                                std::to_string(getpid()) + ".txt";
    std::ofstream log(logPath);
    // The row's time, and at least a few edits however slow the machine is: under the sanitizers
    // a small edit takes tens of milliseconds, a copy of the drum track (its samples' data travel
    // with it) seconds, on both sides, and a loaded machine takes longer still.
    constexpr std::int64_t leastEdits = 8;
    const StormFigures figures =
        sendEdits(session, row.seconds, leastEdits, [&](const DocumentEdits::Edit& edit) {
            log << edit.what << (edits.lastApplied() ? "" : " (refused by the copy)") << "\n"
                << oneLine(edit.request) << "\n";
        });
    ASSERT_TRUE(figures.failure.empty()) << figures.failure;
    // The rate the engine took edits at, how much of the time making them here took, and how much
    // waiting for the engine to read each.
    ::testing::Test::RecordProperty("edits", std::to_string(figures.made));
    ::testing::Test::RecordProperty("edits_per_second",
                                    std::to_string(double(figures.made) / figures.seconds));
    ::testing::Test::RecordProperty("applied_edits_per_second",
                                    std::to_string(double(figures.applied()) / figures.seconds));
    std::cout << figures.summary(row.seed) << "\n";
    // The rough mix sends copies with ids in use and undos that meet them, which the engine refuses.
    EXPECT_LT(edits.refused(), row.rough ? edits.made() / 2 + 2 : edits.made() / 4)
        << "edits the document refused";

    // The edited song renders, every sample finite.
    ASSERT_TRUE(session.render()) << session.engine().standardError();
    const Rendered mix = readRendered(session.folder() + "/" + mixFile);
    EXPECT_GT(mix.frames, 0);
    std::int64_t notFinite = 0;
    for (const float sample : mix.samples)
        notFinite += std::isfinite(sample) ? 0 : 1;
    EXPECT_EQ(notFinite, 0);
    // The untouched track renders as it did before the storm, sample for sample: the document's
    // reset as a render's range begins takes every track back to the state it was built in, so what
    // played before the render (the song, the storm's edits to the other tracks) leaves nothing in
    // the bass.
    const Rendered untouched = readRendered(bassStem);
    ASSERT_EQ(untouched.frames, reference.frames);
    ASSERT_EQ(untouched.samples.size(), reference.samples.size());
    const RenderDifference difference = differenceOf(untouched, reference);
    EXPECT_EQ(difference.samples, 0u)
        << "samples of the untouched bass that differ, the first at frame " << difference.firstFrame;
    session.close();
    // The engine refused exactly the requests the copy refused, each for the same reason: the copy
    // and the engine's document went through the same states (an id the copy gave a new object was
    // free in the engine's document too; an index the copy chose was inside the engine's list). Read
    // once the engine has ended, when its last report is in (the edits are sent without waiting for
    // their outcome).
    {
        // A refusal's reason: the line after the report's condition, up to any request it names
        // (its address differs from process to process).
        const auto reasonOf = [](const std::string& report) {
            std::istringstream lines(report);
            bool condition = false;
            for (std::string line; std::getline(lines, line);) {
                if (condition && !line.empty())
                    return line.substr(0, line.find(" Change request: "));
                condition = condition || line.rfind("Condition:", 0) == 0;
            }
            // A report without a condition: its first line, without the engine's "Could not apply".
            const std::string first = report.substr(0, report.find('\n'));
            return first.rfind("Could not apply ", 0) == 0
                       ? first.substr(std::min(first.find(": "), first.size() - 2) + 2)
                       : first;
        };
        // Each refusal as the engine reports it: "Could not apply" a request, then the report.
        std::multiset<std::string> engineOnly;
        std::istringstream errors(session.engine().standardError());
        std::string report;
        bool refusal = false;
        for (std::string line; std::getline(errors, line);) {
            if (line.rfind("Could not apply ", 0) == 0) {
                if (refusal)
                    engineOnly.insert(reasonOf(report));
                refusal = true;
                report.clear();
            }
            if (!refusal)
                continue;
            report += line + "\n";
            if (line.rfind("Condition:", 0) != 0 && report.find("\nCondition:") != std::string::npos &&
                !line.empty()) {
                engineOnly.insert(reasonOf(report));
                refusal = false;
            }
        }
        if (refusal)
            engineOnly.insert(reasonOf(report));
        const std::size_t engineRefused = engineOnly.size();
        std::string copyOnly;
        for (const std::string& failure : edits.refusalReports()) {
            const auto found = engineOnly.find(reasonOf(failure));
            if (found == engineOnly.end())
                copyOnly += "  " + reasonOf(failure) + "\n";
            else
                engineOnly.erase(found);
        }
        std::string engineOnlyLines;
        for (const std::string& line : engineOnly)
            engineOnlyLines += "  " + line + "\n";
        EXPECT_EQ(std::int64_t(engineRefused), edits.refused()) << "refused by the engine alone:\n"
                                                                << engineOnlyLines << "by the copy alone:\n"
                                                                << copyOnly;
        EXPECT_EQ(engineOnlyLines + copyOnly, "") << "refusals whose reasons differ";
    }

    log.close();
    if (::testing::Test::HasFailure())
        std::cout << "The edits sent are in " << logPath << "\n";
    else
        std::filesystem::remove(logPath);
}

// The song's objects that the shapes below edit, found in the application's copy.
struct SongObjects
{
    explicit SongObjects(DocumentEdits& edits)
    {
        const std::vector<std::int32_t> tracks = edits.idsOf("track"); // drums, bass, pad, return, master
        drums = tracks.at(0);
        bass = tracks.at(1);
        pad = tracks.at(2);
        returnTrack = tracks.at(3);
        group = edits.idsOf("track_group").at(0);
    }
    std::int32_t drums = 0;
    std::int32_t bass = 0;
    std::int32_t pad = 0;
    std::int32_t returnTrack = 0;
    std::int32_t group = 0;
};

// Edits of the shapes that once ended the engine, each as few requests as still made it: the
// engine takes them (or refuses them with a message), keeps playing, renders and ends with exit
// code 0, nothing leaked.
class EditShapes : public ::testing::Test
{
protected:
    // Deletes a track of the group as the application does: the render sub-task that names it and
    // its entry in the group's track list first.
    static void deleteTrack(SongSession& session, std::int32_t group, std::int32_t track)
    {
        DocumentEdits& edits = session.edits();
        const std::int32_t task = edits.idsOf("rendering_task").at(0);
        for (std::int32_t i = 0; i < edits.countOf(task, "sub_tasks"); ++i)
            if (edits.partOf(edits.itemOf(task, "sub_tasks", i), "source_object") == track) {
                ASSERT_TRUE(session.send(edits.deleteItem(task, "sub_tasks", i)));
                break;
            }
        for (const char* list : {"tracks", "owned_main_tracks"})
            for (std::int32_t i = 0; i < edits.countOf(group, list); ++i)
                if (edits.itemOf(group, list, i) == track) {
                    ASSERT_TRUE(session.send(list == std::string("tracks")
                                                 ? edits.removeItem(group, list, i)
                                                 : edits.deleteItem(group, list, i)));
                    ASSERT_TRUE(edits.lastApplied());
                    break;
                }
    }
    void renderAndClose(SongSession& session)
    {
        ASSERT_TRUE(session.stillRunsAfter(300));
        ASSERT_TRUE(session.render()) << session.engine().standardError();
        session.close();
    }
};

// A clip copied and its original taken out of the timeline (kept by id, never re-inserted), a track
// copied, then a note inserted into the taken-out clip.
TEST_F(EditShapes, ANoteGoesIntoAClipTakenOutOfItsTimeline)
{
    SongSession session("detached-clip", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    const std::int32_t clips = edits.partOf(edits.partOf(song.pad, "timeline"), "clip_timeline");
    const std::int32_t clip = edits.itemOf(clips, "events", 0);
    ASSERT_TRUE(session.send(edits.insertCopy(clips, "events", clip, 1)));
    ASSERT_TRUE(session.send(edits.removeItem(clips, "events", 0)));
    ASSERT_TRUE(session.send(edits.insertCopy(song.group, "owned_main_tracks", song.pad,
                                              edits.countOf(song.group, "owned_main_tracks"))));
    const std::int32_t notes = edits.partOf(edits.partOf(clip, "content_timeline"), "note_timeline");
    ASSERT_TRUE(session.send(edits.insertCopy(notes, "events", edits.itemOf(notes, "events", 0), 0)));
    renderAndClose(session);
}

// Copies of the return track's delay inserted and played; a device taken out of that chain and put
// into the drum chain while the first chain still plays it; then both tracks' chains replaced.
TEST_F(EditShapes, ADeviceMovesToAnotherChainWhileTheFirstStillPlaysIt)
{
    SongSession session("moved-device", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    const std::int32_t returnChain = edits.partOf(song.returnTrack, "device_chain");
    const std::int32_t drumChain = edits.partOf(song.drums, "device_chain");
    const std::int32_t delay = edits.itemOf(returnChain, "devices", 0);
    for (std::int32_t copy = 1; copy <= 2; ++copy) {
        ASSERT_TRUE(session.send(edits.insertCopy(returnChain, "devices", delay, copy)));
        ASSERT_TRUE(session.send(edits.insertWithId(returnChain, "playback_devices",
                                                    edits.itemOf(returnChain, "devices", copy), copy)));
    }
    ASSERT_TRUE(session.send(edits.removeItem(returnChain, "devices", 0)));
    ASSERT_TRUE(session.send(edits.insertWithId(drumChain, "devices", delay, 1)));
    ASSERT_TRUE(session.send(edits.insertWithId(drumChain, "playback_devices", delay, 1)));
    ASSERT_TRUE(session.stillRunsAfter(200));
    ASSERT_TRUE(session.send(edits.replaceByCopy(song.returnTrack, "device_chain")));
    ASSERT_TRUE(session.send(edits.replaceByCopy(song.drums, "device_chain")));
    renderAndClose(session);
}

// The drum chain replaced by a copy after the drum machine left its playback list: the copy's
// chain builds nodes for what it plays only, so neither the copied drum machine nor its pads' chains
// have nodes. The return track's delay, which its chain plays, is taken out of that chain and put
// into a pad chain of the copy: its node has no owner until that chain's node is made, and still
// goes as the engine ends.
TEST_F(EditShapes, APlayedDeviceMovesIntoAChainNoChainPlays)
{
    SongSession session("unplayed-chain", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    const std::int32_t returnChain = edits.partOf(song.returnTrack, "device_chain");
    const std::int32_t drumChain = edits.partOf(song.drums, "device_chain");
    const std::vector<std::int32_t> pads = edits.idsOf("drum_pads");
    ASSERT_TRUE(session.send(edits.removeItem(drumChain, "playback_devices", 0)));
    ASSERT_TRUE(session.send(edits.replaceByCopy(song.drums, "device_chain")));
    std::int32_t copiedPads = 0;
    for (const std::int32_t id : edits.idsOf("drum_pads"))
        if (std::find(pads.begin(), pads.end(), id) == pads.end())
            copiedPads = id;
    ASSERT_NE(copiedPads, 0) << "the drum chain's copy holds a drum machine";
    const std::int32_t padChain =
        edits.partOf(edits.itemOf(copiedPads, "nested_device_chains", 0), "device_chain");
    const std::int32_t delay = edits.itemOf(returnChain, "devices", 0);
    ASSERT_TRUE(session.send(edits.removeItem(returnChain, "devices", 0)));
    ASSERT_TRUE(session.send(edits.insertWithId(padChain, "devices", delay, 0)));
    ASSERT_TRUE(edits.lastApplied());
    renderAndClose(session);
}

// The drum chain plays two devices the return chain owns; without clearing that first, one of them
// is deleted from its chain and then the return chain itself is replaced. The drum chain stops
// playing each as it goes (its node never runs a freed device, and no device outlives its chain).
TEST_F(EditShapes, AChainStillPlaysDevicesThatGoWithTheirOwner)
{
    SongSession session("played-elsewhere", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    const std::int32_t returnChain = edits.partOf(song.returnTrack, "device_chain");
    const std::int32_t drumChain = edits.partOf(song.drums, "device_chain");
    const std::int32_t played = edits.countOf(drumChain, "playback_devices");
    ASSERT_TRUE(
        session.send(edits.insertCopy(returnChain, "devices", edits.itemOf(returnChain, "devices", 0), 1)));
    for (const std::int32_t device : {0, 1})
        ASSERT_TRUE(session.send(edits.insertWithId(drumChain, "playback_devices",
                                                    edits.itemOf(returnChain, "devices", device), 1)));
    ASSERT_EQ(edits.countOf(drumChain, "playback_devices"), played + 2);
    ASSERT_TRUE(session.stillRunsAfter(200));
    ASSERT_TRUE(session.send(edits.deleteItem(returnChain, "devices", 1)));
    EXPECT_EQ(edits.countOf(drumChain, "playback_devices"), played + 1);
    ASSERT_TRUE(session.stillRunsAfter(200));
    ASSERT_TRUE(session.send(edits.replaceByCopy(song.returnTrack, "device_chain")));
    EXPECT_EQ(edits.countOf(drumChain, "playback_devices"), played);
    renderAndClose(session);
}

// The pad's mixer, whose send feeds the return track, replaced by a copy of itself (new ids, the
// send still naming the return track), with the transport standing and playing.
TEST_F(EditShapes, AMixerThatSendsIsReplacedByItsCopy)
{
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "standing");
        SongSession session(playing ? "mixer-playing" : "mixer-standing", 2);
        ASSERT_NO_FATAL_FAILURE(session.connectAndPlayIf(playing));
        DocumentEdits& edits = session.edits();
        const SongObjects song(edits);
        ASSERT_TRUE(session.send(edits.replaceByCopy(song.pad, "mixer")));
        ASSERT_TRUE(session.stillRunsAfter(300));
        ASSERT_TRUE(session.send(edits.replaceByCopy(song.pad, "mixer")));
        renderAndClose(session);
    }
}

// The return track's mixer replaced by a copy, then the pad's send, which feeds the return track,
// moved into that new mixer: the return track sends to itself. The engine ends with everything it
// held freed.
TEST_F(EditShapes, ASendMovesIntoTheMixerOfTheTrackItFeeds)
{
    SongSession session("send-to-itself", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    ASSERT_TRUE(session.send(edits.replaceByCopy(song.returnTrack, "mixer")));
    const std::int32_t padMixer = edits.partOf(song.pad, "mixer");
    const std::int32_t send = edits.itemOf(padMixer, "sends", 0);
    ASSERT_TRUE(session.send(edits.removeItem(padMixer, "sends", 0)));
    ASSERT_TRUE(session.send(edits.insertWithId(edits.partOf(song.returnTrack, "mixer"), "sends", send, 0)));
    ASSERT_TRUE(edits.lastApplied());
    renderAndClose(session);
}

// The return chain's delay taken out of its devices while its playback list still names it, then
// the chain replaced by a copy: the copy's playback list carries a copy of the taken-out delay as an
// object of its own, which no chain's devices hold. Its node goes with the engine all the same.
TEST_F(EditShapes, AChainCopyPlaysADeviceNoChainHolds)
{
    SongSession session("played-own-device", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    const std::int32_t returnChain = edits.partOf(song.returnTrack, "device_chain");
    ASSERT_TRUE(session.send(edits.removeItem(returnChain, "devices", 0)));
    ASSERT_EQ(edits.countOf(returnChain, "devices"), 0);
    ASSERT_EQ(edits.countOf(returnChain, "playback_devices"), 1);
    ASSERT_TRUE(session.send(edits.replaceByCopy(song.returnTrack, "device_chain")));
    ASSERT_TRUE(edits.lastApplied());
    renderAndClose(session);
}

// The return track deleted without clearing what names it first: the engine drops the pad's send's
// summation point into it and tells the application, which may set that member too.
TEST_F(EditShapes, TheApplicationHearsOfAReferenceTheEngineDropped)
{
    SongSession session("dropped-reference", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    const std::int32_t send = edits.itemOf(edits.partOf(song.pad, "mixer"), "sends", 0);
    ASSERT_NE(edits.partOf(send, "return_track_summation_point"), 0);
    const std::int32_t point = edits.memberIdOf(send, "return_track_summation_point");
    ASSERT_EQ(edits.itemOf(song.group, "owned_effect_tracks", 0), song.returnTrack);
    ASSERT_TRUE(session.send(edits.deleteItem(song.group, "owned_effect_tracks", 0)));
    ASSERT_TRUE(edits.lastApplied());
    EXPECT_EQ(edits.partOf(send, "return_track_summation_point"), 0);
    // The null for that member, among what the application receives (each object over lines).
    const auto told = [&] {
        const std::string received = session.received();
        const std::string request = "set_pointer_value_to_null_change_request";
        for (std::size_t at = received.find(request); at != std::string::npos;
             at = received.find(request, at + 1)) {
            const std::string object = received.substr(at, received.find('}', at) - at);
            if (object.find("\"object_id(29)\" : " + std::to_string(send)) != std::string::npos &&
                object.find("\"property_id(82)\" : " + std::to_string(point)) != std::string::npos)
                return true;
        }
        return false;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!told() && Clock::now() < deadline)
        ASSERT_TRUE(session.stillRunsAfter(100));
    EXPECT_TRUE(told()) << session.received();
    renderAndClose(session);
}

// The document's track group set to null while the render task's sub-tasks name it and its
// tracks; the render queue then renders what is left.
TEST_F(EditShapes, TheRenderQueueRunsAfterTheTrackGroupWentAway)
{
    SongSession session("no-group", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    ASSERT_TRUE(session.send(edits.setNull(1, "track_group")));
    renderAndClose(session);
}

// The drum track owns the document's transport (the document only refers to it): deleted alone,
// stopped or playing, it takes the transport with it. The engine runs on without one, renders the
// queue (the task fails without a transport) and ends with exit code 0, nothing leaked.
TEST_F(EditShapes, TheTrackThatOwnsTheTransportIsDeleted)
{
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "playing" : "stopped");
        SongSession session(playing ? "transport-owner-playing" : "transport-owner-stopped", 2);
        ASSERT_NO_FATAL_FAILURE(session.connectAndPlayIf(playing));
        DocumentEdits& edits = session.edits();
        const SongObjects song(edits);
        ASSERT_EQ(edits.partOf(1, "transport"), edits.partOf(song.drums, "transport"));
        ASSERT_EQ(edits.itemOf(song.group, "owned_main_tracks", 0), song.drums);
        ASSERT_TRUE(session.send(edits.deleteItem(song.group, "owned_main_tracks", 0)));
        ASSERT_TRUE(edits.lastApplied());
        EXPECT_EQ(edits.partOf(1, "transport"), 0);
        ASSERT_NO_FATAL_FAILURE(renderAndClose(session));
    }
}

// The document's transport set to another track's while both live, back again, emptied as its
// track goes, and set once more: each transport the document names is taken up and plays, the one
// let go stays with its track (and goes with the engine at its end).
TEST_F(EditShapes, ATransportSetAgainIsTakenUpAndPlays)
{
    SongSession session("transport-set-again", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    const std::int32_t original = edits.partOf(song.drums, "transport");
    const std::int32_t tracks = edits.countOf(song.group, "owned_main_tracks");
    ASSERT_TRUE(session.send(edits.insertCopy(song.group, "owned_main_tracks", song.drums, tracks)));
    ASSERT_TRUE(edits.lastApplied());
    const std::int32_t copy = edits.itemOf(song.group, "owned_main_tracks", tracks);
    const std::int32_t other = edits.partOf(copy, "transport");
    ASSERT_NE(other, 0);
    ASSERT_NE(other, original);

    ASSERT_TRUE(session.send(edits.setObject(1, "transport", other)));
    ASSERT_TRUE(edits.lastApplied());
    ASSERT_NO_FATAL_FAILURE(session.play(other));
    ASSERT_TRUE(session.send(edits.setObject(1, "transport", original)));
    ASSERT_TRUE(edits.lastApplied());
    ASSERT_TRUE(session.stillRunsAfter(200));
    ASSERT_TRUE(session.send(edits.deleteItem(song.group, "owned_main_tracks", 0)));
    ASSERT_TRUE(edits.lastApplied());
    ASSERT_EQ(edits.partOf(1, "transport"), 0);
    ASSERT_TRUE(session.stillRunsAfter(200));
    ASSERT_TRUE(session.send(edits.setObject(1, "transport", other)));
    ASSERT_TRUE(edits.lastApplied());
    ASSERT_NO_FATAL_FAILURE(session.play(other));
    renderAndClose(session);
}

// The document's transport moved to a copy of the drum track's, and the original track deleted as
// the application deletes a track: the bass renders sample for sample as in the song as served.
TEST_F(EditShapes, ACopysTransportRendersTheSongAsTheOriginalDid)
{
    const std::int32_t bars = 2;
    const std::string stemFile = song(bars).tracks.at(1).stemFile;
    Rendered reference;
    {
        SongSession unedited("transport-reference", bars);
        ASSERT_NO_FATAL_FAILURE(unedited.connect());
        ASSERT_TRUE(unedited.render()) << unedited.engine().standardError();
        reference = readRendered(unedited.folder() + "/" + stemFile);
        unedited.close();
    }
    SongSession session("transport-copy", bars);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    const std::int32_t tracks = edits.countOf(song.group, "owned_main_tracks");
    ASSERT_TRUE(session.send(edits.insertCopy(song.group, "owned_main_tracks", song.drums, tracks)));
    const std::int32_t copy = edits.itemOf(song.group, "owned_main_tracks", tracks);
    ASSERT_TRUE(session.send(edits.setObject(1, "transport", edits.partOf(copy, "transport"))));
    ASSERT_TRUE(edits.lastApplied());
    ASSERT_NO_FATAL_FAILURE(deleteTrack(session, song.group, song.drums));
    ASSERT_TRUE(session.render()) << session.engine().standardError();
    const Rendered moved = readRendered(session.folder() + "/" + stemFile);
    ASSERT_EQ(moved.frames, reference.frames);
    const RenderDifference difference = differenceOf(moved, reference);
    EXPECT_EQ(difference.samples, 0u)
        << "samples of the bass that differ, the first at frame " << difference.firstFrame;
    session.close();
}

// A null for a required member (a parameter container's channel pressure) is refused like any
// invalid value; removing the track afterwards takes the container whole.
TEST_F(EditShapes, ANullForARequiredMemberIsRefused)
{
    SongSession session("required-null", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    const std::int32_t container = edits.partOf(song.bass, "midi_parameter_container");
    const std::int32_t pressure = edits.partOf(container, "channel_pressure");
    ASSERT_NE(pressure, 0);
    ASSERT_TRUE(session.send(edits.setNull(container, "channel_pressure")));
    EXPECT_FALSE(edits.lastApplied());
    EXPECT_EQ(edits.partOf(container, "channel_pressure"), pressure);
    ASSERT_NO_FATAL_FAILURE(deleteTrack(session, song.group, song.bass));
    ASSERT_TRUE(edits.lastApplied());
    renderAndClose(session);
    EXPECT_NE(session.engine().standardError().find("channel_pressure"), std::string::npos)
        << session.engine().standardError();
}

// Objects sent with ids that objects of the document already have: a copy of a track with all of
// its ids, a device copy keeping the device's id, a deleted track's undo while a device took one of
// its ids. Each is refused, and the objects that had the ids are still found by them.
TEST_F(EditShapes, IdsInUseAreRefusedAndTheirObjectsStayFound)
{
    SongSession session("ids-in-use", 2);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    DocumentEdits& edits = session.edits();
    const SongObjects song(edits);
    const auto original = [](std::int32_t id, std::int32_t) { return id; };
    const std::int32_t tracks = edits.countOf(song.group, "owned_main_tracks");
    const std::int32_t bassMixer = edits.partOf(song.bass, "mixer");
    const std::int32_t bassChain = edits.partOf(song.bass, "device_chain");
    const std::int32_t bassInstrument = edits.itemOf(bassChain, "devices", 0);
    const std::int32_t drumChain = edits.partOf(song.drums, "device_chain");
    const std::int32_t drumMachine = edits.itemOf(drumChain, "devices", 0);
    // Requests naming those objects by id still reach them after each refusal: the bass's and the
    // drums' devices taken out of their chains' playback lists and put back.
    const auto stillFound = [&](const std::string& after) {
        SCOPED_TRACE(after);
        for (const auto& [chain, device] :
             {std::pair{bassChain, bassInstrument}, std::pair{drumChain, drumMachine}}) {
            ASSERT_TRUE(session.send(edits.removeItem(chain, "playback_devices", 0)));
            ASSERT_TRUE(edits.lastApplied());
            ASSERT_TRUE(session.send(edits.insertWithId(chain, "playback_devices", device, 0)));
            EXPECT_TRUE(edits.lastApplied());
        }
        EXPECT_EQ(session.engine().standardError().find("No object with id"), std::string::npos)
            << session.engine().standardError();
    };

    ASSERT_TRUE(session.send(
        edits.insertData(song.group, "owned_main_tracks", edits.copyData(song.bass, original), tracks)));
    EXPECT_FALSE(edits.lastApplied());
    stillFound("a track copy with the track's ids");

    ASSERT_TRUE(session.send(edits.insertData(
        drumChain, "devices",
        edits.copyData(drumMachine,
                       [&](std::int32_t id, std::int32_t fresh) { return id == drumMachine ? id : fresh; }),
        1)));
    EXPECT_FALSE(edits.lastApplied());
    stillFound("a device copy with the device's id");

    // The bass deleted (its render sub-task first), a device taking the id of the bass's mixer, then
    // the bass's undo with its own ids.
    const std::string undo = edits.copyData(song.bass, original);
    ASSERT_NO_FATAL_FAILURE(deleteTrack(session, song.group, song.bass));
    ASSERT_TRUE(session.send(edits.insertData(drumChain, "devices",
                                              edits.copyData(drumMachine,
                                                             [&](std::int32_t id, std::int32_t fresh) {
                                                                 return id == drumMachine ? bassMixer : fresh;
                                                             }),
                                              1)));
    ASSERT_TRUE(edits.lastApplied());
    ASSERT_TRUE(session.send(edits.insertData(song.group, "owned_main_tracks", undo, 1)));
    EXPECT_FALSE(edits.lastApplied());
    ASSERT_TRUE(session.send(edits.deleteItem(drumChain, "devices", 1)));
    ASSERT_TRUE(edits.lastApplied());
    renderAndClose(session);
}

// The storm's edits, made on the application's copy alone: among them the deletion of what owns
// the document's transport (the drum track, or the transport itself set to null), after which the
// next edit names another transport, as the application does.
TEST(EditStormEdits, DeleteWhatOwnsTheDocumentsTransport)
{
    DocumentEdits edits(songDocumentText(2), 11);
    edits.keepUntouched(edits.idsOf("track").at(1));
    edits.useRoughMix();
    bool deleted = false;
    bool namedAgain = false;
    for (int i = 0; i < 1500 && !(deleted && namedAgain); ++i) {
        const std::string what = edits.next().what;
        if (what.find(", which owns the document's transport") != std::string::npos &&
            what.rfind("delete", 0) == 0)
            deleted = true;
        else if (deleted && what.rfind("set transport of the document", 0) == 0)
            namedAgain = true;
    }
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(namedAgain);
}

// The rough mix takes tracks out (kept by id) and puts them back some edits later, other edits in
// between: what a track's sequencers hold may be deleted while the track runs in no slice.
TEST(EditStormEdits, ATrackTakenOutIsPutBackLater)
{
    DocumentEdits edits(songDocumentText(2), 11);
    edits.keepUntouched(edits.idsOf("track").at(1));
    edits.useRoughMix();
    std::set<std::int32_t> out; // the tracks out now
    std::int32_t editsWhileOut = 0;
    bool putBack = false;
    const std::vector<std::int32_t> tracks = edits.idsOf("track");
    for (int i = 0; i < 1500 && !putBack; ++i) {
        const std::string what = edits.next().what;
        editsWhileOut += out.empty() ? 0 : 1;
        for (const std::int32_t track : tracks) {
            if (what.rfind("take track " + std::to_string(track) + " out", 0) == 0)
                out.insert(track);
            else if (what.rfind("put track " + std::to_string(track) + " back", 0) == 0)
                putBack = out.erase(track) > 0 && editsWhileOut > 1;
        }
    }
    EXPECT_TRUE(putBack);
}

class EditStorm : public ::testing::TestWithParam<StormRow>
{
};

// A few seeds for a few seconds each, in the default run: the application's edits, and the rough
// mix besides them.
TEST_P(EditStorm, TheEngineRidesOutEditsWhileTheSongPlays)
{
    storm(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Sampled, EditStorm, ::testing::Values(StormRow{1, 3, false}, StormRow{11, 3, true}));

class EditStormSlow : public EditStorm
{
};

// The long sweep: ten seeds of 60 s each of the rough mix (removals and replacements that leave
// references, items taken out and moved while named elsewhere, copies with ids in use, undos,
// nulls) besides the application's edits.
TEST_P(EditStormSlow, TheEngineRidesOutEditsWhileTheSongPlays)
{
    storm(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Sweep, EditStormSlow,
                         ::testing::Values(StormRow{11, 60}, StormRow{12, 60}, StormRow{13, 60},
                                           StormRow{14, 60}, StormRow{15, 60}, StormRow{16, 60},
                                           StormRow{17, 60}, StormRow{18, 60}, StormRow{19, 60},
                                           StormRow{20, 60}));

// Replays the edits of a storm's log (TENVOL_EDIT_LOG: a file the storm left, or lines cut from
// one; each edit a line naming it and a line of its request) against the song the storm edited
// (TENVOL_EDIT_BARS bars, 16 by default) while it plays, then renders it and closes the connection:
// the engine ends with exit code 0, nothing leaked. Run by hand to shrink a failing storm.
TEST(EditReplayManual, TheEngineRidesOutTheEditsOfALog)
{
    const char* path = std::getenv("TENVOL_EDIT_LOG");
    if (!path)
        GTEST_SKIP() << "TENVOL_EDIT_LOG names no log";
    const char* bars = std::getenv("TENVOL_EDIT_BARS");
    std::ifstream log(path);
    ASSERT_TRUE(log) << path;
    SongSession session("replay", bars ? std::stoi(bars) : songBars);
    ASSERT_NO_FATAL_FAILURE(session.connectAndPlay());
    std::string what;
    std::string request;
    std::string last;
    // TENVOL_EDIT_PAUSE_MS: a pause before each edit, as the storm's making of it takes, so that
    // the engine hands back what each edit released before the next arrives.
    const char* pause = std::getenv("TENVOL_EDIT_PAUSE_MS");
    const auto between = std::chrono::milliseconds(pause ? std::stoi(pause) : 0);
    while (std::getline(log, what) && std::getline(log, request)) {
        std::this_thread::sleep_for(between);
        ASSERT_TRUE(session.send({request, what})) << "the edit before: " << last;
        last = what;
    }
    ASSERT_TRUE(session.stillRunsAfter(300));
    ASSERT_TRUE(session.render()) << session.engine().standardError();
    session.close();
}

} // namespace tenvol::demo::edit_storm_test
