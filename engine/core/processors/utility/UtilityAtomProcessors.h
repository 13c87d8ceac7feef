#pragma once
// The audio utility atoms' processors: a modulatable delay line with feedback and mix, the mix and
// pan laws, an envelope follower, a slew-rate limiter, a quadratic bend curve and the delay-time
// modulator of a vibrato. Buffers and states are made with the processor; processing allocates
// nothing. The delay, follower, limiter and bend curve handle one, two and four channels.

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

struct AudioDelaySettings
{
    double maxDelayTime = 1.0; // seconds
};

// Inports: 0 input, 1 delay time in seconds, 2 mix 0..1, 3 feedback (per frame); outport 0 the
// output in the input's channel count. Per frame the delayed frame is read with the 16-tap sinc at
// the delay in 1/1024 samples (below 16 samples at 16, past the buffer at the longest delay it
// holds), input + feedback x delayed is written, and out = input x (1 - mix) + delayed x mix.
// Deactivation clears the buffer. The maximum delay time follows only a rebuilt processor.
class AudioDelayProcessor final : public DynamicPortsProcessor
{
public:
    AudioDelayProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
                        const AudioDelaySettings& settings = {});
    ProcessFunction getProcessFunction() override;
    void deactivate() override;
    void reset() noexcept override
    {
        deactivate();
        write_ = 0;
    }
    void process(const BlockContext& context) noexcept;

    // Samples per channel in the ring (the longest delay at the processor's rate and 33 more) and
    // the longest delay read, in samples.
    std::uint32_t ringSize() const noexcept { return size_; }
    std::uint32_t longestDelay() const noexcept { return size_ - 32; }

private:
    std::size_t ringFloats() const noexcept;

    std::int32_t channels_;
    float rate_;
    std::uint32_t size_;
    std::uint32_t write_ = 0;
    // One ring per channel: size_ floats and behind them a copy of its first 15, so that the 16
    // taps of a read lie in one piece wherever they start.
    std::unique_ptr<float[]> rings_;
};

struct MixSettings
{
    std::int32_t mixMode = 0; // 0 equal gain, 1 equal power
};

// Inports: 0 signal A, 1 signal B, 2 the mix amount m 0..1 (per frame); outport 0 forwards to
// where the mix is. Silent A and B forward to the shared silence; a constant m of 0 forwards to A's
// source and of 1 to B's (no copying); otherwise the processor computes into its own buffer:
// equal gain A (1 - m) + B m, equal power A (m - 1)(m^2 - m - 1) - B m (m^2 - m - 1). Message 0
// (int32) sets the mode.
class MixAtomProcessor final : public Processor
{
public:
    static constexpr std::int32_t setMixMode = 0;

    MixAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&,
                     const MixSettings& settings = {});
    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &forward_ : nullptr; }
    Inport* getInport(std::int32_t port) override
    {
        return port >= 0 && port < 3 ? &inports_[std::size_t(port)] : nullptr;
    }
    std::int32_t inportCount() override { return 3; }
    std::int32_t outportCount() override { return 1; }
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

private:
    std::array<AudioInport, 3> inports_;
    AudioOutport own_;
    VirtualAudioOutport forward_;
    bool equalPower_;
};

// Inports: 0 mono input, 1 pan -1 (left) .. 1 (right); outport 0 stereo. Per frame the gains are
// 1.1805121 d - 0.180356 d^2 with d = 1 - p (left) and 1 + p (right).
class PanAtomProcessor final : public DynamicPortsProcessor
{
public:
    PanAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters);
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

// Inports: 0 input, 1 attack and 2 release time in seconds (per frame); outport 0 the envelope.
// Per frame and channel s = s k + x^2 (1 - k), k the attack coefficient e^(-1 / (attack x rate))
// while s < x^2, else the release one; out = sqrt(max(0, s)).
class EnvelopeFollowerProcessor final : public DynamicPortsProcessor
{
public:
    EnvelopeFollowerProcessor(const ProcessorCreationRecord& record,
                              const ProcessorCreationParameters& parameters);
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override { state_ = {}; }

private:
    std::int32_t channels_;
    float rate_;
    alignas(32) std::array<float, 4> state_{};
    AudioBuffer::Ptr attack_;
    AudioBuffer::Ptr release_;
};

// Inports: 0 input, 1 the maximum rate of change per second (per frame); outport 0 the input
// followed by at most rate / sample rate per frame. The state starts at the first input frame, and
// again after deactivation.
class SlewRateProcessor final : public DynamicPortsProcessor
{
public:
    SlewRateProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters);
    ProcessFunction getProcessFunction() override;
    void deactivate() override { initialise_ = true; }
    void reset() noexcept override
    {
        initialise_ = true;
        state_ = {};
    }
    void process(const BlockContext& context) noexcept;

private:
    std::int32_t channels_;
    float rate_;
    bool initialise_ = true;
    alignas(32) std::array<float, 4> state_{};
};

// Inports: 0 input, 1 bend amount t (per frame); outport 0 f(f(x)) with f(v) = v (1 + t - t v).
// Constant inputs give a constant output.
class BendCurveAtomProcessor final : public DynamicPortsProcessor
{
public:
    BendCurveAtomProcessor(const ProcessorCreationRecord& record,
                           const ProcessorCreationParameters& parameters);
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
};

struct VibratoSettings
{
    double timeRange = 0.05; // seconds
};

// Inports: 0 vibrato rate in Hz, 1 depth in semitones (their first values); outport 0 the
// delay-time offset in seconds: a triangle between -f/2 and f/2 whose slope gives the pitch swing,
// f = min(time range, 0.5 / rate x (b - c)), b = 2^(depth / 24), c = 1 / b. With no swing the
// position returns to 0 at 0.01 s per second. Message 0x4000035A (double) sets the time range.
class VibratoDelaytimeModulationAtomProcessor final : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t setTimeRange = 0x4000035A;

    VibratoDelaytimeModulationAtomProcessor(const ProcessorCreationRecord& record,
                                            const ProcessorCreationParameters& parameters,
                                            const VibratoSettings& settings = {});
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        position_ = 0;
        direction_ = 1;
    }

private:
    float position_ = 0;
    float direction_ = 1;
    double timeRange_;
};

} // namespace engine
