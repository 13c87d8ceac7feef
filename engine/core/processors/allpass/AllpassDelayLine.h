#pragma once
// Schroeder allpass diffusers over a power-of-two delay line with a delay in frames and a
// per-frame coefficient: the plain line of the allpass filter atom and the nested line (an inner
// allpass inside the outer one's delay path). Both work in groups of 4 frames; the 4 floats after
// the end of a line mirror its first 4, so that a group read across the wrap is one piece.
//
// Delays run from 4 (a group must not read what it writes) to the line's size; others are refused.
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
    static constexpr std::int32_t minimumDelay = 4;

    // `size` is rounded up to a power of two, at least 4. The delay starts at 4.
    explicit AllpassDelayLine(std::int32_t size);

    // False, and the delay kept, outside 4..size.
    bool setDelay(std::int32_t frames) noexcept;
    std::int32_t delay() const noexcept { return delay_; }
    std::int32_t size() const noexcept { return line_.size(); }

    // count frames (a multiple of 4) of v = x − g × d, output = g × v + d, v written into the line;
    // d the line `delay` frames back. Coefficient and input are constant or one value per frame;
    // the output becomes a mono signal.
    void process(const AudioBuffer* coefficient, const AudioBuffer* input, AudioBuffer* output,
                 std::int32_t count) noexcept;

private:
    MirroredLine line_;
    std::int32_t delay_ = minimumDelay;
    std::int32_t position_ = 0;
};

class NestedAllpassDelayLine
{
public:
    explicit NestedAllpassDelayLine(std::int32_t size);

    // Each false, and the delay kept, outside 4..size.
    bool setDelays(std::int32_t outer, std::int32_t inner) noexcept;
    std::int32_t size() const noexcept { return outer_.size(); }

    // count frames (a multiple of 4): w = x − g × b, output = g × w + b; v = w − h × c; line 1
    // takes h × v + c and line 2 takes v (b, c the lines read delay 1 and delay 2 back).
    void process(const AudioBuffer* input, AudioBuffer* output, const AudioBuffer* outerCoefficient,
                 const AudioBuffer* innerCoefficient, std::int32_t count) noexcept;

private:
    MirroredLine outer_;
    MirroredLine inner_;
    std::int32_t delay1_ = AllpassDelayLine::minimumDelay;
    std::int32_t delay2_ = AllpassDelayLine::minimumDelay;
    std::int32_t position_ = 0;
};

} // namespace engine
