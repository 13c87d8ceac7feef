/*
 * Runs plain and nested allpass diffusers over ring buffers whose power-of-two size lets an index
 * wrap with a bit mask. Each call reads the delayed values, computes the output and what goes back
 * into the line, and then stores that at the write position. Whole groups of four frames go first
 * and leftover frames singly, both giving the same recursion. The write position and line contents
 * carry over between calls, so a signal may be cut into blocks of different lengths.
 */
#include "engine/core/processors/allpass/AllpassDelayLine.h"

#include "engine/core/dsp/AudioBuffer.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

namespace engine {

namespace {

// Group length and count of mirrored floats in one. The inline store in the header writes the
// literal 4 for the same purpose, so the two must change together.
constexpr std::int32_t mirror = 4;

std::int32_t lineSize(std::int32_t size)
{
    // Rounding up, for example 10 to 16, makes size − 1 a valid wrap mask; the floor of 4
    // guarantees a full group to mirror.
    return std::int32_t(std::bit_ceil(std::uint32_t(size < mirror ? mirror : size)));
}

// Frame i's value of a constant or per-frame mono buffer.
inline float valueAt(const AudioBuffer& b, std::int32_t i) noexcept
{
    return b.data()[i * b.stride];
}

} // namespace

void MirroredLine::Deleter::operator()(float* p) const noexcept
{
    std::free(p);
}

MirroredLine::MirroredLine(std::int32_t size) : size_(lineSize(size))
{
    // aligned_alloc needs a multiple of the alignment: 16 + 4 floats are 80 bytes, rounded up to
    // 96.
    const std::size_t bytes = (std::size_t(size_ + mirror) * sizeof(float) + 31) & ~std::size_t(31);
    auto* line = static_cast<float*>(std::aligned_alloc(32, bytes));
    if (!line)
        throw std::bad_alloc();
    std::memset(line, 0, bytes);
    data_.reset(line);
}

void MirroredLine::clear() noexcept
{
    std::memset(data_.get(), 0, std::size_t(size_ + mirror) * sizeof(float));
}

void MirroredLine::storeGroup(std::int32_t position, const float* group) noexcept
{
    float* line = data_.get();
    const std::int32_t mask = size_ - 1;
    for (std::int32_t k = 0; k < mirror; ++k) {
        // Each index wraps by itself: at position 14 of 16 the group lands in 14, 15, 0 and 1, and
        // the last two are copied to 16 and 17.
        const std::int32_t at = (position + k) & mask;
        line[at] = group[k];
        if (at < mirror)
            line[size_ + at] = group[k];
    }
}

AllpassDelayLine::AllpassDelayLine(std::int32_t size) : line_(size) {}

bool AllpassDelayLine::setDelay(std::int32_t frames) noexcept
{
    if (frames < minimumDelay || frames > line_.size())
        return false;
    delay_ = frames;
    return true;
}

void AllpassDelayLine::process(const AudioBuffer* coefficient, const AudioBuffer* input, AudioBuffer* output,
                               std::int32_t count) noexcept
{
    const float* line = line_.data();
    const std::int32_t mask = line_.size() - 1;
    float* out = output->data();
    // With a delay of 1, frame 1 needs the value frame 0 has yet to store, so nothing is grouped.
    // Otherwise 10 frames give 8 grouped and 2 single.
    const std::int32_t grouped = delay_ >= mirror ? count & ~(mirror - 1) : 0;
    for (std::int32_t o = 0; o < grouped; o += mirror) {
        // With size 16, position 2 and delay 5 the index is −3 & 15 = 13, and the group reads 13
        // to 16, where 16 mirrors 0.
        const float* d = line + ((position_ + o - delay_) & mask);
        float v[mirror];
        for (std::int32_t k = 0; k < mirror; ++k) {
            const float g = valueAt(*coefficient, o + k);
            v[k] = valueAt(*input, o + k) - g * d[k];
            out[o + k] = g * v[k] + d[k];
        }
        line_.storeGroup((position_ + o) & mask, v);
    }
    for (std::int32_t i = grouped; i < count; ++i) {
        const float d = line[(position_ + i - delay_) & mask];
        const float g = valueAt(*coefficient, i);
        const float v = valueAt(*input, i) - g * d;
        out[i] = g * v + d;
        line_.store((position_ + i) & mask, v);
    }
    position_ = (position_ + count) & mask;
    output->stride = output->channels;
}

NestedAllpassDelayLine::NestedAllpassDelayLine(std::int32_t size) : outer_(size), inner_(size) {}

bool NestedAllpassDelayLine::setDelays(std::int32_t outer, std::int32_t inner) noexcept
{
    const auto valid = [this](std::int32_t d) { return d >= AllpassDelayLine::minimumDelay && d <= size(); };
    // Both delays are checked before either is assigned, so one bad value leaves the pair
    // unchanged.
    if (!valid(outer) || !valid(inner))
        return false;
    delay1_ = outer;
    delay2_ = inner;
    return true;
}

void NestedAllpassDelayLine::process(const AudioBuffer* input, AudioBuffer* output,
                                     const AudioBuffer* outerCoefficient, const AudioBuffer* innerCoefficient,
                                     std::int32_t count) noexcept
{
    const std::int32_t mask = size() - 1;
    float* out = output->data();
    const std::int32_t grouped = delay1_ >= mirror && delay2_ >= mirror ? count & ~(mirror - 1) : 0;
    for (std::int32_t o = 0; o < grouped; o += mirror) {
        const float* b = outer_.data() + ((position_ + o - delay1_) & mask);
        const float* c = inner_.data() + ((position_ + o - delay2_) & mask);
        float toOuter[mirror], toInner[mirror];
        for (std::int32_t k = 0; k < mirror; ++k) {
            const float g = valueAt(*outerCoefficient, o + k);
            const float h = valueAt(*innerCoefficient, o + k);
            const float w = valueAt(*input, o + k) - g * b[k];
            out[o + k] = g * w + b[k];
            // The inner stage filters w on its way into the outer line, so it reaches the output
            // one outer delay later. With g = h = 0.5, empty lines and input 1, the output is 0.5,
            // the outer line takes 0.5 and the inner takes 1.
            const float v = w - h * c[k];
            toOuter[k] = h * v + c[k];
            toInner[k] = v;
        }
        outer_.storeGroup((position_ + o) & mask, toOuter);
        inner_.storeGroup((position_ + o) & mask, toInner);
    }
    for (std::int32_t i = grouped; i < count; ++i) {
        const float b = outer_.data()[(position_ + i - delay1_) & mask];
        const float c = inner_.data()[(position_ + i - delay2_) & mask];
        const float g = valueAt(*outerCoefficient, i);
        const float h = valueAt(*innerCoefficient, i);
        const float w = valueAt(*input, i) - g * b;
        out[i] = g * w + b;
        const float v = w - h * c;
        outer_.store((position_ + i) & mask, h * v + c);
        inner_.store((position_ + i) & mask, v);
    }
    // One position serves both lines, which works because they are built with equal sizes.
    position_ = (position_ + count) & mask;
    output->stride = output->channels;
}

} // namespace engine
