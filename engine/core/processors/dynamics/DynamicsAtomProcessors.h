#pragma once
// The processors of the dynamics atoms: a level detector, the gain computers that turn a level into
// a gain and a self-contained feedback compressor. Levels travel as ordinary mono signals (decibels
// out of the detector and into the dynamics gain computer, linear into the limiter).
//
// Built on the model thread; processed on the thread that runs their component.

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/runtime/EngineServices.h"

#include <array>
#include <cstdint>

namespace engine {

// Where the dynamics gain computer publishes the range of its input level: its analysis helper's
// should-be-updated flag and record offset (-1 none).
struct LevelRangeSettings
{
    bool publish = false;
    std::int32_t offset = -1;
};

// Gain from a level in dB through two knees: below the low threshold the gain changes by the low
// slope per dB, above the high threshold it falls by the high slope per dB, each corner rounded
// quadratically over ± its knee (a knee of 0 or less is the hard corner). Output 10^(g / 20).
//
// Ports: inport 0 level (dB), 1 low threshold, 2 low slope, 3 low knee, 4 high threshold, 5 high
// slope, 6 high knee; outport 0 the linear gain. While publishing (message 0, bool, which also
// restarts the range) the running minimum and maximum of the level are written as two floats at
// the record offset (message 1, int32) on every meter slice, then restarted; deactivation writes
// two zeros there.
class DynamicsGainComputerAtomProcessor final : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t publishMessage = 0;
    static constexpr std::int32_t offsetMessage = 1;

    DynamicsGainComputerAtomProcessor(const ProcessorCreationRecord& record,
                                      const ProcessorCreationParameters& parameters = {},
                                      const LevelRangeSettings& settings = {});
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void deactivate() override;
    void process(const BlockContext& context) noexcept;

    // The gain in dB of one frame.
    static float gainDb(float x, float lowThreshold, float lowSlope, float lowKnee, float highThreshold,
                        float highSlope, float highKnee) noexcept;
    bool publishing() const noexcept { return publish_; }
    std::int32_t recordOffset() const noexcept { return offset_; }
    // The meter memory written to: the engine's (from the record's services) unless a test gives
    // another.
    void setMeterMemory(const MeterMemory* memory) noexcept { meter_ = memory; }

private:
    void restartRange() noexcept;

    const MeterMemory* meter_;
    bool publish_;
    std::int32_t offset_;
    float minimum_ = 0;
    float maximum_ = 0;
};

// The detected level in dB of a one- or two-channel signal: a one-pole follower of the peak (|x|,
// max(|L|, |R|)) or the mean square (x², (L² + R²) / 2) whose coefficient is exp(−1 / (rate × t))
// with t the attack time while rising and the release time while falling (per frame; a time of 0
// or less follows at once). Output 20 log10(max(v, 1e-15)), halved in RMS mode.
//
// Ports: inport 0 audio, 1 attack (s), 2 release (s), 3 mode (integer parameter, 1 RMS, else
// peak); outport 0 the level. Deactivation resets the follower.
class GainDetectorAtomProcessor final : public DynamicPortsProcessor
{
public:
    GainDetectorAtomProcessor(const ProcessorCreationRecord& record,
                              const ProcessorCreationParameters& parameters = {});
    ProcessFunction getProcessFunction() override;
    void deactivate() override { state_ = 0; }
    void reset() noexcept override { state_ = 0; }
    void process(const BlockContext& context) noexcept;

private:
    float state_ = 0;
};

// Gain that brings a linear level down to the ceiling at once (ceiling / max(ceiling, level)) and
// recovers towards 1 by g = 0.1^(1 / (release × rate)) per frame (release from the block's first
// frame; a release × rate of exactly 0 gives g = 1).
//
// Ports: inport 0 level, 1 ceiling, 2 release (s); outport 0 the gain.
class LimiterGainComputerAtomProcessor final : public DynamicPortsProcessor
{
public:
    LimiterGainComputerAtomProcessor(const ProcessorCreationRecord& record,
                                     const ProcessorCreationParameters& parameters = {});
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override { gain_ = 1; }

private:
    float gain_ = 1;
};

// A gain computer without a transfer curve of its own (the plain and the gate gain computer): its
// outport carries a constant gain of 1, so that what it controls passes unchanged, and it is never
// run.
class UnityGainComputerProcessor : public DynamicPortsProcessor
{
public:
    UnityGainComputerProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters = {});
    ProcessFunction getProcessFunction() override { return {}; }
};

class GainComputerAtomProcessor final : public UnityGainComputerProcessor
{
public:
    using UnityGainComputerProcessor::UnityGainComputerProcessor;
};

class GateGainComputerAtomProcessor final : public UnityGainComputerProcessor
{
public:
    using UnityGainComputerProcessor::UnityGainComputerProcessor;
};

// A compressor whose gain follows the level of its own output: per frame, with t the gain, the
// level |x| t (stereo (|L| + |R|) / 2 × t) gives the target amount × threshold / max(threshold,
// level) + 1 − amount, t moves towards it by ca (falling) or cr (rising), ca, cr = 0.1^(1 / (time ×
// rate)) from the first frames of the attack and release inputs (1 for a product of exactly 0);
// the audio leaves as t² x and the gain as t.
//
// Ports (all audio): inport 0 audio, 1 threshold, 2 amount, 3 and 4 unused, 5 attack (s), 6
// release (s); outport 0 the audio, 1 the gain, each of the record's channels (none for a kind
// that is not audio).
class FeedbackCompressorAtomProcessor final : public Processor
{
public:
    static constexpr std::int32_t inputs = 7;

    FeedbackCompressorAtomProcessor(const ProcessorCreationRecord& record,
                                    const ProcessorCreationParameters& parameters = {});
    const Outport* getOutport(std::int32_t port) override;
    Inport* getInport(std::int32_t port) override
    {
        return port >= 0 && port < inputs ? &inports_[std::size_t(port)] : nullptr;
    }
    std::int32_t inportCount() override { return inputs; }
    std::int32_t outportCount() override { return 2; }
    ProcessFunction getProcessFunction() override;
    void processMono(const BlockContext& context) noexcept;
    void processStereo(const BlockContext& context) noexcept;
    void reset() noexcept override { t_ = 1; }

private:
    template <bool stereo> void run(const BlockContext& context) noexcept;

    std::array<AudioInport, inputs> inports_;
    AudioOutport audio_;
    AudioOutport gain_;
    float t_ = 1;
};

} // namespace engine
