#pragma once

#include "engine/core/dsp/AudioBuffer.h"

#include <cstdint>

namespace kvl::mirror::plugin_output {

// The smallest output peak that counts as sound, and the largest a plug-in may send on.
constexpr float silencePeak = 1.5259e-5f;
constexpr float clampPeak = 4.0f;

// Interleaves two of a plug-in's output channels (`frames` floats each; the same array twice for
// a mono pair) into the stereo buffer `out`. Sound (a peak of at least silencePeak) is kept, a peak
// above clampPeak clamped to ±clampPeak; a quieter pair, or one holding a NaN or an infinity (a
// broken plug-in), leaves `out` a constant-zero block. True when it is sound; `notFinite` (when
// given) is set when the pair held a NaN or an infinity. Audio thread; no allocation.
bool takeOutputPair(engine::AudioBuffer* out, const float* left, const float* right, std::int32_t frames,
                    bool* notFinite = nullptr) noexcept;

// Makes the buffer a constant-zero block.
void makeSilent(engine::AudioBuffer* buffer) noexcept;

} // namespace kvl::mirror::plugin_output
