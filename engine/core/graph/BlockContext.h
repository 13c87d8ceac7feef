#pragma once

#include <cstdint>

namespace engine {

struct AudioBuffer;
class ComponentExecutor;

// One tick of the transport's grid inside a slice (written by the transport, read by the launcher
// and the sequencers). The first two fields also serve as the slice's jump records.
struct TickRecord
{
    std::int32_t time; // event time, frame × 256
    double beat;
    std::int32_t bar;
    std::int16_t beatInBar;
    std::int16_t tickInBeat;
    float grooveOffset;
};

// One of the transport's history rings of the last two seconds of frames, read backwards from the
// slice's last frame: `position` is the index of the newest entry (-1 before the first frame).
template <typename T> struct HistoryRing
{
    std::int32_t position;
    std::int32_t size;
    T* data;
};

// The per-slice record that every process function of the graph receives. The engine owns one and
// fills its engine fields per slice; the document root copies it into the graph context, into
// which the transport writes the musical fields, and derives the double-rate copy from that for
// processors that run at twice the rate. Plain data, copied field by field.
//
// Times of events are 24.8 fixed point (frame × 256); per-frame tables are indexed by
// frame >> rateShift. Only the thread running the slice writes it; processors only read it.
struct BlockContext
{
    // The highest rate shift a processor runs at (16 times the engine rate).
    static constexpr std::int32_t maxRateShift = 4;

    // Beat positions in the record are multiples of 1/2^20 beat: floor(x × 2^20 + 0.5) / 2^20.
    static double roundBeat(double beats);

    // Copies every field after the double-rate pointer, whose own value becomes null.
    BlockContext& copyFrom(const BlockContext& source);
    // Rebuilds the copy from this context at twice the rate (frames, sample position, frame base
    // and sample rate doubled, rate shift + 1) and points this context's double-rate pointer at it.
    // A null copy leaves this context without a double-rate copy.
    void makeDoubleRate(BlockContext* copy);
    // One context per rate shift above this one's: copies[0] at twice the rate, copies[1] at four
    // times, and so on, each the double-rate copy of the one before (count 0 leaves this context
    // without a double-rate copy). The graph's owner makes them every slice, so that a processor
    // of any rate shift gets a context of its own rate.
    void makeRateContexts(BlockContext* copies, std::int32_t count);
    // The context of a rate shift: this one for its own, else the double-rate copy, the copy's
    // copy, and so on; null for a lower shift or one without a copy.
    const BlockContext* atRateShift(std::int32_t shift) const noexcept
    {
        const BlockContext* context = this;
        for (std::int32_t s = rateShift; context && s < shift; ++s)
            context = context->doubleRate;
        return shift >= rateShift ? context : nullptr;
    }

    // The beat position at a frame of the slice: from the beat table when there is one, otherwise
    // advancing linearly from beatPosition while playing.
    double beatAtFrame(std::int32_t frame) const;
    // The beat of the first tick record at that frame, else beatAtFrame.
    double beatAtFrameWithJumps(std::int32_t frame) const;
    // Beats between two event times of the slice (times before the slice count as its start,
    // times past its end as its end). From the slice's start to its end: exactly beatsInSlice.
    double beatsBetween(std::int32_t timeA, std::int32_t timeB) const;
    // The event time (on a whole frame) of the last frame k in [from, to) whose continuous beat is
    // below that of `from` plus `beats`; `from` itself when there is none or no continuous table.
    std::int32_t frameAtBeat(double beats, std::int32_t fromTime, std::int32_t toTime) const;
    // The beat moved by the slice's groove: + (0.5 − 0.5 cos(2π × shuffleRate × f)) × shuffleAmount
    // × 0.125, f the signed fractional part of the beat.
    double applyGrooveOffset(double beat) const;

    BlockContext* doubleRate = nullptr;
    double beatPosition = 0;
    double timeSeconds = 0;
    double tempo = 0;
    double secondsPerBeat = 0;
    bool meterUpdate = false;
    bool resyncRequested = false;
    bool isPlaying = false;
    bool isRecording = false;
    bool overdubWhenRecording = false;
    bool overdubPlayingLauncherClips = false;
    bool writeArrangerAutomation = false;
    bool writeClipLauncherAutomation = false;
    bool jumped = false;
    bool looped = false;
    bool started = false;
    bool stopped = false;
    bool preRollRunning = false;
    const double* beatTable = nullptr;           // beat position per frame, jumps included
    const double* continuousBeatTable = nullptr; // beats elapsed per frame, frames + 1 entries
    const double* beatsPerFrameTable = nullptr;  // beat increment per frame
    const float* grooveOffsetTable = nullptr;
    double beatsInSlice = 0;
    std::int32_t recordStartFrame = -1;
    std::int32_t recordStopFrame = -1;
    std::int32_t jumpFrame = 0;
    double jumpFromBeat = 0;
    double jumpToBeat = 0;
    double loopStart = 0;
    double loopEnd = 0;
    bool loopEnabled = false;
    std::int64_t sliceCounter = 0; // slices since the engine started
    double shuffleRate = 0;        // groove cycles per beat
    double shuffleAmount = 0;
    std::int32_t automationWriteMode = 0; // 0, 1 or 2
    const TickRecord* tickRecords = nullptr;
    std::int32_t tickRecordCount = 0;
    std::int64_t timeNanos = 0; // slice start on the process's microsecond clock, in nanoseconds
    const HistoryRing<double>* beatHistory = nullptr;
    const HistoryRing<std::uint8_t>* flagHistory = nullptr; // bit 0 playing, 1 started, 2 stopped
    std::int64_t samplePosition = 0;
    std::int64_t sampleCounter = 0; // frames processed since the engine started, at the slice start
    double sampleRate = 0;
    double rateReciprocal = 0;
    double beatsPerSample = 0;
    std::int32_t frames = 0;
    std::int32_t offset = 0; // first frame of the slice in the device block
    float framesReciprocal = 0;
    std::int32_t outputLatency = 0; // frames
    std::int32_t rateShift = 0;
    std::int32_t processingDelay = 0; // frames the transport adds to the times of its queued events
    const AudioBuffer* crossfadeBuffer = nullptr;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int32_t tickRate = 16;
    // The engine's executor for flattened run orders; null runs them serially.
    ComponentExecutor* executor = nullptr;
};

} // namespace engine
