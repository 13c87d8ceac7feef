#pragma once

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/processors/FixedAudioPortsProcessor.h"

#include <cstdint>

namespace engine {

// The buffer kernels of one two-input function f(a, b), one per layout of the output: one channel,
// two channels, two channels with a one-channel b applied to both, and any other channel count
// (every input in the output's layout).
struct TwoOpKernels
{
    using Kernel = void (*)(AudioBuffer* out, const AudioBuffer* a, const AudioBuffer* b,
                            std::uint32_t frames);

    Kernel mono;
    Kernel stereo;
    Kernel stereoScalar;
    Kernel wide;
};

// The settings a two-input atom's processor is built with, read from the atom on the model thread.
struct TwoOpSettings
{
    bool secondInputIsScalar = false;
};

// The base of the two-input atoms (add, subtract, multiply, divide, min, max and the bitwise and,
// or, xor): out = f(first, second) lane by lane, per slice, with no state between slices.
//
// The routine is chosen when the delegate is cached, from the output's channel count and the
// second-input-is-scalar setting: two channels with the setting take the stereo-by-scalar kernel
// (the second input's one value per frame on both channels), two channels the stereo kernel, one
// channel the mono kernel, and four channels the same function over all 4 x n floats. Constant
// inputs stay cheap: constant in, constant out.
//
// Ports: inport 0 (first) and 1 (second) audio, neither optional; outport 0 audio with the first
// output kind's channel count (0 for a kind that is not audio) and block size << rate shift
// frames. Setting changes reach the processor only with a new processor set; it has no commands.
class ScalarCapableTwoOpAtomProcessor : public FixedAudioPortsProcessor<2>
{
public:
    ProcessFunction getProcessFunction() override;

    bool secondInputIsScalar() const noexcept { return settings_.secondInputIsScalar; }

    // The chosen kernel over the slice.
    void process(const BlockContext& context) noexcept;

protected:
    ScalarCapableTwoOpAtomProcessor(const ProcessorCreationRecord& record, const TwoOpSettings& settings,
                                    const TwoOpKernels& kernels);

    // The kernel of the output's layout.
    TwoOpKernels::Kernel chooseKernel() const noexcept;
    const AudioBuffer* first() const noexcept { return input(0); }
    const AudioBuffer* second() const noexcept { return input(1); }

private:
    TwoOpSettings settings_;
    const TwoOpKernels& kernels_;
    TwoOpKernels::Kernel kernel_ = nullptr;
};

// A member of the family: its processor class is this template over its kernels.
template <const TwoOpKernels& kernels> class TwoOpProcessor : public ScalarCapableTwoOpAtomProcessor
{
public:
    TwoOpProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&,
                   const TwoOpSettings& settings = {})
        : ScalarCapableTwoOpAtomProcessor(record, settings, kernels)
    {
    }
};

extern const TwoOpKernels addKernels;
extern const TwoOpKernels subtractKernels;
extern const TwoOpKernels multiplyKernels;
extern const TwoOpKernels minKernels;
extern const TwoOpKernels maxKernels;

// a + b, a - b, a x b.
class AddProcessor final : public TwoOpProcessor<addKernels>
{
    using TwoOpProcessor::TwoOpProcessor;
};
class SubtractProcessor final : public TwoOpProcessor<subtractKernels>
{
    using TwoOpProcessor::TwoOpProcessor;
};
class MultiplyProcessor final : public TwoOpProcessor<multiplyKernels>
{
    using TwoOpProcessor::TwoOpProcessor;
};
// a < b ? a : b and a > b ? a : b: a NaN in either lane gives b.
class MinProcessor final : public TwoOpProcessor<minKernels>
{
    using TwoOpProcessor::TwoOpProcessor;
};
class MaxProcessor final : public TwoOpProcessor<maxKernels>
{
    using TwoOpProcessor::TwoOpProcessor;
};

// a x r(b), r the approximate reciprocal (relative error at most 1.5 x 2^-12, no refinement), in
// two passes: the reciprocal of the second input into the output, then the output times the first
// input in place (a constant first input of 1 on every channel leaves it). With a one-channel second
// input on a stereo output the reciprocal goes into a one-channel scratch buffer made with the
// processor.
class DivideAtomProcessor final : public ScalarCapableTwoOpAtomProcessor
{
public:
    DivideAtomProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&,
                        const TwoOpSettings& settings = {});

    ProcessFunction getProcessFunction() override;

    void process(const BlockContext& context) noexcept;
    void processStereoScalar(const BlockContext& context) noexcept;

private:
    AudioBuffer::Ptr reciprocal_;
};

} // namespace engine
