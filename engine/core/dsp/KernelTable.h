#pragma once
// The buffer kernels' bodies of one processor level, as a table of function pointers.
//
// engine/core/dsp/AudiobufferKernels.cpp is compiled for level 0 (SSE2) and level 5 (AVX) of the
// vector library (signal_add_level_sources, see signal/CMakeLists.txt), each copy in a namespace of
// its own (engine::dsp::level0, level5) with that level's instruction-set flags, and fills that
// level's table; levels 1 to 4 take level 0's. The public functions of AudiobufferOperations call
// through the table of simdLevel, which simdInit sets once at start; tests force a level by calling
// through kernelTable(level) directly.

#include "engine/core/dsp/AudiobufferOperations.h"

namespace engine::dsp {

struct KernelTable
{
#define ENGINE_DSP_KERNEL(name) decltype(&AudiobufferOperations::name) name;
#include "engine/core/dsp/KernelList.h"
#undef ENGINE_DSP_KERNEL
};

namespace level0 {
extern const KernelTable kernels;
}
namespace level5 {
extern const KernelTable kernels;
}

// The table of `level` (0 to 5).
const KernelTable& kernelTable(int level) noexcept;

} // namespace engine::dsp
