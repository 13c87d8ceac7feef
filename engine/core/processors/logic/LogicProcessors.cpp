/*
 * Binds the logic processors to the bitwise buffer routines: And, Or and Xor through kernel tables
 * that their shared template takes as arguments, Not and Select through one direct call per slice.
 */
#include "engine/core/processors/logic/LogicProcessors.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

namespace engine {

namespace ops = AudiobufferOperations;

// The entries are positional: mono, stereo, stereo with mono, then the bitwise routine, in the
// same order in all three tables.
const TwoOpKernels andKernels{ops::andMono, ops::andStereo, ops::andStereoMono, ops::bitwiseAnd};
const TwoOpKernels orKernels{ops::orMono, ops::orStereo, ops::orStereoMono, ops::bitwiseOr};
const TwoOpKernels xorKernels{ops::xorMono, ops::xorStereo, ops::xorStereoMono, ops::bitwiseXor};

ProcessFunction NotAtomProcessor::getProcessFunction()
{
    return ProcessFunction::of<&NotAtomProcessor::process>(this);
}

void NotAtomProcessor::process(const BlockContext& context) noexcept
{
    ops::logicalNot(output(), input(0), static_cast<std::uint32_t>(context.frames));
}

ProcessFunction SelectAtomProcessor::getProcessFunction()
{
    return ProcessFunction::of<&SelectAtomProcessor::process>(this);
}

void SelectAtomProcessor::process(const BlockContext& context) noexcept
{
    // The arguments follow the inport order: when-false, when-true, selector. Swapping the first
    // two would invert the choice.
    ops::select(output(), input(0), input(1), input(2), static_cast<std::uint32_t>(context.frames));
}

} // namespace engine
