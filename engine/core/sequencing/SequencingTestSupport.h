/*
 * Lets a test drive the sequencers slice by slice without a document or an audio device.
 * TestTransport::slice builds a context from the song position and then advances it;
 * TrackChain::process hands that context to the track, lane and clip sequencers in turn, and
 * output() shows what came out at the end. TestTrackHost answers the track sequencer's lookups
 * from its slot list and records its notices. The fixtures hold plain pointers to clips, slots and
 * loops and own none of them, so these must outlive the fixture. The comparisons and printers at
 * the end let gtest match and show events.
 */
#pragma once
// Fixtures of the sequencing tests and benchmarks: clips, timelines, loops, launcher slots and a
// track node that implement the sequencers' interfaces from plain fields, and a transport that
// fills a block context per slice (beat tables, sixteenth tick records, transport flags).

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/EngineNode.h"
#include "engine/core/sequencing/ClipSequencerProcessor.h"
#include "engine/core/sequencing/SequencedAutomation.h"
#include "engine/core/sequencing/SequencedEvent.h"
#include "engine/core/sequencing/SequencedTimeline.h"
#include "engine/core/sequencing/TrackLaneSequencerProcessor.h"
#include "engine/core/sequencing/TrackSequencerHost.h"
#include "engine/core/sequencing/TrackSequencerProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

namespace engine::testsupport {

// A node without ports, the base of the fixtures that clip events name as targets.
class TargetNode : public EngineNode
{
public:
    const Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const Outport*) override {}
    void applyAttribute(std::int32_t, Arguments*) override {}
};

class TestClip final : public TargetNode, public SequencedClip
{
public:
    TestClip(double start = 0, double length = 4) : startBeat(start), length(length)
    {
        // Taken from length just here: a test that changes length later has to set loop.playEnd
        // too, because the track sequencer works out the end of an unlooped clip from the loop
        // settings and not from duration().
        loop.playEnd = length;
    }

    double start() const override { return startBeat; }
    double duration() const override { return length; }
    bool isTimeBased() const override { return timeBased; }
    double durationSeconds() const override { return seconds; }
    EngineNode* node() override { return this; }
    ClipLoopSettings loopSettings() const override { return loop; }
    std::int32_t launchQuantization() const override { return quantization; }
    bool useLoopStartAsQuantizationReference() const override { return loopStartReference; }
    std::int32_t followAction() const override { return follow; }
    double followActionDelay() const override { return followDelay; }
    bool isAudioClip() const override { return audio; }

    double startBeat;
    double length;
    bool timeBased = false;
    double seconds = 0;
    ClipLoopSettings loop;
    // Not 0, so the clip keeps its own quantization; with 0 the track sequencer asks the host and
    // gets documentQuantization.
    std::int32_t quantization = 1;
    bool loopStartReference = false;
    // Follow action 0 launches nothing, which stops the track. With the delay of 0 below, an
    // unlooped clip arms it for the end of its play length, while a looped clip arms no follow
    // action.
    std::int32_t follow = 0;
    double followDelay = 0;
    bool audio = false;
};

class TestTimeline final : public TargetNode, public SequencedTimeline
{
public:
    std::int32_t eventCount() const override { return static_cast<std::int32_t>(events.size()); }
    // at() throws on an index outside the list, negative ones included, so a sequencer that reads
    // past the end shows up as an exception.
    SequencedEvent* eventAt(std::int32_t index) const override { return events.at(index); }
    SequencerSlots& sequencerSlots() override { return slots; }
    std::int32_t playPositionMeterOffset() const override { return meterOffset; }
    EngineNode* node() override { return this; }

    // Handed out in the order given: nothing here sorts, so a test that inserts or moves an event
    // has to keep the order by start itself.
    std::vector<SequencedEvent*> events; // sorted by start
    SequencerSlots slots{};
    std::int32_t meterOffset = -1;
};

// An automation point: a value (bool, int or double as a double) and the curve of its segment.
class TestPoint final : public SequencedEvent, public SequencedAutomationPoint
{
public:
    TestPoint(double start, double value, double curve = 0, double length = 0)
        : startBeat(start), value(value), curve(curve), length(length)
    {
    }

    double start() const override { return startBeat; }
    double duration() const override { return length; }
    bool isTimeBased() const override { return false; }
    double durationSeconds() const override { return 0; }
    EngineNode* node() override { return nullptr; }
    // A timeline hands out SequencedEvent pointers; through this a reader gets from one to the
    // point's value and curve without a cast.
    const SequencedAutomationPoint* asAutomationPoint() const override { return this; }
    double automationValue() const override { return value; }
    double automationCurve() const override { return curve; }

    double startBeat;
    double value;
    double curve;
    double length;
};

class TestLoop final : public LoopSource
{
public:
    TestLoop(double start, double length) : start(start), length(length) {}
    bool loopEnabled() const override { return enabled; }
    double loopStart() const override { return start; }
    double loopLength() const override { return length; }

    bool enabled = true;
    double start;
    double length;
};

// A clip's automation timeline: its points' timeline, its loop (none when null) and play start.
class TestClipAutomation final : public TargetNode, public ClipAutomationSource
{
public:
    SequencedTimeline* automationTimeline() override { return &points; }
    const LoopSource* cueMarkers() override { return loop; }
    double playStart() const override { return start; }

    TestTimeline points;
    const LoopSource* loop = nullptr;
    double start = 0;
};

class TestSlot final : public TargetNode, public LauncherSlot
{
public:
    SequencedClip* clip() override { return held; }
    EngineNode* node() override { return this; }

    SequencedClip* held = nullptr;
};

// A track node over a list of launcher slots. "Random" lookups answer deterministically: the first
// non-empty slot (other than the current clip's, for the "other" lookup). Notices are kept in
// room reserved up front.
class TestTrackHost final : public TrackSequencerHost
{
public:
    enum NoticeKind { launched, slotRecord, returnToArrangement };
    struct Notice
    {
        NoticeKind kind;
        // Holds the address of the SequencedClip or LauncherSlot part. Both are second bases of
        // their fixtures, so that address can differ from the fixture's own: convert &clip to
        // SequencedClip* before comparing.
        const void* subject;
    };

    // Up to 4096 notices are recorded without an allocation inside a slice, as the host interface
    // asks; clearing the list keeps the room.
    TestTrackHost() { notices.reserve(4096); }

    void queueLaunchedOnEngine(SequencedClip* clip) override { notices.push_back({launched, clip}); }
    void queueSlotRecordOnEngine(LauncherSlot* slot) override { notices.push_back({slotRecord, slot}); }
    void queueReturnToArrangementOnEngine() override { notices.push_back({returnToArrangement, nullptr}); }

    // Looks at the neighbouring slot alone and skips nothing: with slots A, empty, B the next clip
    // of A is null. A null or unlisted clip has index -1, so its next clip is that of slot 0.
    SequencedClip* nextLauncherClip(SequencedClip* current) override { return clipAt(indexOf(current) + 1); }
    SequencedClip* previousLauncherClip(SequencedClip* current) override
    {
        const std::int32_t i = indexOf(current);
        return i > 0 ? clipAt(i - 1) : nullptr;
    }
    SequencedClip* randomLauncherClip(SequencedClip*) override { return firstLauncherClip(); }
    SequencedClip* randomOtherLauncherClip(SequencedClip* current) override
    {
        for (TestSlot* slot : slots)
            if (slot->held && slot->held != current)
                return slot->held;
        return nullptr;
    }
    SequencedClip* nextLauncherClipWrapping(SequencedClip* current) override
    {
        const std::int32_t count = static_cast<std::int32_t>(slots.size());
        const std::int32_t from = indexOf(current);
        // The current slot is tried last, so a lone clip follows itself. With slots A, empty, B
        // the clip after A is B, and after B it is A. From index -1 the search starts at slot 0,
        // and without slots the loop does not run, so there is no modulo by zero.
        for (std::int32_t step = 1; step <= count; ++step)
            if (SequencedClip* clip = clipAt((from + step) % count))
                return clip;
        return nullptr;
    }
    SequencedClip* firstLauncherClip() override
    {
        for (TestSlot* slot : slots)
            if (slot->held)
                return slot->held;
        return nullptr;
    }
    SequencedClip* lastLauncherClip() override
    {
        for (auto it = slots.rbegin(); it != slots.rend(); ++it)
            if ((*it)->held)
                return (*it)->held;
        return nullptr;
    }
    LauncherSlot* emptySlotAfter(LauncherSlot* slot) override
    {
        // Written as i + 1 < size() so that an empty list does not underflow. The last slot has no
        // successor and gives null, as does a slot whose direct neighbour holds a clip.
        for (std::size_t i = 0; i + 1 < slots.size(); ++i)
            if (slots[i] == slot)
                return slots[i + 1]->held ? nullptr : slots[i + 1];
        return nullptr;
    }
    std::int32_t documentLaunchQuantization() override { return documentQuantization; }
    std::int32_t postRecordingAction() override { return postAction; }
    double postRecordingActionTime() override { return postActionTime; }

    std::int32_t indexOf(const SequencedClip* clip) const
    {
        // The test of clip keeps a null clip from matching an empty slot, whose held pointer is
        // null too. A clip held by two slots is found in the first.
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (clip && slots[i]->held == clip)
                return static_cast<std::int32_t>(i);
        return -1;
    }
    SequencedClip* clipAt(std::int32_t index) const
    {
        return index >= 0 && index < static_cast<std::int32_t>(slots.size()) ? slots[index]->held : nullptr;
    }

    std::vector<TestSlot*> slots;
    std::vector<Notice> notices;
    std::int32_t documentQuantization = 5;
    // Together with the time of 0 this arms no follow action after a recording starts; a test
    // needs an action from 1 to 6 and a time above 0 to get one.
    std::int32_t postAction = 0;
    double postActionTime = 0;
};

// A transport at a constant tempo in 4/4 with sixteenth ticks. Each call of `slice` fills the
// context for the next `frames` frames from the song position and advances it; start, stop and
// jumpTo take effect in the next slice. The tables are sized for slices of up to maxFrames.
class TestTransport
{
public:
    // slice does not check its argument against this: frames must be 1 to 4096, since it divides
    // by frames and writes frames + 1 entries into each beat table.
    static constexpr std::int32_t maxFrames = 4096;

    explicit TestTransport(double sampleRate = 48000, double tempo = 120) : rate(sampleRate), tempo(tempo)
    {
        beats.resize(maxFrames + 1);
        continuous.resize(maxFrames + 1);
        ticks.reserve(maxFrames);
    }

    void start() { startNext = true; }
    void stop() { stopNext = true; }
    // The song position moves at once, but the jump is reported by the next slice, at its frame 0.
    void jumpTo(double beat)
    {
        song = beat;
        jumpNext = true;
    }

    // Frames of one beat.
    double framesPerBeat() const { return rate * 60 / tempo; }

    // Returns the transport's own context, which the next call overwrites; finish with one slice
    // before asking for another.
    const BlockContext& slice(std::int32_t frames)
    {
        BlockContext& c = context;
        // Starts from the defaults, so nothing carries over from the slice before and fields not
        // set below, such as recordStartFrame, keep their default values.
        c = BlockContext{};
        if (startNext)
            playing = true;
        c.started = startNext;
        // Worked out before playing is cleared, so a stop asked for while already stopped goes
        // unreported. A start and a stop asked for together set both flags and leave isPlaying
        // false.
        c.stopped = stopNext && playing;
        if (stopNext)
            playing = false;
        c.jumped = jumpNext;
        c.jumpFrame = 0;
        startNext = stopNext = jumpNext = false;

        c.frames = frames;
        c.sampleRate = rate;
        c.rateReciprocal = 1 / rate;
        c.framesReciprocal = 1.0f / float(frames);
        c.tempo = tempo;
        c.secondsPerBeat = 60 / tempo;
        c.isPlaying = playing;
        c.isRecording = recording;
        c.preRollRunning = preRoll;
        c.meterUpdate = true;
        c.resyncRequested = resync;
        c.loopEnabled = loopEnabled;
        c.loopStart = loopStart;
        c.loopEnd = loopEnd;
        c.sampleCounter = sampleCounter;
        // Counts the frames run through so far, stopped slices included, so a jump changes
        // beatPosition but not this.
        c.samplePosition = sampleCounter;
        c.beatPosition = song;
        // At 48000 Hz and tempo 120 this is 1/24000 beat, so 480 frames advance the song by 0.02
        // beats. While stopped it is 0, which makes both tables flat and keeps the song in place.
        const double perFrame = playing ? tempo / 60 / rate : 0.0;
        c.beatsPerSample = perFrame;
        // Runs up to and including frames: the extra entry is the position at the end of the
        // slice, from which beatsInSlice is read below.
        for (std::int32_t i = 0; i <= frames; ++i) {
            beats[i] = song + perFrame * i;
            continuous[i] = perFrame * i;
        }
        // The tables keep the size given in the constructor, so these pointers hold as long as the
        // transport does. A copied transport's context points at the original's tables until its
        // own next slice.
        c.beatTable = beats.data();
        c.continuousBeatTable = continuous.data();
        c.beatsInSlice = continuous[frames];

        ticks.clear();
        if (playing) {
            const double unit = 4.0 / c.tickRate;
            // The small allowance keeps a boundary whose position has drifted up by rounding. With
            // a unit of 0.25 and the song at 0.99, 3.96 rounds up to k = 4, the tick at beat 1.
            const auto first = static_cast<std::int64_t>(std::ceil(song / unit - 1e-9));
            // The end is exclusive: a boundary on the slice's last position belongs to the next
            // slice, so it is not emitted twice.
            for (std::int64_t k = first; k * unit < song + c.beatsInSlice - 1e-12; ++k)
                ticks.push_back(tickAt(k, unit, perFrame, frames));
        }
        c.tickRecords = ticks.data();
        c.tickRecordCount = static_cast<std::int32_t>(ticks.size());

        // Advanced after the ticks are made, because tickAt measures frames from the song position
        // at the start of the slice.
        song += c.beatsInSlice;
        sampleCounter += frames;
        return c;
    }

    double rate;
    double tempo;
    double song = 0;
    bool playing = false;
    bool recording = false;
    bool preRoll = false;
    bool resync = false;
    // The arrangement loop as the context reports it (jumps are the test's: jumpTo).
    bool loopEnabled = false;
    double loopStart = 0;
    double loopEnd = 0;
    std::int64_t sampleCounter = 0;
    BlockContext context;

private:
    TickRecord tickAt(std::int64_t k, double unit, double perFrame, std::int32_t frames) const
    {
        const double boundary = k * unit;
        // Picks the first frame at or after the boundary: from 0.99 to beat 1 at 1/24000 beat per
        // frame gives frame 240. The allowance keeps rounding from making it 241, and the clamp
        // keeps the frame inside the slice. perFrame is not 0 here, as ticks are made just while
        // playing.
        const auto frame = std::clamp(
            static_cast<std::int32_t>(std::ceil((boundary - song) / perFrame - 1e-9)), 0, frames - 1);
        const std::int64_t perBar = 16;
        // Rounds down for negative positions too, where plain division would round towards zero: k
        // = -1 gives bar -1 and inBar 15, hence beat 3, tick 3. k = 21 gives bar 1, beat 1, tick
        // 1.
        const std::int64_t bar = k >= 0 ? k / perBar : -((-k + perBar - 1) / perBar);
        const std::int64_t inBar = k - bar * perBar;
        // Event times count 1/256 of a frame; readers get the frame back with a shift by 8.
        return {frame * 256,
                boundary,
                static_cast<std::int32_t>(bar),
                static_cast<std::int16_t>(inBar / 4),
                static_cast<std::int16_t>(inBar % 4),
                0.0f};
    }

    std::vector<double> beats;
    std::vector<double> continuous;
    std::vector<TickRecord> ticks;
    bool startNext = false;
    bool stopNext = false;
    bool jumpNext = false;
};

// A clip event as the tests compare it: its kind, the song position of its frame and its position,
// both to 1/1024 beat (a beat that falls on a frame's start may count in the frame before), its
// target and arrangement mark.
struct PlayedCommand
{
    // For example 1/3 becomes 341/1024. Expected values that are not multiples of 1/1024 have to
    // pass through here as well, or they will not match.
    static double onGrid(double beats) { return std::round(beats * 1024) / 1024; }
    static PlayedCommand of(const ClipEvent& e, const BlockContext& context)
    {
        // The shift drops the fraction of a frame, so the song position is that of the frame in
        // which the event lies.
        return {e.kind, onGrid(context.beatAtFrame(e.time >> 8)), e.target, onGrid(e.position),
                e.arrangement};
    }

    std::int32_t kind;
    double song;
    const EngineNode* target;
    double position;
    bool arrangement;
    // Compares the doubles exactly, which works because of() has already rounded both positions.
    friend bool operator==(const PlayedCommand&, const PlayedCommand&) = default;
    friend void PrintTo(const PlayedCommand& p, std::ostream* out)
    {
        *out << "kind " << p.kind << " at " << p.song << " of " << p.target << " +" << p.position
             << (p.arrangement ? " arrangement" : "");
    }
};

// One track's sequencers as the track node connects them: track sequencer, lane sequencer, clip
// sequencer, over an arrangement timeline, in arrangement mode.
struct TrackChain
{
    TrackChain()
    {
        // The members refer to each other by address, so a copied chain would go on using the
        // original's host and timeline.
        track.setHost(&host);
        lane.connectInport(0, track.getOutport(0));
        lane.setLaneTimeline(&arrangement);
        clips.connectInport(0, lane.getOutport(0));
        clips.setArrangementTimeline(&arrangement);
        // Also requests a resync, so if the first slice is playing and no launch is queued, the
        // arrangement starts there.
        track.synchronise(TrackSequencerProcessor::arrangementMode, nullptr, false);
    }
    void process(const BlockContext& context)
    {
        // The order follows the connections: each sequencer reads what the one before wrote for
        // this same slice, and another order would hand it the previous slice's events.
        track.process(context);
        lane.process(context);
        clips.process(context);
    }
    const EventBuffer<ClipEvent>& output()
    {
        // Call after process. The cast relies on outport 0 of the clip sequencer carrying clip
        // events.
        return *static_cast<const EventBuffer<ClipEvent>*>(resolvedEventBuffer(clips.getOutport(0)));
    }

    // Declared before the sequencers and therefore destroyed after them, so the host and timeline
    // they point to outlive them.
    TestTrackHost host;
    TestTimeline arrangement;
    TrackSequencerProcessor track;
    TrackLaneSequencerProcessor lane;
    ClipSequencerProcessor clips;
};

} // namespace engine::testsupport

namespace engine {

// Automation events compared whole and printed, for the tests.
inline bool operator==(const InterpolatedAutomationEvent<double>& a,
                       const InterpolatedAutomationEvent<double>& b)
{
    // Exact on each field, without a tolerance: values reached by different arithmetic may differ
    // in the last bit and compare unequal.
    return a.time == b.time && a.startValue == b.startValue && a.automationActive == b.automationActive &&
           a.endValue == b.endValue && a.phase == b.phase && a.phasePerBeat == b.phasePerBeat &&
           a.curve == b.curve;
}
// Defined in engine beside the event types so that argument-dependent lookup finds it from inside
// gtest; the same holds for the printers below.
template <typename T> bool operator==(const AutomationEvent<T>& a, const AutomationEvent<T>& b)
{
    return a.time == b.time && a.value == b.value && a.automationActive == b.automationActive;
}
inline void PrintTo(const InterpolatedAutomationEvent<double>& e, std::ostream* out)
{
    *out << "{" << e.time << ", " << e.startValue << (e.automationActive ? " on" : " off") << " -> "
         << e.endValue << " phase " << e.phase << " +" << e.phasePerBeat << " curve " << e.curve << "}";
}
inline bool operator==(const ClipEvent& a, const ClipEvent& b)
{
    // Stricter than PlayedCommand: the raw time, down to 1/256 frame, and the unrounded position
    // have to agree.
    return a.time == b.time && a.position == b.position && a.target == b.target && a.kind == b.kind &&
           a.arrangement == b.arrangement;
}
inline void PrintTo(const ClipEvent& e, std::ostream* out)
{
    *out << "{kind " << e.kind << " at " << e.time << " +" << e.position << " of " << e.target
         << (e.arrangement ? " arrangement" : "") << "}";
}
template <typename T> void PrintTo(const AutomationEvent<T>& e, std::ostream* out)
{
    *out << "{" << e.time << ", " << e.value << (e.automationActive ? " on" : " off") << "}";
}

} // namespace engine
