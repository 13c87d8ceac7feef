#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

#include <cstdint>

namespace engine {

// Float signals of one frame count in layers of up to two channels: one layer holds the samples of
// a block (up to maxSignals channels), four layers its subband signals (up to two channels each).
// The signal of layer s, channel c is signal(s * 2 + c) when there is more than one layer, else
// signal(c). Every signal has at least 64 zero bytes before and after it, so that filters may read
// a little past either end. Counted (SmartPtr); the samples are written by one thread before the
// buffer is handed to others.
class SampleBlockBuffer final : public base::core::Object
{
public:
    static constexpr std::int32_t maxSignals = 24;
    static constexpr std::int32_t maxLayers = 12;

    // Zeroed. std::bad_alloc when the memory is not there; channels x layers at most maxSignals
    // and layers at most maxLayers, else std::invalid_argument.
    static base::core::SmartPtr<SampleBlockBuffer> create(std::int64_t frames, std::int32_t channels,
                                                          std::int32_t layers);
    ~SampleBlockBuffer() override;

    std::int64_t frames() const noexcept { return frames_; }
    std::int32_t channels() const noexcept { return channels_; }
    std::int32_t layers() const noexcept { return layers_; }
    float* signal(std::int32_t index) const noexcept { return signals_[index]; }
    // The signal table: signals() [c] for c below channels() in a one-layer buffer.
    float* const* signals() const noexcept { return signals_; }
    float* signal(std::int32_t layer, std::int32_t channel) const noexcept
    {
        return signals_[layers_ > 1 ? layer * 2 + channel : channel];
    }

    void clear() noexcept { clearRange(0, frames_); }
    // Frames offset to offset + count of every signal become 0; no bounds tested.
    void clearRange(std::int64_t offset, std::int64_t count) noexcept;
    // Copies count frames of every signal from the same signal of source; no bounds tested.
    void copyFrom(const SampleBlockBuffer& source, std::int64_t sourceOffset, std::int64_t offset,
                  std::int64_t count) noexcept;

private:
    SampleBlockBuffer() noexcept = default;

    std::int64_t frames_ = 0;
    std::int32_t channels_ = 0;
    std::int32_t layers_ = 0;
    float* signals_[maxSignals] = {};
    void* storage_ = nullptr;
};

} // namespace engine
