#pragma once
// Schroeder allpass diffusers over a power-of-two delay line with a delay in frames and a
// per-frame coefficient: the plain line of the allpass filter atom and the nested line (an inner
// allpass inside the outer one's delay path). Both work in groups of 4 frames; the 4 floats after
// the end of a line mirror its first 4, so that a group read across the wrap is one piece. Delays
// below 4 frames (a group would read what it writes) and the frames after the last whole group
// run one frame at a time.
//
// Delays run from 1 to the line's size; others are refused.
// Lines are allocated at construction (model thread) and never on the processing path. Reentrant;
// one processor owns each line.

#include <cstdint>
#include <memory>

namespace engine {

struct AudioBuffer;

// A zeroed float line of size + 4 floats, 32-byte aligned.
class MirroredLine
{
public:
    explicit MirroredLine(std::int32_t size);

    float* data() const noexcept { return data_.get(); }
    std::int32_t size() const noexcept { return size_; }
    // Stores 4 floats at position (any 0..size − 1), keeping the mirror past the end consistent.
    void storeGroup(std::int32_t position, const float* group) noexcept;
    // Zeroes the line (the processor's deactivation).
    void clear() noexcept;
    // Stores one float at position (0..size − 1), mirror included.
    void store(std::int32_t position, float value) noexcept
    {
        data_.get()[position] = value;
        if (position < 4)
            data_.get()[size_ + position] = value;
    }

private:
    struct Deleter
    {
        void operator()(float* p) const noexcept;
    };
    std::unique_ptr<float, Deleter> data_;
    std::int32_t size_;
};

class AllpassDelayLine
{
public:
    static constexpr std::int32_t minimumDelay = 1;

    // `size` is rounded up to a power of two, at least 4. The delay starts at 4.
    explicit AllpassDelayLine(std::int32_t size);

    // False, and the delay kept, outside 1..size.
    bool setDelay(std::int32_t frames) noexcept;
    std::int32_t delay() const noexcept { return delay_; }
    std::int32_t size() const noexcept { return line_.size(); }
    void clear() noexcept { line_.clear(); }

    // count frames of v = x − g × d, output = g × v + d, v written into the line;
    // d the line `delay` frames back. Coefficient and input are constant or one value per frame;
    // the output becomes a mono signal.
    void process(const AudioBuffer* coefficient, const AudioBuffer* input, AudioBuffer* output,
                 std::int32_t count) noexcept;

private:
    MirroredLine line_;
    std::int32_t delay_ = 4;
    std::int32_t position_ = 0;
};

class NestedAllpassDelayLine
{
public:
    explicit NestedAllpassDelayLine(std::int32_t size);

    // Each false, and the delay kept, outside 1..size.
    bool setDelays(std::int32_t outer, std::int32_t inner) noexcept;
    std::int32_t size() const noexcept { return outer_.size(); }
    void clear() noexcept
    {
        outer_.clear();
        inner_.clear();
    }

    // count frames: w = x − g × b, output = g × w + b; v = w − h × c; line 1
    // takes h × v + c and line 2 takes v (b, c the lines read delay 1 and delay 2 back).
    void process(const AudioBuffer* input, AudioBuffer* output, const AudioBuffer* outerCoefficient,
                 const AudioBuffer* innerCoefficient, std::int32_t count) noexcept;

private:
    MirroredLine outer_;
    MirroredLine inner_;
    std::int32_t delay1_ = 4;
    std::int32_t delay2_ = 4;
    std::int32_t position_ = 0;
};

} // namespace engine
