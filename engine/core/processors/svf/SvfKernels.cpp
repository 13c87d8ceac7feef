/*
 * Picks the frame loop for a processor level and the slice's channel widths, runs it, then checks
 * the state it left.
 */
#include "engine/core/processors/svf/SvfKernels.h"

#include "signal/dispatch/SimdDispatch.h"

#include <cmath>
#include <cstring>

namespace engine::svf {

const LoopTable& loopTable(std::int32_t level) noexcept
{
    return level == 5 ? level5::loops : level0::loops;
}

void runKernel(Kernel kernel, const Slice& slice, std::int32_t level) noexcept
{
    // The kernel must exist: loopIndex subtracts one from its steps, so an empty kernel with four
    // channels in and out gives -1.
    const FrameLoop loop = loopTable(level).loops[loopIndex(kernel, groupIndexOf(slice.output->channels),
                                                            inputLayoutOf(slice.input->channels))];
    loop(slice);
    for (std::int32_t i = 0; i < stateFloats; ++i) {
        if (!std::isfinite(slice.state[i])) {
            std::memset(slice.state, 0, stateFloats * sizeof(float));
            return;
        }
    }
}

} // namespace engine::svf
