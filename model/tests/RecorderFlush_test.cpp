// What the application receives of the track recorder's and the transport's reports and of a
// render's progress, end to end: the engine's document in a client of this process, the stand-in
// application (tenvol-appserver) in its own, over loopback TCP.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "SyntheticDocument.h"

#include "testsupport/appserver/DocumentSession.h"

#include "kavel_core/ClipEvent.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/FilePreviewPlayer.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/PerUserEngineSettings.h"
#include "kavel_core/PreviewTransport.h"
#include "kavel_core/RecordingMode.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackRecorder.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/Transport.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/runtime/MeterMemory.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"

#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/testing/FunctionAction.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace model::test {
namespace {

using base::core::SmartPtr;
using testsupport::eventually;

// The engine's document (`document`) served by the stand-in application.
class Session : public testsupport::DocumentSession
{
public:
    // `extra` goes on to the application's process as further options; the tests use it to switch
    // the meter memory off or to give it a name.
    Session(const SmartPtr<kvl::core::KavelDocument>& document, const std::vector<std::string>& extra)
        : DocumentSession(TENVOL_APPSERVER, engineModel(), 120000, document.get(), extra)
    {
    }
    // The cast is unchecked; it holds because the constructor accepts only a KavelDocument. The
    // root is dereferenced at once, so the tests wait for the login before they call this.
    kvl::core::KavelDocument& document() { return *static_cast<kvl::core::KavelDocument*>(root()); }
};

// The requests of one flush as the application read them, in order: "invoke <object> <operation>
// (<argument kinds>)" or "<change kind> <object> <property>", a double argument with its value.
std::vector<std::string> requestsOf(const std::string& text)
{
    // Each match fills one group set: 1 and 2 for a request or argument class, 3 and 4 for an id
    // field, 5 for a numeric value. The raw string needs its "re" delimiter because the pattern
    // itself contains a parenthesis followed by a quote. Values such as true do not match group 5,
    // so an argument of that sort would show its kind alone.
    std::vector<std::string> requests;
    const std::regex token(
        R"re(class : "olvest_protocol\.(\w+?)_(request|protocol_value)\(\d+\)"|"(object_id|operation_id|property_id)\(\d+\)" : (-?\d+)|"value\(\d+\)" : ([-0-9.e]+))re");
    // True from a request's first argument until the next request starts. It decides whether a
    // parenthesis is still open and whether ids and values belong to the request or to its
    // arguments.
    bool inArguments = false;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), token); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        // The composite wrapper is passed over, so its member requests are listed as if sent
        // singly. A test that cares about the wrapping has to look at the raw text.
        if (m[2] == "request" && m[1] != "composite") {
            // Closes the previous request, but only if it had arguments: an operation without any
            // stays "invoke <object> <operation>" with no empty parentheses.
            if (inArguments)
                requests.back() += ")";
            inArguments = false;
            requests.push_back(m[1] == "invoke_operation" ? "invoke" : m[1].str());
        } else if (m[2] == "protocol_value" && !requests.empty()) {
            // The first argument opens the list and later ones are separated by a comma, so int32
            // 1 and double 8.0 grow the line to " (int32:1,double:8.0" step by step.
            requests.back() += inArguments ? "," : " (";
            requests.back() += m[1].str();
            inArguments = true;
        } else if (m[3].matched && !requests.empty() && !inArguments) {
            // Ids count only before the first argument; one nested in an argument would otherwise
            // be added to the line as though it named the request's target.
            requests.back() += " " + m[4].str();
        } else if (m[5].matched && inArguments) {
            // Values are kept for arguments only. The new value of an attribute change is
            // therefore absent from its line, and the tests compare just the object and the
            // property.
            requests.back() += ":" + m[5].str();
        }
    }
    // The last request has no successor to close its argument list.
    if (inArguments)
        requests.back() += ")";
    return requests;
}

// Two tracks give two recorders, so a case can show that one leaves the other's pending report
// alone; the queued task supplies an attribute change on an unrelated object. GoogleTest builds a
// fresh fixture for each test, but all cases inside one test share its session.
class RecorderFlush : public testing::Test
{
protected:
    // ASSERT macros cannot be used in a constructor, so a login that never comes is recorded as a
    // failure and the test body still runs.
    RecorderFlush() : session(renderDocument({.tracks = 2}, {RenderTaskSpec{}}), {"--no-meter-memory"})
    {
        EXPECT_TRUE(eventually([&] { return session.client->loggedIn.load(); }));
    }

    // Runs `calls` with the two tracks' recorders and the queued task on the manager's thread, then
    // flushes the client's changes; what the application received of that flush.
    std::string flushAfter(const std::function<void(kvl::core::TrackRecorder&, kvl::core::TrackRecorder&,
                                                    kvl::core::RenderingTask&)>& calls)
    {
        // The calls and the flush run in one action, so what the calls report is gathered into the
        // same flush. The reference captures rely on the action having finished when this returns.
        olvest::core::test::runOnManagerThread(*session.client->getObjectManager(), [&] {
            kvl::core::KavelDocument& document = session.document();
            std::vector<kvl::core::TrackRecorder*> r = recorders();
            // A fatal failure returns from the lambda only: the calls and the flush are skipped,
            // but the application is still asked for what it received.
            ASSERT_GE(r.size(), 2u);
            calls(*r[0], *r[1], *document.queuedRenderingTaskAt(0));
            session.client->flushChanges(nullptr);
        });
        return session.command("received 10000");
    }

    // The recorders of the document's tracks, in track order. Manager thread.
    std::vector<kvl::core::TrackRecorder*> recorders()
    {
        // Main tracks that are not a Track are skipped, so an index into the result can differ
        // from the index in the group.
        kvl::core::TrackGroup* group = session.document().getTrackGroup();
        std::vector<kvl::core::TrackRecorder*> found;
        for (std::int32_t i = 0; i < group->ownedMainTracksCount(); ++i) {
            if (auto* track = dynamic_cast<kvl::core::Track*>(group->ownedMainTrackAt(i)))
                found.push_back(track->getTrackRecorder());
        }
        return found;
    }

    Session session;
};

using kvl::core::RenderingTask;
using kvl::core::TrackRecorder;

// The cases of one flush each: reducible extensions wait for the end of the flush, after the
// ordered requests and the attribute changes; a clip's stop on the same recorder sends them first.
TEST_F(RecorderFlush, ExtensionsCoalesceAndAClipsStopSendsItsOwnFirst)
{
    // `calls` makes the reports of one flush and `received` is the exact list expected from it, in
    // order. Object ids are known only at run time, which is why the lines carry letters until the
    // loop replaces them.
    struct Case
    {
        const char* name;
        std::function<void(TrackRecorder&, TrackRecorder&, RenderingTask&)> calls;
        // "A" and "B" stand for the recorders' object ids, "T" for the task's.
        std::vector<std::string> received;
    };
    // The cases run in order on one session. Each must leave nothing pending, or the remainder
    // would turn up in the next case's flush and fail it.
    const Case cases[] = {
        {"two extensions send the second, after the ordered requests and the changes",
         [](TrackRecorder& a, TrackRecorder&, RenderingTask& task) {
             // This length never leaves: the later call with 6 replaces it while it is pending, so
             // a single 2183 with 6.0 is expected.
             a.extendRecordingClip(4);
             a.startRecordingAudioClip(1, 2.0, 3, 4.5, 5);
             // An attribute change on another object, placed between the two extensions to fix the
             // three stages: the ordered invocation first, then this change, then the extension.
             task.setDither(true);
             a.extendRecordingClip(6);
         },
         {"invoke A 1089 (int32:1,double:2.0,int32:3,double:4.5,int64:5)", "bool_value_change T 4076",
          "invoke A 2183 (double:6.0)"}},
        {"an extension, then its clip's stop: both ordered",
         [](TrackRecorder& a, TrackRecorder&, RenderingTask&) {
             // The stop cannot overtake the pending length of its own clip: 2183 with 7.0 becomes
             // an ordered request just ahead of the stop's 1090.
             a.extendRecordingClip(7);
             a.stopRecordingAudioClip(1, 8.0, 6.0, 44100);
         },
         {"invoke A 2183 (double:7.0)", "invoke A 1090 (int32:1,double:8.0,double:6.0,int64:44100)"}},
        {"an instrument clip's stop sends the extension too",
         [](TrackRecorder& a, TrackRecorder&, RenderingTask&) {
             // The same rule holds for the stop that takes no arguments, whose expected line
             // therefore ends after the operation's id.
             a.extendRecordingClip(9);
             a.stopRecordingInstrumentClip();
         },
         {"invoke A 2183 (double:9.0)", "invoke A 1086"}},
        {"another recorder's stop leaves the extension pending",
         [](TrackRecorder& a, TrackRecorder& b, RenderingTask&) {
             // Pending extensions belong to their recorder. The stop on `b` finds nothing of its
             // own to send, so the extension of `a` waits for the end of the flush and comes
             // second although it was called first.
             a.extendRecordingClip(10);
             b.stopRecordingAudioClip(2, 11.0, 1.0, 100);
         },
         {"invoke B 1090 (int32:2,double:11.0,double:1.0,int64:100)", "invoke A 2183 (double:10.0)"}},
        {"an audio file's stop moves nothing",
         [](TrackRecorder& a, TrackRecorder&, RenderingTask&) {
             // Ending the audio file does not end the clip, so the extension keeps its place at
             // the end, after 4665.
             a.extendRecordingClip(12);
             a.stopRecordingAudioFile();
         },
         {"invoke A 4665", "invoke A 2183 (double:12.0)"}},
    };
    std::string a, b, t;
    // The ids are read on the manager's thread, like the other accesses to the document, and stay
    // valid for all cases because the session is the same.
    olvest::core::test::runOnManagerThread(*session.client->getObjectManager(), [&] {
        std::vector<TrackRecorder*> r = recorders();
        a = std::to_string(r.at(0)->getObjectId());
        b = std::to_string(r.at(1)->getObjectId());
        t = std::to_string(session.document().queuedRenderingTaskAt(0)->getObjectId());
    });
    // The whole list is compared, so a missing, surplus or reordered request fails the case; the
    // raw text is printed with the failure because the parsed lines leave out some values.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected;
        for (std::string line : c.received) {
            // The letters are searched with a space on both sides, so a letter inside a word is
            // left alone. With an id of 57, "invoke A 1086" becomes "invoke 57 1086". Replacing
            // the first hit is enough, as a line names one object.
            for (const auto& [name, id] : {std::pair{" A ", a}, std::pair{" B ", b}, std::pair{" T ", t}})
                if (const auto at = line.find(name); at != std::string::npos)
                    line.replace(at, 3, " " + id + " ");
            expected.push_back(line);
        }
        const std::string text = flushAfter(c.calls);
        EXPECT_EQ(requestsOf(text), expected) << text;
    }
}

// One action of the recorder's node, with the arguments that `fill` appends. Manager thread.
void nodeAction(TrackRecorder& r, std::int32_t code, const std::function<void(engine::Arguments&)>& fill = {})
{
    // The arguments live on this stack frame and are lent to the recorder for the duration of the
    // call.
    engine::Arguments arguments;
    // An action without arguments leaves `fill` empty, and calling an empty std::function would
    // throw.
    if (fill)
        fill(arguments);
    // Calls the recorder's handler directly, so no engine node has to exist for the recorder.
    r.handleEngineAction(code, &arguments);
}

// What the node reports reaches the application in the order of the recorder's buffer: collected
// notes and ranges before the next direct operation, merged where they line up.
TEST_F(RecorderFlush, NodeActionsReachTheApplicationInTheBuffersOrder)
{
    namespace rec = kvl::core::line::track_recorder::action;
    using A = engine::Arguments;
    // Points to a static enum value, so the pointer outlives the actions that carry it. The case
    // lambdas capture it by reference, which is valid because they run before this test returns.
    void* arrangement = &kvl::core::RecordingMode::values[0];
    struct Case
    {
        const char* name;
        std::function<void(TrackRecorder&)> actions;
        std::vector<std::string> received;
    };
    // Appends in the order that the expression actions share: mode, position in beats, note,
    // value. The note is fixed at 60 to match the notes that the cases switch on.
    const auto point = [](TrackRecorder& r, std::int32_t code, double beats, float value) {
        nodeAction(r, code, [&](A& a) {
            a.appendPointer(&kvl::core::RecordingMode::values[0]);
            a.appendDouble(beats);
            a.appendInt32(60);
            a.appendFloat(value);
        });
    };
    const Case cases[] = {
        {"a recording without notes: the four operations",
         [](TrackRecorder& r) {
             // Two actions give four operations. Those with a position, 1083 and 1084, stand
             // between the two without arguments, 4873 and 4874.
             nodeAction(r, rec::recordingStarts, [](A& a) { a.appendDouble(4); });
             nodeAction(r, rec::recordingEnds, [](A& a) { a.appendDouble(8); });
         },
         {"invoke A 4873", "invoke A 1083 (double:4.0)", "invoke A 1084 (double:8.0)", "invoke A 4874"}},
        {"a note between two flushes: start, length, expressions, end; a constant pressure as two points",
         [&](TrackRecorder& r) {
             // The note has to be on before its length and expressions count; the point sent after
             // the note off shows what happens otherwise.
             nodeAction(r, rec::noteOn, [&](A& a) {
                 a.appendPointer(arrangement);
                 a.appendDouble(1.5);
                 a.appendInt32(60);
                 a.appendInt32(60);
                 a.appendFloat(0.75f);
             });
             // The length carries no position, only mode, note and beats, and leaves as 2176
             // directly after the note's start.
             nodeAction(r, rec::heldNoteLength, [&](A& a) {
                 a.appendPointer(arrangement);
                 a.appendInt32(60);
                 a.appendDouble(0.25);
             });
             // Three equal values lie on one straight line, so the middle point at 0.25 adds
             // nothing: only 0.125 and 0.375 are expected, both with 0.5.
             for (double beats : {0.125, 0.25, 0.375})
                 point(r, rec::pressure, beats, 0.5f);
             // Reported after the pressures but expected before them: the expressions of a note
             // are sent grouped by kind, not by the order of the actions. The float 2.0f arrives
             // as a double.
             point(r, rec::transpose, 0.25, 2.0f);
             // The note off pushes out the collected points first, so 1082 is the last request.
             // Its value stays a float, unlike those of the expressions.
             nodeAction(r, rec::noteOff, [&](A& a) {
                 a.appendPointer(arrangement);
                 a.appendDouble(0.5);
                 a.appendInt32(60);
                 a.appendFloat(0.25f);
             });
             point(r, rec::pressure, 0.5, 1.0f); // after its note off: no held note, ignored
         },
         {"invoke A 1081 (enum_value,double:1.5,int32:60,int32:60,float:0.75)",
          "invoke A 2176 (enum_value,int32:60,double:0.25)",
          "invoke A 1080 (enum_value,double:0.25,int32:60,double:2.0)",
          "invoke A 5804 (enum_value,double:0.125,int32:60,double:0.5)",
          "invoke A 5804 (enum_value,double:0.375,int32:60,double:0.5)",
          "invoke A 1082 (enum_value,double:0.5,int32:60,float:0.25)"}},
        {"each expression of a held note as its own operation",
         [&](TrackRecorder& r) {
             // The previous case released its note, so this one needs a new note on. No note off
             // follows: the flush alone must bring out the collected points.
             nodeAction(r, rec::noteOn, [&](A& a) {
                 a.appendPointer(arrangement);
                 a.appendDouble(1.5);
                 a.appendInt32(60);
                 a.appendInt32(60);
                 a.appendFloat(0.75f);
             });
             // Each kind gets its own position and value, so a mix-up between 4906, 4907 and 4908
             // would show in the numbers as well as in the operation.
             point(r, rec::gain, 0.125, 0.25f);
             point(r, rec::pan, 0.25, 0.5f);
             point(r, rec::timbre, 0.375, 0.75f);
         },
         {"invoke A 1081 (enum_value,double:1.5,int32:60,int32:60,float:0.75)",
          "invoke A 4906 (enum_value,double:0.125,int32:60,double:0.25)",
          "invoke A 4907 (enum_value,double:0.25,int32:60,double:0.5)",
          "invoke A 4908 (enum_value,double:0.375,int32:60,double:0.75)"}},
        {"two contiguous clear ranges as one, a third apart",
         [](TrackRecorder& r) {
             // The first range ends at 2, exactly where the second starts, so they leave as 1.0 to
             // 3.0. The gap between 3 and 5 keeps the third separate.
             nodeAction(r, rec::clearRange, [](A& a) { a.appendDouble(1), a.appendDouble(2); });
             nodeAction(r, rec::clearRange, [](A& a) { a.appendDouble(2), a.appendDouble(3); });
             nodeAction(r, rec::clearRange, [](A& a) { a.appendDouble(5), a.appendDouble(6); });
         },
         {"invoke A 2153 (double:1.0,double:3.0)", "invoke A 2153 (double:5.0,double:6.0)"}},
        {"warp markers on one line merged, a tempo change starts a new line; the stop goes after them "
         "(the extension is reducible: it waits for the end of the flush)",
         [](TrackRecorder& r) {
             // 120 beats a minute at 48 kHz, then 1 % faster.
             for (const auto& [beats, sample] : {std::pair{0.0, 0},
                                                 {1.0, 24000},
                                                 {2.0, 48000},
                                                 {3.0, 72000},
                                                 {4.01, 96000},
                                                 {5.02, 120000}})
                 nodeAction(r, rec::warpMarker, [&](A& a) { a.appendDouble(beats), a.appendInt64(sample); });
             // By now six markers are collected. At 24000 samples a beat, those at beats 0 to 3
             // share one line, so only its ends, 0 and 72000, are sent. From there each 24000
             // samples cover 1.01 beats, so 4.01 lies on the new line and is dropped, and 5.02 at
             // 120000 closes it.
             nodeAction(r, rec::arrangementExtends, [](A& a) { a.appendDouble(9); });
             // The file's end is a direct operation, so the collected markers go ahead of its
             // 4665, while the extension reported just before it does not.
             nodeAction(r, rec::audioFileEnds);
         },
         {"invoke A 3593 (double:0.0,int64:0)", "invoke A 3593 (double:3.0,int64:72000)",
          "invoke A 3593 (double:5.02,int64:120000)", "invoke A 4665", "invoke A 2183 (double:9.0)"}},
    };
    std::string a;
    olvest::core::test::runOnManagerThread(*session.client->getObjectManager(),
                                           [&] { a = std::to_string(recorders().at(0)->getObjectId()); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> expected;
        // Each expected line must contain " A ": a failed find would make replace throw, where the
        // other test's loop skips a name that is absent.
        for (std::string line : c.received)
            expected.push_back(line.replace(line.find(" A "), 3, " " + a + " "));
        // Adapts the one-recorder actions to the fixture's three-argument form; only the first
        // track's recorder is used.
        const std::string text =
            flushAfter([&](TrackRecorder& r, TrackRecorder&, RenderingTask&) { c.actions(r); });
        EXPECT_EQ(requestsOf(text), expected) << text;
    }
}

// The transport's reports in one flush: the not-reducible changes and the invocations in the order
// they were made, then the coalesced punch_in although it was changed first. A document read from
// the application marks only its preview players' transports as theirs.
TEST(TransportFlush, OrderedReportsComeFirstInCallOrder)
{
    // One user with one player is needed so that the document holds a preview transport to compare
    // with its main one.
    Session session(renderDocument({.tracks = 1, .users = 1, .playersPerUser = 1}, {}),
                    {"--no-meter-memory"});
    ASSERT_TRUE(eventually([&] { return session.client->loggedIn.load(); }));
    std::string id;
    olvest::core::test::runOnManagerThread(*session.client->getObjectManager(), [&] {
        kvl::core::KavelDocument& document = session.document();
        kvl::core::Transport* transport = document.getTransport();
        // Inside the lambda a fatal failure ends only this action, before anything is reported or
        // flushed.
        ASSERT_NE(transport, nullptr);
        EXPECT_FALSE(transport->isPreviewTransportsOwn());
        kvl::core::Transport* own = document.perUserEngineSettingsAt(0)
                                        ->filePreviewPlayerAt(0)
                                        ->getPreviewTransport()
                                        ->getTransport();
        EXPECT_TRUE(own->isPreviewTransportsOwn());
        ASSERT_NE(transport->getObjectId(), 0);
        id = std::to_string(transport->getObjectId());
        // Called first but expected last, as 2101: this change is coalesced and waits for the end
        // of the flush. The four calls after it keep their order as 1088, 5808, 536 and 5811, with
        // changes and invocations mixed.
        transport->setPunchIn(true);
        transport->setRecord(true);
        transport->transportStarting();
        transport->setIsPlaying(true);
        transport->transportStarted();
        session.client->flushChanges(nullptr);
    });
    const std::string text = session.command("received 10000");
    EXPECT_EQ(requestsOf(text),
              (std::vector<std::string>{"bool_value_change " + id + " 1088", "invoke " + id + " 5808",
                                        "bool_value_change " + id + " 536", "invoke " + id + " 5811",
                                        "bool_value_change " + id + " 2101"}))
        << text;
}

// The actions of a track's node, as the application receives them: a launch with its clip is
// "launched_on_engine" with the clip, one without is "stopped_on_engine" with no argument, and the
// monitor switched by the engine is a recorded change of "monitor".
TEST(TrackFlush, LauncherActionsReachTheApplication)
{
    Session session(renderDocument({.tracks = 1, .clips = 1}, {}), {"--no-meter-memory"});
    ASSERT_TRUE(eventually([&] { return session.client->loggedIn.load(); }));
    HookBench bench;
    std::string track, clip;
    // Runs one action of the track's node and returns the text of its flush. The arguments come
    // from a function and not as a value because building them may read the document, which has to
    // happen on the manager's thread.
    const auto act = [&](std::int32_t code, const std::function<engine::Arguments*()>& arguments) {
        olvest::core::test::runOnManagerThread(*session.client->getObjectManager(), [&] {
            auto* owner =
                static_cast<kvl::core::Track*>(session.document().getTrackGroup()->ownedMainTrackAt(0));
            track = std::to_string(owner->getObjectId());
            // Takes ownership of what the function returned; the arguments are freed after the
            // handler and the flush have run.
            std::unique_ptr<engine::Arguments> values(arguments());
            owner->handleEngineAction(code, values.get());
            session.client->flushChanges(nullptr);
        });
        return session.command("received 10000");
    };
    // Declared out here so that the node outlives the launch that refers to it. Locals are
    // destroyed in reverse order, so it goes before the bench and the session.
    std::unique_ptr<kvl::mirror::EngineObjectNode> clipNode;
    const std::string launched = act(4, [&] {
        auto* event = static_cast<kvl::core::ClipEvent*>(
            static_cast<kvl::core::Track*>(session.document().getTrackGroup()->ownedMainTrackAt(0))
                ->getTimeline()
                ->getClipTimeline()
                ->eventAt(0));
        clip = std::to_string(event->getObjectId());
        // The clip's own node (the test's to delete): the track finds its clip by it.
        bench.giveNode(*event, HookBench::Children::referenced);
        clipNode.reset(event->engineNodeIfCreated());
        return engine::Arguments::withNodeRef(clipNode.get());
    });
    // A pointer argument shows as its kind alone in the parsed line, so the clip's id is looked up
    // in the raw text next.
    EXPECT_EQ(requestsOf(launched), (std::vector<std::string>{"invoke " + track + " 365 (pointer)"}));
    EXPECT_NE(launched.find("\"pointer_id(70)\" : " + clip), std::string::npos) << launched;
    // The same action code as the launch: the absence of an argument is what turns it into 366.
    EXPECT_EQ(requestsOf(act(4, [] { return new engine::Arguments; })),
              (std::vector<std::string>{"invoke " + track + " 366"}));
    // This action ends in a property change and not in an invocation, so its line has no argument
    // list and the value true is not part of the comparison.
    EXPECT_EQ(requestsOf(act(11, [] { return engine::Arguments::withBool(true); })),
              (std::vector<std::string>{"bool_value_change " + track + " 2726"}));
}

// Both ways over one connection. The application's "arm" switches of two tracks, sent in one
// composite request, reach the tracks' nodes as the generated hook's message, in the order sent,
// and an unchanged value posts nothing. The engine's reports of one transaction (a clip launched,
// the transport's start, a recording's extension and its stop) leave in one composite request, in
// the order they were made.
TEST(DocumentFlush, ChangesReachTheNodesAndReportsLeaveInOneRequestInOrder)
{
    HookBench bench; // outlives the session: the tracks' nodes go back to it
    Session session(renderDocument({.tracks = 2, .clips = 1, .users = 1, .playersPerUser = 1}, {}),
                    {"--no-meter-memory"});
    ASSERT_TRUE(eventually([&] { return session.client->loggedIn.load(); }));
    olvest::core::ObjectManager& manager = *session.client->getObjectManager();
    // Plain pointers into the session's document, kept in track order; they are used only while
    // the session lives.
    std::vector<kvl::core::Track*> tracks;
    olvest::core::test::runOnManagerThread(manager, [&] {
        kvl::core::TrackGroup* group = session.document().getTrackGroup();
        // The bound matches the two tracks that the document was made with, and the unchecked cast
        // relies on both being of class Track.
        for (std::int32_t i = 0; i < 2; ++i) {
            auto* track = static_cast<kvl::core::Track*>(group->ownedMainTrackAt(i));
            track->setEngineContext(&bench.context);
            bench.giveNode(*track);
            tracks.push_back(track);
        }
    });
    ASSERT_EQ(tracks.size(), 2u);
    // Builds the text of one request as the application's process takes it; the same form serves
    // inside a composite and alone.
    const auto arm = [](kvl::core::Track* track, bool value) {
        return R"({ class : "olvest_protocol.bool_value_change_request", data : { object_id : )" +
               std::to_string(track->getObjectId()) +
               ", property_id : 242, value : " + (value ? "true" : "false") + " } }";
    };
    // Track 1 goes before track 0, so the expected order can only come from the sending order. The
    // third request repeats true for track 0 and posts nothing, which leaves three messages from
    // four requests.
    const std::string composite = R"({ class : "olvest_protocol.composite_request", data : { requests : [ )" +
                                  arm(tracks[1], true) + ", " + arm(tracks[0], true) + ", " +
                                  arm(tracks[0], true) + ", " + arm(tracks[1], false) + " ] } }";
    // The answer "ok" says that the command was taken, not that the changes have arrived, hence
    // the polling below.
    ASSERT_EQ(session.command("send " + composite), "ok");
    // The low byte 0xF2 is 242, the property id used in the requests above.
    constexpr std::int32_t armMessage = 0x400000F2;
    const std::vector<Row> expected{HookBench::message(*tracks[1], armMessage, {true}),
                                    HookBench::message(*tracks[0], armMessage, {true}),
                                    HookBench::message(*tracks[1], armMessage, {false})};
    // Collected over several polls, since one commit may catch only part of the messages.
    std::vector<Row> rows;
    // Waits for at least the expected number, so that surplus rows also end the wait and then fail
    // the comparison instead of running into the time limit.
    ASSERT_TRUE(eventually([&] {
        olvest::core::test::runOnManagerThread(manager, [&] {
            for (Row& row : bench.commit())
                rows.push_back(std::move(row));
        });
        return rows.size() >= expected.size();
    }));
    EXPECT_EQ(rows, expected);

    // A post-recording time outside 0 to 4000 beats is refused and the connection goes on: the
    // arm switch sent after it arrives, and the time sent before it stands.
    std::int32_t documentId = 0;
    olvest::core::test::runOnManagerThread(manager, [&] { documentId = session.document().getObjectId(); });
    const auto time = [&](const char* value) {
        return R"({ class : "olvest_protocol.double_value_change_request", data : { object_id : )" +
               std::to_string(documentId) + ", property_id : 6159, value : " + value + " } }";
    };
    // Error output is held back while the refused value is handled and is printed only if the
    // check on the stored time fails.
    testing::internal::CaptureStderr();
    // Sent one by one, with the arm switch last as a marker: once its message arrives, both times
    // have been dealt with. Track 0 was armed by the composite, so false is a real change and does
    // post.
    for (const std::string& request : {time("8.0"), time("4000.5"), arm(tracks[0], false)})
        ASSERT_EQ(session.command("send " + request), "ok") << request;
    rows.clear();
    double stored = 0;
    ASSERT_TRUE(eventually([&] {
        olvest::core::test::runOnManagerThread(manager, [&] {
            for (Row& row : bench.commit())
                rows.push_back(std::move(row));
            // Read in the same action as the commit, so the final reading is from the moment the
            // marker's message was found, after the refused time.
            stored = session.document().postRecordingActionTime();
        });
        return !rows.empty();
    }));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rows, (std::vector<Row>{HookBench::message(*tracks[0], armMessage, {false})}));
    // 4000.5 lies just above the limit of 4000, so the earlier 8.0 must still be there.
    EXPECT_EQ(stored, 8.0) << logged;

    std::string track, transport, recorder;
    olvest::core::test::runOnManagerThread(manager, [&] {
        kvl::core::KavelDocument& document = session.document();
        auto* clip =
            static_cast<kvl::core::ClipEvent*>(tracks[0]->getTimeline()->getClipTimeline()->eventAt(0));
        track = std::to_string(tracks[0]->getObjectId());
        ASSERT_NE(document.getTransport()->getObjectId(), 0);
        transport = std::to_string(document.getTransport()->getObjectId());
        recorder = std::to_string(tracks[1]->getTrackRecorder()->getObjectId());
        // Reports from a track, the transport and the other track's recorder, made in one action.
        // The extension would normally wait for the end of the flush, but the stop on the same
        // recorder orders it, so all four leave as they were called.
        tracks[0]->launchedOnEngine(clip);
        document.getTransport()->transportStarted();
        tracks[1]->getTrackRecorder()->extendRecordingClip(4);
        tracks[1]->getTrackRecorder()->stopRecordingInstrumentClip();
        session.client->flushChanges(nullptr);
    });
    const std::string text = session.command("received 10000");
    EXPECT_EQ(requestsOf(text),
              (std::vector<std::string>{"invoke " + track + " 365 (pointer)", "invoke " + transport + " 5811",
                                        "invoke " + recorder + " 2183 (double:4.0)",
                                        "invoke " + recorder + " 1086"}))
        << text;
    // The parser passes over the wrapper, so it is counted in the raw text. Each search resumes
    // one character after the last hit, and the lambda is called on the spot to keep the count
    // constant.
    const auto composites = [&] {
        std::size_t n = 0;
        for (std::size_t at = text.find("composite_request"); at != std::string::npos;
             at = text.find("composite_request", at + 1))
            ++n;
        return n;
    }();
    EXPECT_EQ(composites, 1u) << text;
}

// The application's side of a render's progress: its own process maps the meter memory by name and
// reads the progress written here; the cancel flag it sets is seen here.
TEST(RenderProgressCell, IsSharedWithTheApplicationsProcessOrIsNone)
{
    // The process id keeps test runs that go on at the same time from sharing a memory.
    const std::string name = "tenvol-i69-meter-" + std::to_string(::getpid());
    constexpr std::int64_t size = 0x8000000; // the stand-in application's meter memory
    Session session(renderDocument({}, {RenderTaskSpec{}}), {"--meter-memory", name});
    ASSERT_TRUE(eventually([&] { return session.client->loggedIn.load(); }));
    // Opened here under the name that the application's process was given, so both sides look at
    // the same bytes.
    engine::MeterMemory memory;
    memory.open(base::core::String::fromUtf8(name.c_str()), size);

    struct Case
    {
        std::int64_t offset;
        bool cell;
    };
    // A cell takes 12 bytes: the progress at its offset and the cancel flag 8 bytes further on. At
    // size - 12 it ends exactly with the memory, at size - 11 it would run one byte over. Offset 3
    // shows that no alignment is demanded, and negative offsets give no cell.
    const Case cases[] = {{64, true},  {3, true},   {size - 12, true},
                          {-1, false}, {-8, false}, {size - 11, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        kvl::core::RenderProgressCell cell;
        olvest::core::test::runOnManagerThread(*session.client->getObjectManager(), [&] {
            RenderingTask* task = session.document().queuedRenderingTaskAt(0);
            // The narrowing loses nothing: the largest offset here is below 0x8000000, well inside
            // the 32-bit range, and the negative ones keep their sign.
            task->getEngineSharedMemoryHelper()->applyOffsetIntoSharedMemory(
                static_cast<std::int32_t>(c.offset));
            testing::internal::CaptureStderr();
            cell = task->progressCellIn(memory);
            testing::internal::GetCapturedStderr();
        });
        // Fatal, because the steps below would otherwise use a cell that should not exist.
        ASSERT_EQ(bool(cell), c.cell);
        if (!cell)
            continue;
        const std::string at = std::to_string(c.offset);
        // 0.625 is exact in binary, so the text read back in the other process can be compared
        // without a tolerance.
        cell.writeProgress(0.625);
        EXPECT_EQ(session.server->command("meter-read " + at), "0.625000");
        EXPECT_FALSE(cell.isCancelled());
        // The flag is set from the other process, at 72 for the cell at 64, and must be visible
        // through the cell here without mapping the memory again.
        EXPECT_EQ(session.server->command("meter-write " + std::to_string(c.offset + 8) + " 1"), "ok");
        EXPECT_TRUE(cell.isCancelled());
        // Clears the shared flag again, since the memory outlives this case.
        EXPECT_EQ(session.server->command("meter-write " + std::to_string(c.offset + 8) + " 0"), "ok");
    }
}

} // namespace
} // namespace model::test
