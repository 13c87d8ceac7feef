/*
 * Drives an event sequencer through short slices of a running transport and compares what it
 * started and stopped with frame numbers worked out by hand. A test fills the timeline, sends play
 * or stop events into the input port, then runs a slice; the probe appends each start and stop to
 * its log, which is compared in order. The timeline, loop, position and playing records carry over
 * from one run to the next, so later steps of a test build on earlier ones and clear the log to
 * see only what is new.
 */
#include "engine/core/sequencing/EventSequencer.h"

#include "engine/core/sequencing/SequencingTestSupport.h"

#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace engine {
namespace {

using testsupport::TestClip;
using testsupport::TestLoop;
using testsupport::TestTimeline;
using testsupport::TestTransport;

// A sequencer of the walk alone: kind 3 plays the timeline from the event's position (with the
// loop), kind 4 stops; starts and stops are logged; every event may play at once.
class ProbeSequencer final : public EventSequencer<ProbeSequencer, ClipEvent, PlayingEvent, 8>
{
public:
    struct Entry
    {
        bool start;
        std::int32_t frame;
        const SequencedEvent* event;
        double offset;
        // Events compare by address and offsets compare exactly, so expected offsets have to be
        // values a double holds without error, such as 0.5 or 6.0.
        friend bool operator==(const Entry&, const Entry&) = default;
        friend void PrintTo(const Entry& e, std::ostream* out)
        {
            *out << (e.start ? "start " : "stop ") << e.event << " at " << e.frame << " +" << e.offset;
        }
    };

    // Reserved up front so that appending up to 1024 entries does not reallocate while a slice is
    // being processed.
    ProbeSequencer() { log.reserve(1024); }

    const Outport* getOutport(std::int32_t) override { return nullptr; }
    std::int32_t outportCount() override { return 0; }

    void beginSlice() {}
    void checkSlice() {}
    void handleInput(const ClipEvent& e)
    {
        // The timeline and loop are taken from the public fields only when a play event arrives,
        // and before playback starts, because the start position may have to fold into that loop.
        // A test must therefore set the loop before the run that handles its play event.
        if (e.kind == 3) {
            setTimeline(toPlay);
            setLoopSource(loop);
            startPlayback(e.time, e.position);
        } else if (e.kind == 4) {
            // When nothing is playing no stops are logged, but the timeline is still let go.
            if (playing_) {
                playing_ = false;
                stopAllEvents(e.time);
            }
            setTimeline(nullptr);
        }
    }
    void emitStart(std::int32_t time, SequencedEvent* event, double offset)
    {
        // Times count 256ths of a frame, so the shift gives the frame: 125 * 256 is logged as 125.
        log.push_back({true, time >> 8, event, offset});
    }
    void emitStop(std::int32_t time, const PlayingEvent& record)
    {
        // The record's event may be null here, once its timeline was removed, so it is only stored
        // and not dereferenced. A stop has no offset and logs 0.
        log.push_back({false, time >> 8, record.event, 0});
    }
    void startIfIdle(std::int32_t time, SequencedEvent* event, double offset)
    {
        // An event that already has a playing record is left alone, so it does not get a second
        // one.
        if (!holds(event))
            startEvent(time, event, offset);
    }

    TestTimeline* toPlay = nullptr;
    // Null plays straight on without a loop.
    const LoopSource* loop = nullptr;
    std::vector<Entry> log;
};

using Entry = ProbeSequencer::Entry;

// 1000 frames a second at 480 beats a minute: a beat lasts 125 frames, a slice of 250 frames two
// beats. A beat falls in the frame that holds it; one that falls exactly on a frame's start inside
// the range counts in the frame before (the context's frameAtBeat: the last frame below it).
struct WalkFixture : ::testing::Test
{
    WalkFixture()
    {
        sequencer.toPlay = &timeline;
        sequencer.connectInport(0, &input);
        transport.start();
    }
    void add(TestClip& clip) { timeline.events.push_back(&clip); }
    void send(std::initializer_list<ClipEvent> events)
    {
        auto& buffer = input.writable<ClipEvent>();
        // Sending replaces what was queued, so all events meant for one slice go into a single
        // call, in time order.
        buffer.clear();
        for (const ClipEvent& e : events)
            buffer.push(e);
    }
    void run(std::int32_t frames = 250)
    {
        sequencer.process(transport.slice(frames));
        // Emptied after processing, or the next run would take the same events again.
        input.writableBuffer().clear();
    }

    TestTransport transport{1000, 480};
    TestTimeline timeline;
    EventOutport input{PortKind::clipLane, 64};
    ProbeSequencer sequencer;
};

TEST_F(WalkFixture, EventsStartAtTheirFrameAndEndAtTheirRoundedEnd)
{
    TestClip a(0.5, 0.5), b(1.0, 0.25);
    add(a);
    add(b);
    send({{0, 0.0, nullptr, 3, true}});
    run();
    // Beat 0.5 is frame 62.5, so a starts in 62. Beat 1.0 is exactly frame 125 and counts in 124,
    // where a's stop comes before b's start. Beat 1.25 is 156.25, giving 156.
    EXPECT_EQ(sequencer.log,
              (std::vector<Entry>{
                  {true, 62, &a, 0}, {false, 124, &a, 0}, {true, 124, &b, 0}, {false, 156, &b, 0}}));
    EXPECT_DOUBLE_EQ(sequencer.position(), 2.0);
}

TEST_F(WalkFixture, StartingInsideAnEventStartsItWithItsOffsetAndAtItsStartFromTheWalk)
{
    TestClip a(0.0, 1.0), b(1.0, 1.0);
    add(a);
    add(b);
    // The stop and the second play share frame 125, so their order in the list decides that b ends
    // before it starts again. The new b lasts one beat, to exactly 250, and so ends in 249.
    send(
        {{0, 0.5, nullptr, 3, true}, {125 * 256, 0.0, nullptr, 4, true}, {125 * 256, 1.0, nullptr, 3, true}});
    run();
    EXPECT_EQ(sequencer.log, (std::vector<Entry>{{true, 0, &a, 0.5},
                                                 {false, 62, &a, 0},
                                                 {true, 62, &b, 0},
                                                 {false, 125, &b, 0},
                                                 {true, 125, &b, 0},
                                                 {false, 249, &b, 0}}))
        << "starting at b's start leaves b to the walk, at offset 0";
}

TEST_F(WalkFixture, EventsOnOneGridPositionStartTogetherInListOrder)
{
    // 2^-22 beat apart: the same position on the 2^-20 grid.
    TestClip a(0.25, 1.0), b(0.25 + 0x1p-22, 1.0), c(0.25 + 0x1p-22, 0.5);
    add(a);
    add(b);
    add(c);
    send({{0, 0.0, nullptr, 3, true}});
    run(100);
    // Beat 0.25 is frame 31.25; c ends at about beat 0.75, frame 93, inside the 100 frames, while
    // a and b play on.
    ASSERT_EQ(sequencer.log.size(), 4u); // and c's stop
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(sequencer.log[i].start);
        EXPECT_EQ(sequencer.log[i].frame, 31);
        EXPECT_EQ(sequencer.log[i].event, timeline.events[i]);
    }
}

TEST_F(WalkFixture, ALoopShorterThanASliceWrapsOncePerRangeAndCarriesTheOvershoot)
{
    TestClip a(0.0, 0.25), b(0.5, 0.5);
    add(a);
    add(b);
    TestLoop loop(0.0, 0.75);
    sequencer.loop = &loop;
    send({{0, 0.0, nullptr, 3, true}});
    run();
    // 0.75 falls in frame 93: b stops there, a restarts, and the rest of the range (1.25 beats)
    // plays on from the loop start without a second wrap.
    EXPECT_EQ(sequencer.log, (std::vector<Entry>{{true, 0, &a, 0},
                                                 {false, 31, &a, 0},
                                                 {true, 62, &b, 0},
                                                 {false, 93, &b, 0},
                                                 {true, 93, &a, 0},
                                                 {false, 124, &a, 0},
                                                 {true, 156, &b, 0},
                                                 {false, 218, &b, 0}}));
    EXPECT_NEAR(sequencer.position(), 1.25, 1e-9);
}

TEST_F(WalkFixture, StartingPastTheLoopEndFoldsIntoTheLoopUnlessItIsEmptyWhichNeverWraps)
{
    TestClip a(0.0, 1.0);
    add(a);
    TestLoop loop(1.0, 2.0);
    sequencer.loop = &loop;
    send({{0, 7.5, nullptr, 3, true}});
    run(1);
    // 7.5 lies 6.5 beats after the loop start and folds to half a beat into it, 1.5. One frame
    // then adds 1/125 beat, 0.008.
    EXPECT_NEAR(sequencer.position(), 1.5 + 0.008, 1e-9);

    TestLoop empty(1.0, 0.0);
    sequencer.loop = &empty;
    TestClip b(7.0, 8.0);
    add(b);
    send({{0, 7.5, nullptr, 3, true}});
    run(1);
    EXPECT_NEAR(sequencer.position(), 7.508, 1e-9);
    sequencer.log.clear();
    // b covers 7.0 to 15.0 and this slice ends near 9.5, so a wrap is the only thing that could
    // log a stop here.
    run();
    EXPECT_TRUE(sequencer.log.empty()) << "nor wrapped";
}

TEST_F(WalkFixture, EditsActAtTimeZeroOfTheNextSlice)
{
    TestClip a(0.0, 100.0), b(0.0, 100.0), c(0.0, 100.0);
    add(a);
    add(b);
    add(c);
    send({{0, 0.0, nullptr, 3, true}});
    run();
    ASSERT_EQ(sequencer.recordCount(), 3);
    sequencer.log.clear();

    sequencer.muteEvent(&a);
    run();
    EXPECT_EQ(sequencer.log, (std::vector<Entry>{{false, 0, &a, 0}})) << "a muted record ends at 0";
    sequencer.log.clear();
    sequencer.unmuteEvent(&a);
    run();
    EXPECT_TRUE(sequencer.log.empty()) << "unmuting does not restart";

    // The record is stopped and started again with 6 beats already played; the remaining half beat
    // is 62.5 frames, so it ends in 62.
    b.length = 6.5; // at position 6: now ends inside the next slice
    sequencer.eventTimeChanged(&b, true);
    run();
    EXPECT_EQ(sequencer.log, (std::vector<Entry>{{false, 0, &b, 0}, {true, 0, &b, 6.0}, {false, 62, &b, 0}}));
    sequencer.log.clear();

    // The removed timeline's events may be freed before the next slice: c's stop comes without it.
    sequencer.timelineRemoved();
    EXPECT_EQ(sequencer.timeline(), nullptr) << "let go at once";
    run();
    EXPECT_EQ(sequencer.log, (std::vector<Entry>{{false, 0, nullptr, 0}}));
    EXPECT_FALSE(sequencer.isPlaying());
    EXPECT_EQ(sequencer.timeline(), nullptr);
    EXPECT_EQ(timeline.slots[0], &sequencer) << "a removed timeline's slots are not touched";
    // The sequencer is declared after the timeline and so is destroyed first; clearing the slot
    // keeps it from pointing at a dead sequencer.
    timeline.slots[0] = nullptr;
}

TEST_F(WalkFixture, ATimeBasedEventEndsAtItsSecondsOrTheWalkBoundaryWhicheverIsFirst)
{
    TestClip a(0.0, 100.0), b(1.0, 1.0);
    a.timeBased = true;
    a.seconds = 0.1; // 100 frames, whatever the beats say
    add(a);
    add(b);
    send({{0, 0.0, nullptr, 3, true}});
    run();
    ASSERT_GE(sequencer.log.size(), 2u);
    // b does not start until frame 124, so a's stop at 100 is the second entry.
    EXPECT_EQ(sequencer.log[1], (Entry{false, 100, &a, 0}));
}

TEST_F(WalkFixture, InputStampedBeforeTheSliceIsTakenAtZero)
{
    TestClip a(0.0, 1.0);
    add(a);
    send({{-5000, 0.5, nullptr, 3, true}, {-10, 0.0, nullptr, 4, true}, {10 * 256, 0.0, nullptr, 3, true}});
    run();
    // Unclamped, -5000 and -10 would be logged as frames -20 and -1. The third event keeps its
    // frame 10, and one beat from there reaches exactly 135, logged as 134.
    EXPECT_EQ(
        sequencer.log,
        (std::vector<Entry>{{true, 0, &a, 0.5}, {false, 0, &a, 0}, {true, 10, &a, 0}, {false, 134, &a, 0}}));
}

TEST_F(WalkFixture, WithoutInputOrTimelineNothingHappens)
{
    // The fixture has a timeline ready and the transport runs, but without a play event the
    // sequencer is never given it.
    run();
    EXPECT_TRUE(sequencer.log.empty());
    EXPECT_FALSE(sequencer.isPlaying());
}

// The application's meter block, under a name of this test process's own.
struct MeterBlock
{
    explicit MeterBlock(std::uint64_t size)
        : name(("tenvol-meter-mem-test-" + std::to_string(getpid()) + "-seq").c_str()),
          memory(new base::core::SharedMemory(size))
    {
        // The block has to exist under its name before the meters open it.
        memory->create(name, size);
        meters.open(name, size);
    }
    float at(std::int32_t offset) const
    {
        float value;
        // Reads the shared view directly instead of through the meters, so the check does not
        // depend on the code under test; copying the bytes works at any alignment.
        std::memcpy(&value, static_cast<const std::byte*>(memory->getView()) + offset, sizeof value);
        return value;
    }

    base::core::String name;
    base::core::SmartPtr<base::core::SharedMemory> memory;
    MeterMemory meters;
};

TEST_F(WalkFixture, ThePlayPositionIsWrittenOnlyInsideTheMeterMemory)
{
    MeterBlock block(4096);
    sequencer.setMeterMemory(&block.meters);
    TestClip a(0.0, 1.0);
    add(a);
    timeline.meterOffset = 64;
    send({{0, 0.0, nullptr, 3, true}});
    run();
    EXPECT_EQ(block.at(64), 2.0f);
    send({{0, 0.0, nullptr, 4, true}});
    run();
    EXPECT_EQ(block.at(64), -1.0f) << "leaving the timeline clears its position";

    // A float takes 4 bytes: at 4094 it would run over the end of the 4096 byte block, 4096 and 1
    // << 30 lie outside it, and 65 is inside but not a multiple of 4.
    for (std::int32_t offset : {4094, 4096, 1 << 30, 65}) {
        timeline.meterOffset = offset;
        send({{0, 0.0, nullptr, 3, true}});
        run();
        EXPECT_TRUE(sequencer.isPlaying()) << offset; // and nothing written out of place
        send({{0, 0.0, nullptr, 4, true}});
        run();
    }
    // A float written at 65 would overlap the last three bytes of the one at 64 and could change
    // the -1 left there.
    EXPECT_EQ(block.at(64), -1.0f);
}

} // namespace
} // namespace engine
