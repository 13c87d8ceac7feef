// The track recorder's node slice by slice: what it reports to its recorder, and when.

#include "engine/mirror/recording/TrackRecorderNode.h"

#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"
#include "engine/mirror/testsupport/RecorderFixture.h"

#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvl::mirror {
namespace {

using recorder_testing::RecorderFixture;
namespace rec = core::line::track_recorder::action;
using Strings = std::vector<std::string>;

bool has(const std::vector<int>& codes, int code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

Strings withCode(const Strings& actions, int code)
{
    Strings result;
    for (const std::string& action : actions)
        if (std::stoi(action) == code)
            result.push_back(action);
    return result;
}

// An armed track with a note input, the transport playing.
void armWithNotes(RecorderFixture& f)
{
    f.node.requestInput(nullptr, &f.notes);
    f.node.requestArm(true);
    f.slice();
    f.take();
}

// What an armed track records with, handed over in a batch's swap when the track is first armed,
// records the first note as rooms built with the node do; the swap brings them once.
// A track that is never armed pays little for its recorder: the node uses its engine's services
// and reserves no block pools of its own (they took megabytes of address space a track).
TEST(TrackRecorderNode, AnUnarmedNodeIsSmall)
{
    engine::testsupport::AllocationTrap trap;
    TrackRecorderNode node(nullptr, {});
    EXPECT_LT(trap.bytes(), 1024 * 1024) << trap.report();
}

TEST(TrackRecorderNode, ArmedRoomsHandedOverRecordTheFirstNoteAsRoomsBuiltInPlace)
{
    const auto record = [](RecorderFixture& f) {
        armWithNotes(f);
        f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
        f.recording = true;
        f.slice([&](engine::BlockContext&) { f.note(0, 64, 1.0f, 240); });
        f.slice([&](engine::BlockContext&) { f.note(1, 64, 0.3f, 0); });
        f.slice([](engine::BlockContext& c) { c.recordStopFrame = 0; });
        return f.take();
    };
    RecorderFixture inPlace;
    const Strings expected = record(inPlace);
    ASSERT_EQ(withCode(expected, rec::noteOn), Strings{"15(arr, 0.03, 64, 64, 1)"});

    RecorderFixture handedOver(nullptr, 480, 2, false);
    EXPECT_FALSE(handedOver.node.hasArmedRooms());
    // Notes reaching an unarmed node without rooms are not kept.
    handedOver.node.requestInput(nullptr, &handedOver.notes);
    handedOver.slice([&](engine::BlockContext&) { handedOver.note(0, 60, 1.0f); });
    EXPECT_EQ(handedOver.node.droppedNotes(), 0);
    std::unique_ptr<PreparedSwap> swap = handedOver.node.prepareArmedRooms();
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(handedOver.node.prepareArmedRooms(), nullptr) << "already on their way";
    EXPECT_FALSE(handedOver.node.hasArmedRooms());
    swap->swapIn();
    EXPECT_TRUE(handedOver.node.hasArmedRooms());
    handedOver.beat = 0; // the same positions as the first fixture's run
    handedOver.take();
    EXPECT_EQ(record(handedOver), expected);
}

// The touch lists, handed over in a batch's swap when the track can first be touched, write the
// first touch's automation as lists built in place do; a touch before them is dropped and counted,
// and the swap and the slices after it allocate nothing.
TEST(TrackRecorderNode, TouchRoomsHandedOverWriteTheFirstTouchAsRoomsBuiltInPlace)
{
    RecordedFileNameProviderNode atomNode(nullptr, "atom", 0); // stands for the value atom's node
    const auto write = [&](RecorderFixture& f) {
        const auto touch = [&](double value, double previous, std::uint8_t state) {
            f.node.recordAutomationPoint({value, previous, nullptr, 0, state, &atomNode, nullptr});
        };
        const auto writing = [](engine::BlockContext& c) { c.writeArrangerAutomation = true; };
        f.slice(writing);
        touch(0.9, 0.1, 0);
        f.slice(writing);
        touch(0.95, 0.95, 4);
        f.slice(writing);
        f.slice();
        return f.take();
    };
    RecorderFixture inPlace;
    const Strings expected = write(inPlace);
    ASSERT_EQ(withCode(expected, rec::trackParameterStarts), Strings{"39(node, 0.1)"});

    RecorderFixture handedOver(nullptr, 480, 2, false);
    EXPECT_FALSE(handedOver.node.hasTouchRooms());
    handedOver.node.recordAutomationPoint({0.5, 0.5, nullptr, 0, 0, &atomNode, nullptr});
    EXPECT_EQ(handedOver.node.droppedTouches(), 1);
    std::unique_ptr<PreparedSwap> swap = handedOver.node.prepareTouchRooms();
    ASSERT_NE(swap, nullptr);
    EXPECT_EQ(handedOver.node.prepareTouchRooms(), nullptr) << "already on their way";
    {
        engine::testsupport::AllocationTrap trap;
        swap->swapIn();
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }
    EXPECT_TRUE(handedOver.node.hasTouchRooms());
    EXPECT_EQ(write(handedOver), expected);

    engine::testsupport::AllocationTrap trap;
    for (int i = 0; i < 1000; ++i) {
        handedOver.node.recordAutomationPoint(
            {(i % 7) / 7.0, 0, nullptr, 0, std::uint8_t(i % 5 == 4 ? 4 : 0), &atomNode, nullptr});
        handedOver.slice([](engine::BlockContext& c) { c.writeArrangerAutomation = true; });
        if (i % 50 == 0) {
            engine::testsupport::AllowAllocation setup;
            handedOver.take();
        }
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

// Notes played up to a tenth of a second before the recording starts are recorded at its first
// position; older ones are not. Slices are 10 ms; a note held to the stop ends there with 0.5.
TEST(TrackRecorderNode, NotesJustBeforeTheStartAreRecordedAtItsFirstPosition)
{
    struct Case
    {
        int millisecondsBefore;
        bool recorded;
    };
    for (const Case c : {Case{50, true}, Case{90, true}, Case{150, false}}) {
        SCOPED_TRACE(c.millisecondsBefore);
        RecorderFixture f;
        armWithNotes(f);
        f.slice([&](engine::BlockContext&) { f.note(0, 60, 0.75f); });
        f.slices(c.millisecondsBefore / 10 - 1);
        const double start = f.beat;
        f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
        f.recording = true;
        f.slices(4);
        f.slice([](engine::BlockContext& c) { c.recordStopFrame = 0; });
        const Strings actions = f.take();
        char first[32];
        std::snprintf(first, sizeof first, "0(%.6g)", start);
        EXPECT_EQ(actions.front(), first);
        if (c.recorded) {
            EXPECT_EQ(withCode(actions, rec::noteOn), Strings{"15(arr, 0, 60, 60, 0.75)"});
            // Five slices of 0.02 beats from the start to the stop.
            EXPECT_EQ(withCode(actions, rec::noteOff), Strings{"16(arr, 0.1, 60, 0.5)"});
        } else {
            EXPECT_TRUE(withCode(actions, rec::noteOn).empty());
            EXPECT_TRUE(withCode(actions, rec::noteOff).empty());
        }
    }
}

// A note on and off within the recording: its position from the clip's start, its length, and the
// expression of a held key; an expression or note off for a key not held reports nothing.
TEST(TrackRecorderNode, NotesCarryTheirPositionLengthAndExpressions)
{
    RecorderFixture f;
    armWithNotes(f);
    f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
    f.recording = true;
    f.slice([&](engine::BlockContext&) {
        f.note(0, 64, 1.0f, 240); // 0.02 + 0.01 beats in
        f.note(4, 64, 0.25f, 240);
        f.note(4, 65, 0.5f, 240); // no held note 65
        f.note(1, 66, 0.5f, 240);
    });
    f.slice([&](engine::BlockContext&) { f.note(1, 64, 0.3f, 0); });
    const Strings actions = f.take();
    EXPECT_EQ(withCode(actions, rec::noteOn), Strings{"15(arr, 0.03, 64, 64, 1)"});
    EXPECT_EQ(withCode(actions, rec::pan), Strings{"22(arr, 0, 64, 0.25)"});
    EXPECT_EQ(withCode(actions, rec::noteOff), Strings{"16(arr, 0.01, 64, 0.3)"});
    EXPECT_EQ(withCode(actions, rec::heldNoteLength), Strings{"17(arr, 64, 0.01)"});
}

// Each expression kind of a held note (note event kinds 2 to 6) reaches the recorder as its own action.
TEST(TrackRecorderNode, EachExpressionKindHasItsAction)
{
    const std::pair<std::int32_t, std::int32_t> kinds[] = {
        {2, rec::transpose}, {3, rec::gain}, {4, rec::pan}, {5, rec::timbre}, {6, rec::pressure}};
    for (const auto& [kind, code] : kinds) {
        SCOPED_TRACE(kind);
        RecorderFixture f;
        armWithNotes(f);
        f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
        f.recording = true;
        f.slice([&, kind = kind](engine::BlockContext&) {
            f.note(0, 64, 1.0f, 240);
            f.note(kind, 64, 0.25f, 240);
        });
        EXPECT_EQ(withCode(f.take(), code), Strings{std::to_string(code) + "(arr, 0, 64, 0.25)"});
    }
}

// A stop and a start on one frame: a recording node stops, an idle one starts.
TEST(TrackRecorderNode, StopAndStartOnOneFrameFollowTheNodesState)
{
    for (const bool recordingBefore : {true, false}) {
        SCOPED_TRACE(recordingBefore);
        RecorderFixture f;
        armWithNotes(f);
        if (recordingBefore) {
            f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
            f.take();
        }
        f.slice([](engine::BlockContext& c) {
            c.isRecording = true, c.recordStartFrame = 100, c.recordStopFrame = 100;
        });
        const std::vector<int> codes = f.codes();
        EXPECT_EQ(has(codes, rec::recordingEnds), recordingBefore);
        EXPECT_EQ(has(codes, rec::recordingStarts), !recordingBefore);
        EXPECT_EQ(f.node.flags() & TrackRecorderNode::recordingFlag, recordingBefore ? 0 : 1);
    }
}

// A loop wrap in an instrument recording ends the clip at the loop's end and starts the next pass
// at the wrap's position.
TEST(TrackRecorderNode, ALoopWrapSplitsAnInstrumentRecording)
{
    RecorderFixture f;
    armWithNotes(f);
    f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
    f.recording = true;
    f.take();
    f.slice([](engine::BlockContext& c) {
        c.looped = c.jumped = true;
        c.jumpFrame = 240;
        c.jumpFromBeat = 4;
        c.jumpToBeat = 1;
        c.loopStart = 1;
        c.loopEnd = 4;
        static const engine::TickRecord jumpRecord{240 * 256, 1.0, 0, 0, 0, 0};
        c.tickRecords = &jumpRecord;
        c.tickRecordCount = 1;
    });
    EXPECT_EQ(f.take(), (Strings{"9(4)", "3(4)", "2(1)"}));
    EXPECT_EQ(f.node.arrangementState(), 2);
}

// Disarming the track during a launcher slot recording stops it; a slot recording on an unarmed
// track's input still starts (the slot asked for it).
TEST(TrackRecorderNode, DisarmingStopsASlotRecording)
{
    RecorderFixture f;
    armWithNotes(f);
    RecordedFileNameProviderNode slot(nullptr, "slot", 0); // any node stands for the slot
    f.slice([&](engine::BlockContext&) { f.clipEvent(7, 100, &slot); });
    EXPECT_EQ(f.take(), Strings{"10(0.0241667, node)"}) << "at frame 100 of the slice at 0.02";
    EXPECT_EQ(f.node.launcherState(), 2);
    f.slices(1);
    f.take();
    f.node.requestArm(false);
    f.slice();
    const Strings actions = f.take();
    EXPECT_EQ(withCode(actions, rec::instrumentSlotEnds).size(), 1u);
    EXPECT_EQ(f.node.launcherState(), 0);
}

// Arming while the transport records starts an arrangement clip at the arm's frame.
TEST(TrackRecorderNode, ArmingDuringARecordingStartsAClip)
{
    RecorderFixture f;
    f.node.requestInput(nullptr, &f.notes);
    f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
    f.recording = true;
    EXPECT_EQ(f.codes(), std::vector<int>{rec::recordingStarts});
    f.node.requestArm(true);
    f.slice();
    EXPECT_EQ(f.take(), Strings{"2(0.02)"});
}

// Automation written in the arrangement: the write begins, a parameter starts with its previous
// value, a jump of more than half the range writes two points at one position, the end of the
// touch ends the parameter, and the write's end closes it.
TEST(TrackRecorderNode, AParameterJumpWritesTwoPointsAtOnePosition)
{
    RecorderFixture f;
    RecordedFileNameProviderNode atomNode(nullptr, "atom", 0); // stands for the value atom's node
    const auto touch = [&](double value, double previous, std::uint8_t state) {
        AutomationRecordingPoint point;
        point.value = value;
        point.previousValue = previous;
        point.mode = state;
        point.node = &atomNode;
        f.node.recordAutomationPoint(point);
    };
    const auto write = [](engine::BlockContext& c) { c.writeArrangerAutomation = true; };
    f.slice(write);
    EXPECT_EQ(f.take(), Strings{"38(0)"});
    touch(0.9, 0.1, 0);
    f.slice(write);
    EXPECT_EQ(f.take(), (Strings{"39(node, 0.1)", "43(node, 0.02, 0.1)", "43(node, 0.02, 0.9)"}));
    touch(0.95, 0.9, 0);
    f.slice(write);
    EXPECT_EQ(f.take(), (Strings{"43(node, 0.04, 0.95)"})) << "started once";
    touch(0.95, 0.95, 4);
    f.slice(write);
    f.slice();
    EXPECT_EQ(f.take(), (Strings{"44(node, 0.06)", "41(0.08)"}));
}

// A parameter moved by hand while its automation plays and nothing is written tells its atom once
// per gesture (manual override); nothing goes to the recorder.
TEST(TrackRecorderNode, AHandMoveOutsideAWriteTellsTheAtomOncePerGesture)
{
    RecorderFixture f;
    recorder_testing::ActionLog atom;
    const auto touch = [&](std::uint8_t state) {
        AutomationRecordingPoint point;
        point.value = 0.5;
        point.mode = state;
        point.target = &atom;
        f.node.recordAutomationPoint(point);
    };
    touch(1);
    touch(1);
    f.slice();
    touch(3);
    touch(1);
    f.slice();
    EXPECT_TRUE(f.take().empty());
    EXPECT_EQ(atom.actions, (Strings{"13(true)", "13(true)"}));
}

// Clear ranges: while the transport records and the track does not, the meter cadence reports the
// range that passed; ranges follow each other without gaps.
TEST(TrackRecorderNode, AnIdleTrackClearsTheRangeThatPassed)
{
    RecorderFixture f;
    f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
    f.recording = true;
    f.take();
    f.slice([](engine::BlockContext& c) { c.meterUpdate = true; });
    f.slice([](engine::BlockContext& c) { c.meterUpdate = true; });
    EXPECT_EQ(f.take(), (Strings{"36(0, 0.02)", "36(0.02, 0.04)"}));
}

// An idle recorder (unarmed, nothing recording or written) passes its slices without a report
// while the transport plays, wraps and jumps; each thing it watches still wakes it at once.
TEST(TrackRecorderNode, AnIdleRecorderWakesForWhatItWatches)
{
    RecordedFileNameProviderNode clip(nullptr, "clip", 0); // any node stands for the clip
    const auto wrap = [](engine::BlockContext& c) {
        c.looped = c.jumped = true;
        c.jumpFrame = 240;
        c.jumpFromBeat = 4;
        c.jumpToBeat = 1;
    };
    struct Case
    {
        const char* name;
        std::function<void(RecorderFixture&)> wake;
        int expected; // a code among the actions
    };
    const Case cases[] = {
        {"a recording starts",
         [](RecorderFixture& f) {
             f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
         },
         rec::recordingStarts},
        {"the transport records from the slice's start",
         [](RecorderFixture& f) { f.slice([](engine::BlockContext& c) { c.isRecording = true; }); },
         rec::recordingStarts},
        {"the arrangement's automation is written",
         [](RecorderFixture& f) {
             f.slice([](engine::BlockContext& c) { c.writeArrangerAutomation = true; });
         },
         rec::trackAutomationBegins},
        {"a clip launched on an idle slice records into the arrangement",
         [&](RecorderFixture& f) {
             f.slice([&](engine::BlockContext&) { f.clipEvent(0, 10, &clip, 0.5); });
             f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
         },
         rec::launcherOnArrangementStarts},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderFixture f;
        {
            engine::testsupport::AllocationTrap trap;
            for (int i = 0; i < 8; ++i)
                f.slice([&](engine::BlockContext& context) {
                    context.meterUpdate = i % 2 == 0;
                    if (i == 3)
                        wrap(context);
                    if (i == 5)
                        context.jumped = true, context.jumpFrame = 100;
                });
            EXPECT_EQ(trap.allocations(), 0) << trap.report();
        }
        EXPECT_TRUE(f.take().empty());
        c.wake(f);
        EXPECT_TRUE(has(f.codes(), c.expected));
    }
}

// The launcher clip's cases, from the clip's launch on (positions in beats, 0.02 a slice):
// - a loop wrap while the launched clip records into the arrangement ends that part at the loop's end
//   and starts the next at the wrap, with the track automation write's pass;
// - the clip's content looping (a lane event) ends the launcher automation write;
// - an overdub starts at its first note, records in the launcher mode, and ends when overdubbing is
//   switched off, its held note ending with 0.5.
TEST(TrackRecorderNode, LauncherClipScenarios)
{
    RecordedFileNameProviderNode clip(nullptr, "clip", 0); // any node stands for the clip
    RecordedFileNameProviderNode atom(nullptr, "atom", 0); // and for the value atom's node
    const auto wrapAt240 = [](engine::BlockContext& c) {
        c.looped = c.jumped = true;
        c.jumpFrame = 240;
        c.jumpFromBeat = 4;
        c.jumpToBeat = 1;
        c.loopStart = 1;
        c.loopEnd = 4;
        // The transport's grid point at the jump, which places the frame after it.
        static const engine::TickRecord jumpRecord{240 * 256, 1.0, 0, 0, 0, 0};
        c.tickRecords = &jumpRecord;
        c.tickRecordCount = 1;
    };
    struct Case
    {
        const char* name;
        double clipOffset;
        std::function<void(RecorderFixture&)> play;
        Strings expected;
    };
    const Case cases[] = {
        {"a loop wrap while the clip records into the arrangement",
         0.5,
         [&](RecorderFixture& f) {
             f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
             f.recording = true;
             f.slice(wrapAt240);
             f.slice([](engine::BlockContext& c) { c.recordStopFrame = 0; });
         },
         {"0(0.04)", "28(0.04, node, 0.52)", "38(0.04)", "29(4)", "28(1, node, 0.55)", "42(1)", "41(4)",
          "38(1)", "29(1.01)", "41(1.01)", "1(1.01)"}},
        {"the clip's content loops during a launcher automation write",
         0.5,
         [&](RecorderFixture& f) {
             AutomationRecordingPoint point;
             point.value = 0.4;
             point.previousValue = 0.3;
             point.node = &atom;
             f.node.recordAutomationPoint(point);
             f.slice([](engine::BlockContext& c) { c.writeClipLauncherAutomation = true; });
             f.slice([&](engine::BlockContext& c) {
                 c.writeClipLauncherAutomation = true;
                 f.laneEvents.writable<engine::ClipEvent>().push({100 * 256, 0, nullptr, 2, false});
             });
         },
         {"32(0.52, node)", "40(node, 0.3)", "25(node, 0.52, 0.4)", "33(0.544167)"}},
        {"an overdub from its first note until it is switched off",
         1.0,
         [&](RecorderFixture& f) {
             f.slice([&](engine::BlockContext& c) {
                 c.overdubPlayingLauncherClips = true;
                 f.note(0, 60, 0.8f, 240);
             });
             f.slice([](engine::BlockContext& c) { c.overdubPlayingLauncherClips = true; });
             f.slice();
         },
         {"30(1.03, node)", "15(lau, 1.03, 60, 60, 0.8)", "17(lau, 60, 0.01)", "17(lau, 60, 0.03)",
          "16(lau, 0.03, 60, 0.5)", "31(1.08)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecorderFixture f;
        armWithNotes(f);
        f.slice([&](engine::BlockContext&) { f.clipEvent(0, 0, &clip, c.clipOffset); });
        EXPECT_TRUE(f.take().empty()) << "a launch alone reports nothing";
        c.play(f);
        EXPECT_EQ(f.take(), c.expected);
    }
}

// A new audio file asks its source for the input latency with the document's switch of latency
// compensation; without a writer thread its end reports that no frame reached the disk.
TEST(TrackRecorderNode, AnAudioFileAsksTheLatencyWithTheSwitchAndReportsTheFramesOnDisk)
{
    for (const bool compensate : {true, false}) {
        SCOPED_TRACE(compensate);
        RecorderFixture f;
        f.node.setRecordingLatency({compensate, nullptr});
        f.audio.lastAsked.compensate = !compensate;
        f.node.requestInput(&f.audio, nullptr);
        f.node.requestArm(true);
        f.slice();
        f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
        f.recording = true;
        f.slices(2);
        f.slice([](engine::BlockContext& c) { c.recordStopFrame = 0; });
        EXPECT_EQ(f.audio.lastAsked.compensate, compensate);
        const Strings actions = f.take();
        const Strings started = withCode(actions, rec::audioFileStarts);
        ASSERT_EQ(started.size(), 1u);
        const std::string id = started[0].substr(2, started[0].find(',') - 2);
        const Strings ends = withCode(actions, rec::audioFileEnds);
        const Strings written = withCode(actions, core::line::track_recorder::action::audioFileWritten);
        EXPECT_EQ(ends, Strings{"5()"});
        EXPECT_EQ(written, Strings{"46(" + id + ", 0)"});
    }
}

// A thousand recording slices with notes, touches and a meter cadence allocate nothing.
TEST(TrackRecorderNode, SlicesAllocateNothing)
{
    RecorderFixture f(nullptr, 32);
    armWithNotes(f);
    f.slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
    f.recording = true;
    f.take();
    engine::testsupport::AllocationTrap trap;
    for (int i = 0; i < 1000; ++i) {
        f.slice([&](engine::BlockContext& c) {
            c.meterUpdate = i % 20 == 0;
            c.writeArrangerAutomation = true;
            if (i % 10 == 0)
                f.note(i % 20 == 0 ? 0 : 1, 60, 0.5f, 3);
        });
        AutomationRecordingPoint point;
        point.value = (i % 7) / 7.0;
        f.node.recordAutomationPoint(point);
        if (i % 50 == 0) {
            engine::testsupport::AllowAllocation setup;
            f.take();
        }
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace kvl::mirror
