#pragma once

#include <cstdint>
#include <vector>

namespace onset_analyzer {

// A ring of floats whose size is a power of two, indexed with a mask: the write index wraps, and
// entries behind it are read by how many writes ago they were made. Zero-filled at construction.
class FloatRing
{
public:
    explicit FloatRing(std::int32_t size) : values_(static_cast<std::size_t>(size) + 4, 0.0f), mask_(size - 1)
    {
    }

    // The entry written back writes ago (1 = the last one); 0 until that many have been written.
    float behind(std::int32_t back) const noexcept
    {
        return values_[static_cast<std::size_t>((index_ - back) & mask_)];
    }
    void push(float value) noexcept
    {
        values_[static_cast<std::size_t>(index_)] = value;
        index_ = (index_ + 1) & mask_;
    }

private:
    std::vector<float> values_;
    std::int32_t mask_;
    std::int32_t index_ = 0;
};

// The mean of the last window values pushed, kept as a running sum: each push adds the new value
// and takes off the one leaving the window. Until window values have come, the zeros of
// construction leave, so the mean ramps up from 0.
class RunningMean
{
public:
    explicit RunningMean(std::int32_t window)
        : ring_(ringSize(window)), window_(window), scale_(1.0f / static_cast<float>(window))
    {
    }

    // Returns the mean after taking value.
    float push(float value) noexcept
    {
        const float leaving = ring_.behind(window_);
        ring_.push(value);
        sum_ = (sum_ + value) - leaving;
        return scale_ * sum_;
    }

private:
    static std::int32_t ringSize(std::int32_t window)
    {
        std::int32_t size = 4096;
        while (size < window)
            size *= 2;
        return size;
    }

    FloatRing ring_;
    std::int32_t window_;
    float scale_;
    float sum_ = 0.0f;
};

} // namespace onset_analyzer
