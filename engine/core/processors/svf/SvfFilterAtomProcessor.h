#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/svf/SvfCoefficients.h"
#include "engine/core/processors/svf/SvfKernels.h"

#include <cstdint>
#include <memory>

namespace engine {

// The state-variable filter atom's settings as its processors start with them; later changes
// arrive as attribute commands (SvfFilterAtomProcessor::Command).
struct SvfFilterSettings
{
    std::int32_t internalOversampling = 1;              // filter steps per frame, 1 to 4
    std::int32_t nonlinearity = svf::softLimit;         // svf::Nonlinearity
    double clipLevel = 0;                               // dB
    std::int32_t resonanceMode = svf::ResonanceMode::q; // svf::ResonanceMode
};

// The state-variable filter: one, two or four channels through a trapezoidal state-variable filter
// in eleven responses and a bypass, with 1 to 4 filter steps per frame and a soft limiter.
//
// Ports: inport 0 the signal (the outport's channel count; a narrower one is spread over the
// channels), 1 the filter type (int parameter, svf::FilterType), 2 cutoff in Hz, 3 linear gain
// (bell and shelves), 4 resonance (Q, or the damping itself in R2 mode), all three one channel per
// frame, 5 enable (bool parameter, optional: enabled while unconnected). Outport 0 has the channel
// count of the record's first output kind.
//
// The process function (a dispatcher per channel group, oversampling and nonlinearity) is chosen
// when attached and when commands 0 and 1 arrive; per slice it reads the type and the enable flag
// (their last events: a change inside a slice holds from its first frame) and runs the type's
// kernel, or copies the input for bypass, a disabled filter, types without a kernel (9, 10, out of
// range) and an oversampling outside 1 to 4. A record without an audio output kind gets a one-
// channel outport and no process function. A kernel
// computes the slice's coefficient buffers (SvfCoefficients.h) and runs its frame loop over the
// filter state, which all kernels share: a change of type or setting continues from it.
//
// Built on the model thread; processed and sent commands on the thread running its component.
class SvfFilterAtomProcessor : public Processor
{
public:
    enum Command : std::int32_t {
        setInternalOversampling = 0, // int32
        setNonlinearity = 1,         // int32, svf::Nonlinearity
        setClipGain = 2,             // float, linear: 10^(dB / 20)
        setResonanceMode = 3,        // int32, svf::ResonanceMode
    };
    static constexpr std::int32_t inportCountValue = 6;

    // The linear clip gain of a level in dB, as command 2 carries it: 10^(dB / 20) in double,
    // rounded to float.
    static float clipGainOf(double decibels) noexcept;

    SvfFilterAtomProcessor(const ProcessorCreationRecord& record,
                           const ProcessorCreationParameters& parameters = {},
                           const SvfFilterSettings& settings = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return inportCountValue; }
    std::int32_t outportCount() override { return 1; }
    bool isInportOptional(std::int32_t port) override { return port == 5; }
    void applyAttribute(std::int32_t command, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    // Clears the filter state.
    void activate() override;
    void reset() noexcept override { activate(); }

    // The dispatcher of channel group C, oversampling N and nonlinearity L.
    template <std::int32_t C, std::int32_t N, std::int32_t L> void process(const BlockContext& context);
    // Oversampling outside 1 to 4: the input copied, whatever the type.
    void bypass(const BlockContext& context);
    // One kernel over a slice: coefficients, then the frame loop.
    template <svf::Kernel K> void filter(const BlockContext& context);

    // Takes the coefficient buffers of `other`, whose slices never run while this one's do (another
    // voice of the same atom, run one after the other): scratch within one slice, one set serves
    // both. Keeps its own when the other's are shorter. Model thread, before either is reachable.
    void shareCoefficientBuffers(const SvfFilterAtomProcessor& other);

    std::int32_t channels() const noexcept { return channels_; }
    float clipGain() const noexcept { return clipGain_; }
    const float* state() const noexcept { return state_; }

private:
    void copyInput(std::uint32_t frames);
    // Bell and shelves: a constant gain within two units in the last place of 1 copies the input.
    bool passesAtUnityGain(std::uint32_t frames);
    void setClipGainValue(float gain) noexcept;

    AudioInport input_;
    DiscreteParameterInport type_;
    AudioInport cutoff_;
    AudioInport gain_;
    AudioInport resonance_;
    DiscreteParameterInport enable_;
    AudioOutport output_;
    std::int32_t channels_;
    std::int32_t nonlinearity_;
    std::int32_t resonanceMode_;
    std::int32_t oversampling_;
    float clipGain_ = 1;
    float reciprocalClipGain_ = 1;
    // The slice's coefficient buffers, sized for the outport; shared by the voices of one atom.
    std::shared_ptr<svf::CoefficientBuffers> work_;
    alignas(32) float state_[svf::stateFloats] = {};
};

} // namespace engine
