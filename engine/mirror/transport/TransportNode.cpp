/*
 * Keeps the song position and derives each slice's timing from it. Messages change the state
 * between slices; advancePosition then walks the slice frame by frame, applying jumps, loop, punch
 * and pre-roll and filling the beat tables, tick records and histories. fillBlockTiming hands the
 * result to a block context and ends the one-slice flags, so it has to follow advancePosition.
 * finishBlock comes last: it runs the tempo and crossfade atoms, passes on the position and
 * advances the time in seconds. MIDI requests and shown positions wait in rings until the
 * processing delay has passed.
 */
#include "engine/mirror/transport/TransportNode.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/runtime/MeterMemory.h"
#include "engine/core/runtime/devices/MidiRealtimeRequests.h"
#include "engine/core/sequencing/SequencedTimeline.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/messages/kavel_core/TimeSignatureValueLine.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"
#include "engine/mirror/transport/GrooveNode.h"
#include "signal/vecmath/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kvl::mirror {

namespace {

constexpr double clockInterval = 1.0 / 24.0; // beats between two MIDI clocks

// Whether the launch quantization lets a queued jump happen at tick n of the distance to the target
// (t ticks per quarter note, m per time-signature beat).
bool jumpAllowed(std::int32_t quantization, std::int64_t n, std::int64_t m, std::int64_t numerator) noexcept
{
    // With 4 ticks per beat and 4 beats per bar, n = 16 is beat 4, the start of bar 1: a one-bar
    // quantization accepts it, a two-bar one waits for a multiple of 32.
    const std::int64_t beat = n / m;
    const std::int64_t bar = beat / numerator;
    const std::int64_t beatInBar = beat % numerator;
    // The tick in the beat from n moved up by whole multiples of numerator × 256 ticks.
    std::int64_t positive = n;
    if (positive < 0) {
        // n is negative when the target lies behind the position, and the C++ remainder would then
        // be negative too. With a numerator of 4, n = -5 is raised by 1024 to 1019, which is tick
        // 3 of a 4-tick beat.
        const std::int64_t step = numerator * 256;
        positive += ((-positive + step - 1) / step) * step;
    }
    const std::int64_t tickInBeat = positive % m;
    switch (quantization) {
    case 2:
    case 3:
    case 4:
    case 5: {
        const std::int64_t bars = quantization == 2 ? 8 : quantization == 3 ? 4 : quantization == 4 ? 2 : 1;
        return bar % bars == 0 && beatInBar == 0 && tickInBeat == 0;
    }
    case 6:
        return beatInBar % 2 == 0 && tickInBeat == 0;
    case 7:
        return tickInBeat == 0;
    case 8:
        return tickInBeat % 2 == 0;
    default:
        // Other values set no grid of their own, but the caller only asks when a tick boundary has
        // been crossed.
        return true;
    }
}

// An event time seen from the next slice. Times only fall while a delay longer than the slices
// holds an event back; they stop at a floor far below any delay instead of wrapping around.
std::int32_t laterTime(std::int32_t time, std::int32_t frames) noexcept
{
    constexpr std::int32_t floor = INT32_MIN / 2;
    // Comparing the distance to the floor first means the subtraction only runs when its result
    // stays above the floor. An event at frame 200 seen after a 256-frame slice is at frame -56.
    return time - floor > frames * 256 ? time - frames * 256 : floor;
}

} // namespace

// A node created while playing reports a start in its first slice. Record without playing only
// becomes pending, for startPlayback to take up. Numerator, denominator and tick rate are raised
// to at least 1 because the tick grid divides by them. The tables are filled with the start
// position so that they hold valid beats before the first slice.
TransportNode::TransportNode(core::EngineObject* object, GrooveNode* groove, double tempo,
                             const TransportSettings& settings, double sampleRate)
    : ComponentNode(object), playbackStart_(settings.playbackStartTime),
      playbackStartSeconds_(settings.playbackStartTimeInSeconds), position_(settings.playbackStartTime),
      continuous_(settings.playbackStartTime), timeSeconds_(settings.playbackStartTimeInSeconds),
      loopStartSeconds_(settings.loopStartTimeInSeconds), queued_(settings.queuedArrangerLaunchPosition),
      published_(settings.playbackStartTime), playing_(settings.isPlaying),
      recording_(settings.isPlaying && settings.record), overdub_(settings.overdubWhenRecording),
      overdubLauncher_(settings.overdubPlayingLauncherClips),
      recordPending_(!settings.isPlaying && settings.record), started_(settings.isPlaying),
      punchIn_(settings.punchIn), punchOut_(settings.punchOut),
      writeArranger_(settings.writeArrangerAutomation), writeLauncher_(settings.writeClipLauncherAutomation),
      preRollBars_(settings.preRollBars), automationWriteMode_(settings.automationWriteMode),
      numerator_(std::max(1, settings.numerator)), denominator_(std::max(1, settings.denominator)),
      tickRate_(std::max(1, settings.tickRate)), tempo_(tempo), groove_(groove)
{
    std::fill(std::begin(grooveOffsets_), std::end(grooveOffsets_), 0.0f);
    std::fill(std::begin(beatTable_), std::end(beatTable_), position_);
    std::fill(std::begin(continuousBeatTable_), std::end(continuousBeatTable_), position_);
    std::fill(std::begin(beatsPerFrameTable_), std::end(beatsPerFrameTable_), 0.0);
    setHistoryRate(sampleRate);
    if (groove_)
        groove_->attach(this);
}

TransportNode::~TransportNode() = default;

// The pointers are borrowed, not owned. Without an engine, start and stop act directly on this
// node; without a MIDI target, due requests are dropped.
void TransportNode::connectEngine(engine::Engine* engine, EngineCommandQueue* queue,
                                  engine::MidiRealtimeRequests* midi) noexcept
{
    engine_ = engine;
    queue_ = queue;
    midiRequests_ = midi;
}

// Takes ownership of the node; null releases the one held. A node already held is attached and
// prepared again.
void TransportNode::adoptAtomNode(std::unique_ptr<ComponentNode>& held, ComponentNode* node)
{
    // Resetting a unique_ptr to the pointer it already holds would delete the node and leave it
    // dangling.
    if (held.get() != node)
        held.reset(node);
    if (node) {
        node->attach(this);
        node->prepare();
    }
}

void TransportNode::adoptSharedMemoryHelper(EngineSharedMemoryHelperNode* helper)
{
    if (sharedMemory_.get() != helper)
        sharedMemory_.reset(helper);
}

void TransportNode::setHistoryRate(double sampleRate)
{
    // Two seconds of frames, 96000 at 48 kHz, kept between 1 and 1536000.
    const auto size = static_cast<std::int32_t>(std::clamp(2.0 * sampleRate, 1.0, 2.0 * 768000));
    // An unchanged size keeps the recorded history instead of wiping it.
    if (beatHistoryData_ && beatHistory_.size == size)
        return;
    beatHistoryData_ = std::make_unique<double[]>(std::size_t(size));
    flagHistoryData_ = std::make_unique<std::uint8_t[]>(std::size_t(size));
    std::fill_n(beatHistoryData_.get(), size, position_);
    std::fill_n(flagHistoryData_.get(), size, std::uint8_t(playing_ ? 1 : 0));
    // Position -1 makes the next push start at index 0.
    beatHistory_ = {-1, size, beatHistoryData_.get()};
    flagHistory_ = {-1, size, flagHistoryData_.get()};
}

void TransportNode::announceStarting() noexcept
{
    if (!preview_)
        postAction([](auto& queue, auto* target) { core::line::transport::postStarting(queue, target); });
}

// Requests carry time 0, the start of the slice, whichever frame they arise in. As the ring treats
// equal indices as empty, one slot stays unused.
void TransportNode::pushMidi(std::int32_t code) noexcept
{
    constexpr std::int32_t mask = midiRingSize - 1;
    if (((midiWrite_ + 1) & mask) == midiRead_) {
        midiRead_ = (midiRead_ + 1) & mask; // full: the oldest request goes
        ++droppedMidi_;
    }
    midi_[midiWrite_] = {0, code};
    midiWrite_ = (midiWrite_ + 1) & mask;
}

// Sends the start together with the first clock and restarts the phase. Nothing happens in an
// offline render, before beat 0 or when the clock already runs, so it can be called for every
// frame.
void TransportNode::startClockIfDue() noexcept
{
    if (renderMode_ || position_ < 0 || clockRunning_)
        return;
    pushMidi(midiStart);
    pushMidi(midiClock);
    clockPhase_ = 0;
    clockRunning_ = true;
}

void TransportNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    // The time signature line is only tried when the transport line did not take the message.
    if (!core::line::transport::dispatchMessage(*this, messageId, arguments))
        core::line::time_signature_value::dispatchMessage(*this, messageId, arguments);
}

void TransportNode::onRecord(bool on)
{
    // While stopped, the wish is only remembered; startPlayback or the end of the pre-roll turns
    // it into recording.
    if (!playing_) {
        recordPending_ = on;
        return;
    }
    if (on != recording_) {
        recording_ = on;
        (on ? recordStartFrame_ : recordStopFrame_) = 0;
        // Switching recording by hand ends a running pre-roll at once, since its target would
        // otherwise still be waited for.
        preRollTarget_ = -1;
    }
}

// A time signature field of 0 or less would divide by zero: it is not taken.
void TransportNode::onNumerator(std::int32_t value)
{
    if (value > 0)
        numerator_ = value;
}

void TransportNode::onDenominator(std::int32_t value)
{
    if (value > 0)
        denominator_ = value;
}

void TransportNode::onTickRate(std::int32_t value)
{
    if (value > 0)
        tickRate_ = value;
}

void TransportNode::onPlaybackStartTime(double beats)
{
    if (isStartTime(beats))
        setPlaybackStart(beats);
}

void TransportNode::onPlaybackStartTimeInSeconds(double seconds)
{
    if (isStartTime(seconds))
        playbackStartSeconds_ = seconds;
}

void TransportNode::onStopRequest()
{
    // With a device present the request goes to the device together with this node; otherwise the
    // node stops itself here.
    if (engine::IoDevice* device = engine_ ? engine_->device() : nullptr)
        device->stopTransport(*this);
    else
        stopPlaybackAndReport();
}

void TransportNode::onReadyToStart()
{
    if (engine::IoDevice* device = engine_ ? engine_->device() : nullptr)
        device->startTransport(*this);
    else
        startPlaybackAndReport();
}

void TransportNode::onPlaying(bool on)
{
    // Only a preview node obeys this message directly; others start and stop through the two
    // request messages.
    if (!preview_)
        return;
    if (on)
        startPlaybackAndReport();
    else
        stopPlaybackAndReport();
}

void TransportNode::onRenderMode(bool on)
{
    renderMode_ = on;
    // Stays set until fillBlockTiming has handled the next slice.
    resync_ = true;
}

void TransportNode::onLoopMarkers(EngineObjectNode* markers)
{
    // Null, or a node that is no loop source, leaves no region, which the users of loopRegion_
    // check for.
    loopRegion_ = dynamic_cast<const engine::LoopSource*>(markers);
}

// During playback only the start for the next run changes. When stopped, the position moves along
// and the next slice reports a jump at frame 0.
void TransportNode::setPlaybackStart(double beats) noexcept
{
    playbackStart_ = beats;
    if (!playing_) {
        position_ = beats;
        jumped_ = true;
        jumpFrame_ = 0;
        publish();
    }
}

// Beats per minute at a frame: a fixed 120 for a preview, else the tempo atom's buffer, else the
// last plain tempo. A constant buffer is read at index 0 only.
double TransportNode::tempoAt(std::int32_t frame) const noexcept
{
    if (preview_)
        return 120.0;
    if (tempoNode_) {
        if (const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(tempoNode_->getOutport(0)))
            return buffer->data()[buffer->isConstant() ? 0 : frame * buffer->stride];
    }
    return tempo_;
}

void TransportNode::advancePosition(const engine::BlockContext& context)
{
    // The clamp bounds the loops that write the per-frame tables.
    frames_ = std::clamp(context.frames, 0, maxSliceFrames);
    tickCount_ = 0;
    jumpFrom_ = 0;
    jumpTo_ = 0;
    // The continuous beat restarts from the real position in each slice and then runs straight on
    // through a jump or loop wrap within it.
    continuous_ = position_;
    // The tempo atom runs after the graph; the very first slice computes it here, so that it
    // plays at the atom's tempo from its first frame.
    if (firstSlice_ && tempoNode_ && !tempoNode_->processFunction().isNone())
        tempoNode_->processFunction()(context);
    sliceTempo_ = tempoAt(0);

    // When stopped, the tables are refilled only in the first slice or the one that reports the
    // stop; after that they keep their values.
    if (playing_) {
        advancePlaying(context);
    } else if (stopped_ || firstSlice_) {
        const double beat = engine::BlockContext::roundBeat(position_);
        std::fill(std::begin(beatTable_), std::end(beatTable_), beat);
        std::fill(std::begin(continuousBeatTable_), std::end(continuousBeatTable_), beat);
        std::fill(std::begin(beatsPerFrameTable_), std::end(beatsPerFrameTable_), 0.0);
        beatsInSlice_ = 0;
    }
    // Has to run before fillBlockTiming, which clears the start and stop flags that go into the
    // history.
    pushHistory(frames_);
    publish();
}

void TransportNode::advancePlaying(const engine::BlockContext& context)
{
    const double rate = context.sampleRate > 0 ? context.sampleRate : 1.0;
    // Tick rate 16 in 4/4 gives m = 4 and t = 4; with denominator 8 it gives m = 2 and again t =
    // 4. A tick rate below the denominator still gets one tick per beat.
    const std::int64_t m = std::max(1, tickRate_ / denominator_); // ticks per time-signature beat
    const double t = double(denominator_) * double(m) / 4.0;      // ticks per quarter-note beat
    const double u = 1.0 / t;
    const std::int64_t numerator = numerator_;

    const GrooveValues groove = groove_ ? groove_->values() : GrooveValues{};
    const double accentFactor = GrooveNode::accentRateFactor(groove.accentRate);
    // Kept to find out after the loop whether the slice changed them, so that a change is posted
    // once.
    const bool recordingAtStart = recording_;
    const bool writeArrangerAtStart = writeArranger_;
    beatsInSlice_ = 0;
    // The loop region does not change within a slice.
    const double loopStart = loopRegion_ ? loopRegion_->loopStart() : 0.0;
    const double loopEnd =
        loopRegion_ ? engine::BlockContext::roundBeat(loopStart + loopRegion_->loopLength()) : 0.0;
    const bool loopEnabled = loopRegion_ && loopRegion_->loopEnabled();

    for (std::int32_t i = 0; i < frames_; ++i) {
        // The beats this frame covers: 120 BPM at 48000 Hz gives 1/24000. K is where the frame
        // ends unless a jump below moves it.
        const double J = tempoAt(i) / (60.0 * rate);
        double K = position_ + J;

        // Distances are counted back from the target, so the launch grid is aligned to it and not
        // to beat 0. With t = 4, a target at 16 and a position just past 12, the distance falls
        // below 16 ticks: a = 15, b = 16, and b is tested. A negative queued_ means no jump is
        // waiting.
        if (queued_ >= 0 && !renderMode_) {
            const double d = queued_ - position_;
            const double a = std::floor(d * t);
            const double b = std::floor((d + J) * t);
            if (a != b && jumpAllowed(launchQuantization_, static_cast<std::int64_t>(b), m, numerator)) {
                jumpFrom_ = position_;
                jumpTo_ = queued_;
                position_ = queued_;
                jumped_ = true;
                jumpFrame_ = i;
                queued_ = -1;
                K = position_ + J;
                postAction([](auto& queue, auto* target) {
                    core::line::transport::postJumpedToQueuedPosition(queue, target);
                });
                // Playing on from the new place must not continue a recording or overwrite
                // arranger automation, so both end at the jump.
                if (recording_) {
                    recording_ = false;
                    recordStopFrame_ = i;
                }
                writeArranger_ = false;
            }
        }

        // The pre-roll ends in the frame whose end passes the target. A pending recording starts
        // in that very frame, not at the slice's start. -1 means no pre-roll.
        if (preRollTarget_ != -1 && preRollTarget_ < K && !recording_) {
            preRollTarget_ = -1;
            if (recordPending_) {
                recording_ = true;
                recordStartFrame_ = i;
                recordPending_ = false;
            }
        }

        // jumped_ lasts until fillBlockTiming, so after a jump the loop and punch tests rest for
        // the remainder of the slice and at most one wrap happens in it.
        if (loopRegion_ && !jumped_) {
            // Only crossing the end wraps: a position already beyond it plays on. The slice that
            // starts playback and a running pre-roll do not wrap either.
            if (loopEnabled && !renderMode_ && K > loopEnd && position_ <= loopEnd && !started_ &&
                preRollTarget_ == -1) {
                jumped_ = true;
                looped_ = true;
                jumpFrame_ = i;
                jumpFrom_ = loopEnd;
                jumpTo_ = loopStart;
                // The frame lands exactly on the loop start; the fraction by which it would have
                // passed the end is dropped.
                position_ = loopStart;
                K = loopStart + J;
                // The wrap sets jumped_, which skips the crossing test below, so punch-in at the
                // loop start is handled here.
                if (punchIn_ && !recording_) {
                    recording_ = true;
                    recordStartFrame_ = i;
                }
            }
            if (!jumped_) {
                // The loop region is also the punch range, even with looping off. The test is
                // half-open, position_ <= edge < K, so with a positive step neighbouring frames
                // cannot both claim an edge.
                if (punchIn_ && !recording_ && position_ <= loopStart && loopStart < K) {
                    recording_ = true;
                    recordStartFrame_ = i;
                }
                if (punchOut_ && recording_ && position_ <= loopEnd && loopEnd < K) {
                    recording_ = false;
                    recordStopFrame_ = i;
                }
            }
        }

        // The tables hold the beat at the start of each frame, so they are written after the jumps
        // and before the position moves on.
        beatTable_[i] = engine::BlockContext::roundBeat(position_);
        continuousBeatTable_[i] = engine::BlockContext::roundBeat(continuous_);
        beatsPerFrameTable_[i] = J;
        beatsInSlice_ += J;

        // No clocks are sent before beat 0, so a pre-roll reaching below it starts the clock on
        // arrival. At 120 BPM and 48000 Hz a clock falls due about every 1000 frames.
        if (!renderMode_ && position_ >= 0) {
            startClockIfDue();
            clockPhase_ += J;
            while (clockPhase_ > clockInterval) {
                clockPhase_ -= clockInterval;
                pushMidi(midiClock);
            }
        }
        position_ = K;
        continuous_ += J;
    }

    // The tick at the end of each frame, on the time signature's grid.
    for (std::int32_t i = 0; i < frames_; ++i)
        ticks_[i] = static_cast<std::int64_t>(std::floor(t * (beatTable_[i] + beatsPerFrameTable_[i])));

    // The accent is a cosine over the beat: at phase 0 and a factor of 1, whole beats get the full
    // amount and the halves between them its negative.
    if (groove.enabled && groove.accentAmount != 0) {
        for (std::int32_t i = 0; i < frames_; ++i)
            scratch_[i] = 2.0 * std::numbers::pi * (beatTable_[i] * accentFactor + groove.accentPhase);
        simdCos64(scratch_, scratch_, frames_);
        for (std::int32_t i = 0; i < frames_; ++i)
            grooveOffsets_[i] = static_cast<float>(groove.accentAmount * scratch_[i]);
    } else {
        // Cleared because the table would otherwise keep the offsets of an earlier slice.
        std::fill_n(grooveOffsets_, frames_, 0.0f);
    }

    for (std::int32_t i = 0; i < frames_; ++i) {
        const std::int64_t tick = ticks_[i];
        const double beat = double(tick) * u;
        // A record is made only in the frame that contains the tick's own beat, and once per tick.
        // With t = 4, a frame from just below beat 1 to just above it yields tick 4 at beat 1.0;
        // later frames still compute tick 4 but start after that beat. Landing in the middle of a
        // tick after a jump therefore records nothing.
        if (tick == lastTick_ || beat < beatTable_[i] || beat > beatTable_[i] + beatsPerFrameTable_[i])
            continue;
        const std::int64_t beatIndex = tick / m;
        // Time is in 1/256 frames. For tick 4 with m = 4 in 4/4 the record says bar 0, beat 1,
        // tick 0.
        tickRecords_[tickCount_++] = {i * 256,
                                      beat,
                                      static_cast<std::int32_t>(beatIndex / numerator),
                                      static_cast<std::int16_t>(beatIndex % numerator),
                                      static_cast<std::int16_t>(tick % m),
                                      grooveOffsets_[i]};
        lastTick_ = tick;
    }

    // One entry past the last frame holds the beat at the slice's end, so the table needs room for
    // frames_ + 1 values.
    continuousBeatTable_[frames_] = engine::BlockContext::roundBeat(continuous_);
    // Compared with the state before the loop: off and on again within one slice posts nothing.
    if (recording_ != recordingAtStart)
        postAction([on = recording_](auto& queue, auto* target) {
            core::line::transport::postRecord(queue, target, on);
        });
    if (writeArranger_ != writeArrangerAtStart)
        postAction([on = writeArranger_](auto& queue, auto* target) {
            core::line::transport::postWriteArrangerAutomation(queue, target, on);
        });
}

void TransportNode::pushHistory(std::int32_t frames) noexcept
{
    if (beatHistory_.size <= 0)
        return;
    // The slice's frames in runs up to the ring's end; only the first frame carries start and stop.
    const std::int32_t size = beatHistory_.size;
    const std::uint8_t playing = playing_ ? 1 : 0;
    std::int32_t next = beatHistory_.position + 1 < size ? beatHistory_.position + 1 : 0;
    std::int32_t last = beatHistory_.position;
    // With a size of 96000 and the last entry at 95900, 256 frames are written as 99 up to the end
    // and 157 from index 0, leaving the position at 156.
    for (std::int32_t i = 0; i < frames;) {
        const std::int32_t run = std::min(frames - i, size - next);
        std::memcpy(&beatHistoryData_[std::size_t(next)], &beatTable_[i], std::size_t(run) * sizeof(double));
        std::memset(&flagHistoryData_[std::size_t(next)], playing, std::size_t(run));
        // Bit 0 is playing, bit 1 started, bit 2 stopped.
        if (i == 0)
            flagHistoryData_[std::size_t(next)] |= std::uint8_t((started_ ? 2 : 0) | (stopped_ ? 4 : 0));
        i += run;
        last = next + run - 1;
        next = next + run < size ? next + run : 0;
    }
    beatHistory_.position = last;
    flagHistory_.position = last;
}

// Copies the source context, then overwrites its timing with this node's state. The one-slice
// flags and frame marks are cleared afterwards, so a second call in the same slice would not see
// them. It also drains the due MIDI requests; with emit false they are discarded, not kept.
void TransportNode::fillBlockTiming(engine::BlockContext& target, const engine::BlockContext& source,
                                    std::int32_t processingDelay, bool emit)
{
    target.copyFrom(source);
    const bool preRoll = preRollTarget_ != -1;
    target.beatPosition = engine::BlockContext::roundBeat(beatTable_[0]);
    // The tables are not refilled while stopped, so a start position moved meanwhile shows only in
    // position_.
    if (!playing_)
        target.beatPosition = engine::BlockContext::roundBeat(position_);
    target.timeSeconds = timeSeconds_;
    target.tempo = sliceTempo_;
    target.secondsPerBeat = sliceTempo_ != 0 ? 60.0 / sliceTempo_ : 0.0;
    target.resyncRequested = resync_ && !stopped_;
    target.isPlaying = playing_;
    target.isRecording = recording_;
    target.overdubWhenRecording = overdub_;
    target.overdubPlayingLauncherClips = overdubLauncher_;
    // Automation is not written during the pre-roll, which plays material ahead of the actual
    // start.
    target.writeArrangerAutomation = writeArranger_ && playing_ && !preRoll;
    target.writeClipLauncherAutomation = writeLauncher_ && playing_ && !preRoll;
    target.jumped = jumped_;
    target.looped = looped_;
    target.started = started_;
    target.stopped = stopped_;
    target.preRollRunning = preRoll;
    target.beatTable = beatTable_;
    target.continuousBeatTable = continuousBeatTable_;
    target.beatsPerFrameTable = beatsPerFrameTable_;
    target.grooveOffsetTable = grooveOffsets_;
    target.beatsInSlice = beatsInSlice_;
    target.recordStartFrame = recordStartFrame_;
    target.recordStopFrame = recordStopFrame_;
    target.jumpFrame = jumpFrame_;
    target.jumpFromBeat = engine::BlockContext::roundBeat(jumpFrom_);
    target.jumpToBeat = engine::BlockContext::roundBeat(jumpTo_);
    if (loopRegion_) {
        target.loopStart = loopRegion_->loopStart();
        target.loopEnd =
            engine::BlockContext::roundBeat(loopRegion_->loopStart() + loopRegion_->loopLength());
        target.loopEnabled = loopRegion_->loopEnabled();
    }
    const GrooveValues groove = groove_ ? groove_->values() : GrooveValues{};
    target.shuffleRate = groove.enabled ? GrooveNode::shuffleRateFactor(groove.shuffleRate) : 0.0;
    target.shuffleAmount = groove.enabled ? groove.shuffleAmount : 0.0;
    target.automationWriteMode =
        automationWriteMode_ == 1 || automationWriteMode_ == 2 ? automationWriteMode_ : 0;
    target.tickRecords = tickRecords_;
    target.tickRecordCount = tickCount_;
    target.beatHistory = &beatHistory_;
    target.flagHistory = &flagHistory_;
    target.samplePosition = static_cast<std::int64_t>(source.sampleRate * timeSeconds_);
    target.beatsPerSample = source.sampleRate > 0 ? sliceTempo_ * (1.0 / source.sampleRate) / 60.0 : 0.0;
    target.processingDelay = processingDelay;
    target.crossfadeBuffer =
        crossfadeNode_ ? engine::resolvedAudioBuffer(crossfadeNode_->getOutport(0)) : nullptr;
    target.numerator = numerator_;
    target.denominator = denominator_;
    target.tickRate = tickRate_;

    // Each event is reported in one slice only; -1 means that no frame is marked.
    jumped_ = looped_ = started_ = stopped_ = false;
    resync_ = false;
    jumpFrame_ = recordStartFrame_ = recordStopFrame_ = -1;

    // The due real-time requests go to the sender; the rest keep their distance to the next slice.
    constexpr std::int32_t mask = midiRingSize - 1;
    const std::int32_t frames = source.frames;
    // A request stamped 0 with a delay of 300 misses a 256-frame slice, as 0 is not below -44. It
    // is then kept as frame -256 and leaves in the next one.
    while (midiRead_ != midiWrite_ && midi_[midiRead_].time / 256 < std::int64_t(frames) - processingDelay) {
        const MidiEvent event = midi_[midiRead_];
        midiRead_ = (midiRead_ + 1) & mask;
        if (!emit || !midiRequests_)
            continue;
        if (event.code == midiStart)
            midiRequests_->requestStart();
        else if (event.code == midiStop)
            midiRequests_->requestStop();
        else
            midiRequests_->addClock();
    }
    for (std::int32_t i = midiRead_; i != midiWrite_; i = (i + 1) & mask)
        midi_[i].time = laterTime(midi_[i].time, frames);
}

// Tells whether finishBlock will run an atom; its conditions have to match the ones there.
bool TransportNode::finishRunsAtoms() const noexcept
{
    return (tempoNode_ && !tempoNode_->processFunction().isNone()) ||
           (crossfadeNode_ && !crossfadeNode_->processFunction().isNone());
}

void TransportNode::finishBlock(const engine::BlockContext& context)
{
    // The atoms run at the end, so tempoAt and the crossfade buffer lookup normally read what the
    // preceding slice left in their outports.
    if (tempoNode_ && !tempoNode_->processFunction().isNone())
        tempoNode_->processFunction()(context);
    if (crossfadeNode_ && !crossfadeNode_->processFunction().isNone())
        crossfadeNode_->processFunction()(context);

    constexpr std::int32_t mask = positionHistorySize - 1;
    const std::int32_t frames = context.frames;
    if (sharedMemory_ && sharedMemory_->hasOffset()) {
        // The position is sampled only on meter updates and held back by the processing delay.
        if (playing_ && context.meterUpdate) {
            if (((historyWrite_ + 1) & mask) == historyRead_) {
                historyRead_ = (historyRead_ + 1) & mask;
                ++droppedHistory_;
            }
            history_[historyWrite_] = {0, position_};
            historyWrite_ = (historyWrite_ + 1) & mask;
        }
        while (historyRead_ != historyWrite_ &&
               history_[historyRead_].time / 256 < std::int64_t(frames) - context.processingDelay) {
            // Due entries go to the same offset, so the newest one remains. Without a meter they
            // are still consumed.
            if (meter_)
                meter_->write(sharedMemory_->offset(), &history_[historyRead_].beat, sizeof(double));
            historyRead_ = (historyRead_ + 1) & mask;
        }
        for (std::int32_t i = historyRead_; i != historyWrite_; i = (i + 1) & mask)
            history_[i].time = laterTime(history_[i].time, frames);
    } else {
        historyRead_ = historyWrite_; // nobody reads the position: nothing is kept
    }

    // On a loop wrap the sum is replaced: with 256 frames, a wrap at frame 100 and 48000 Hz, the
    // time becomes the loop start plus 156 frames, or 3.25 ms.
    if (playing_ && context.sampleRate > 0)
        timeSeconds_ += frames / context.sampleRate;
    // The slice's context keeps the loop wrap after fillBlockTiming has ended the node's flags.
    if (context.looped && context.jumpFrame >= 0 && context.sampleRate > 0)
        timeSeconds_ = (frames - context.jumpFrame) / context.sampleRate + loopStartSeconds_;
    // Cleared last, so the whole first slice, including the tempo computation in advancePosition,
    // sees it set.
    firstSlice_ = false;
}

void TransportNode::startPlayback() noexcept
{
    position_ = playbackStart_;
    // Forgets the last tick of the previous run, so that a tick on the start beat is recorded even
    // if it is the same one.
    lastTick_ = -1;
    timeSeconds_ = playbackStartSeconds_;
    // With a pre-roll the request stays pending until advancePlaying passes the target.
    if (recordPending_ && preRollBars_ <= 0) {
        recording_ = true;
        recordStartFrame_ = 0;
        recordPending_ = false;
    }
    // An offline render starts at its start beat: no pre-roll goes into the file.
    if (preRollBars_ > 0 && !renderMode_) {
        // The target is the start beat, and playing begins the given bars before it: two bars of
        // 4/4 are 8 beats, one bar of 6/8 is 3. From beat 0 the position becomes negative.
        preRollTarget_ = position_;
        position_ -= double(numerator_) * 4.0 / double(denominator_) * preRollBars_;
    } else {
        preRollTarget_ = -1;
    }
    playing_ = true;
    started_ = true;
    if (!renderMode_ && position_ >= 0) {
        // Cleared so that a restart sends a new MIDI start even if the clock was still running.
        // Below beat 0 this is left to advancePlaying.
        clockRunning_ = false;
        startClockIfDue();
    }
    // Overwrites the beats of the previous run with the new start.
    if (beatHistoryData_)
        std::fill_n(beatHistoryData_.get(), beatHistory_.size, position_);
    publish();
}

// The position stays where it stopped. A recording ends at frame 0 of the next slice, and a MIDI
// stop is sent only if the clock had been started.
void TransportNode::stopPlayback() noexcept
{
    playing_ = false;
    stopped_ = true;
    recordPending_ = false;
    if (recording_) {
        recordStopFrame_ = 0;
        recording_ = false;
    }
    preRollTarget_ = -1;
    if (!renderMode_ && clockRunning_) {
        pushMidi(midiStop);
        clockRunning_ = false;
    }
    publish();
}

void TransportNode::startPlaybackAndReport() noexcept
{
    startPlayback();
    if (!preview_)
        postAction([](auto& queue, auto* target) { core::line::transport::postStarted(queue, target); });
}

void TransportNode::stopPlaybackAndReport() noexcept
{
    stopPlayback();
    if (!preview_)
        postAction([](auto& queue, auto* target) { core::line::transport::postStopped(queue, target); });
}

// Moves the start beat for the render and saves the old one for endOfflineRender. A second call
// before that would replace the saved value.
void TransportNode::beginOfflineRender(double startBeat) noexcept
{
    renderRestoreStart_ = playbackStart_;
    // Set before startPlayback, which checks it to leave out the pre-roll and the MIDI start.
    renderMode_ = true;
    resync_ = true;
    playbackStart_ = startBeat;
    position_ = startBeat;
    jumped_ = true;
    jumpFrame_ = 0;
    startPlayback();
}

void TransportNode::endOfflineRender() noexcept
{
    resync_ = true;
    // Runs while renderMode_ is still set, so that no MIDI stop is sent for a render.
    stopPlayback();
    playbackStart_ = renderRestoreStart_;
    position_ = renderRestoreStart_;
    jumped_ = true;
    jumpFrame_ = 0;
    renderMode_ = false;
    publish();
}

} // namespace kvl::mirror
