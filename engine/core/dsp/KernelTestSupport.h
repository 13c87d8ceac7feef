#pragma once
// Tests only: the processor levels with kernel bodies of their own that this machine can run.

#include "signal/dispatch/LevelDispatch.h"

#include <vector>

namespace engine::dsp::testing {

inline std::vector<int> supportedLevels()
{
    std::uint64_t mask = 0;
    simdCpuFeatures(&mask, nullptr);
    std::vector<int> levels;
    for (int level : {0, 5}) {
        if (simd::levelSupported(mask, level))
            levels.push_back(level);
    }
    return levels;
}

} // namespace engine::dsp::testing
