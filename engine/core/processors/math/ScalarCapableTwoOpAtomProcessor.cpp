/*
 * Binds the two-input atoms to their buffer kernels and runs one of them over a slice. Each table
 * holds four kernels, and the base processor keeps a reference to the table it was built with.
 * Asking for the process function selects one entry and stores it, so it has to happen before
 * process runs. Division takes another path: it computes a reciprocal and multiplies by it, in one
 * of two routines chosen by whether a scratch buffer exists.
 */
#include "engine/core/processors/math/ScalarCapableTwoOpAtomProcessor.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"

namespace engine {

namespace ops = AudiobufferOperations;

// The order is mono, stereo, stereo by scalar, wide. Processors refer to these tables without
// copying them, so they need static lifetime.
const TwoOpKernels addKernels{ops::addMono, ops::addStereo, ops::addStereoMono, ops::add};
const TwoOpKernels subtractKernels{ops::subtractMono, ops::subtractStereo, ops::subtractStereoMono,
                                   ops::subtract};
const TwoOpKernels multiplyKernels{ops::multiplyMono, ops::multiplyStereo, ops::multiplyStereoMono,
                                   ops::multiply};
const TwoOpKernels minKernels{ops::minMono, ops::minStereo, ops::minStereoMono, ops::min};
const TwoOpKernels maxKernels{ops::maxMono, ops::maxStereo, ops::maxStereoMono, ops::max};

ScalarCapableTwoOpAtomProcessor::ScalarCapableTwoOpAtomProcessor(const ProcessorCreationRecord& record,
                                                                 const TwoOpSettings& settings,
                                                                 const TwoOpKernels& kernels)
    : FixedAudioPortsProcessor(record), settings_(settings), kernels_(kernels)
{
}

TwoOpKernels::Kernel ScalarCapableTwoOpAtomProcessor::chooseKernel() const noexcept
{
    // The scalar setting counts for two channels alone. Four channels, and the 0 of an output that
    // is not audio, fall to the wide kernel.
    switch (output()->channels) {
    case 1:
        return kernels_.mono;
    case 2:
        return settings_.secondInputIsScalar ? kernels_.stereoScalar : kernels_.stereo;
    default:
        return kernels_.wide;
    }
}

ProcessFunction ScalarCapableTwoOpAtomProcessor::getProcessFunction()
{
    kernel_ = chooseKernel();
    return ProcessFunction::of<&ScalarCapableTwoOpAtomProcessor::process>(this);
}

void ScalarCapableTwoOpAtomProcessor::process(const BlockContext& context) noexcept
{
    kernel_(output(), first(), second(), static_cast<std::uint32_t>(context.frames));
}

DivideAtomProcessor::DivideAtomProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters&, const TwoOpSettings& settings)
    : ScalarCapableTwoOpAtomProcessor(record, settings, multiplyKernels)
{
    // Allocated here so that no slice has to allocate. Its presence also selects the routine in
    // getProcessFunction.
    if (output()->channels == 2 && settings.secondInputIsScalar)
        reciprocal_ = AudioBuffer::allocate(output()->frames, 1);
}

ProcessFunction DivideAtomProcessor::getProcessFunction()
{
    if (reciprocal_)
        return ProcessFunction::of<&DivideAtomProcessor::processStereoScalar>(this);
    // Names this class's own process: the base's calls through kernel_, which this override leaves
    // unset.
    return ProcessFunction::of<&DivideAtomProcessor::process>(this);
}

void DivideAtomProcessor::process(const BlockContext& context) noexcept
{
    const auto frames = static_cast<std::uint32_t>(context.frames);
    AudioBuffer* out = output();
    // The output doubles as scratch space, so the reciprocal must come first. For 6 / 4 it holds
    // about 0.25, then about 1.5.
    ops::reciprocal(out, second(), frames);
    ops::multiplyInPlace(out, first(), frames);
}

void DivideAtomProcessor::processStereoScalar(const BlockContext& context) noexcept
{
    const auto frames = static_cast<std::uint32_t>(context.frames);
    ops::reciprocal(reciprocal_.get(), second(), frames);
    ops::multiplyStereoMono(output(), first(), reciprocal_.get(), frames);
}

} // namespace engine
