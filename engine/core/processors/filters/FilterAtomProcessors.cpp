/*
 * Maps atom values to filter codes and runs the sample loops of the cuts, the moving average and
 * maximum and the two allpass filters. Delays and the cutoff are taken from the first frame of a
 * slice, the cut and window signals frame by frame. Filter states, rings and write positions
 * outlive the slice, so a signal runs on across slice borders. The two window filters share
 * windowLength and windowRing, whose power-of-two size turns wrapping into a mask. The allpass
 * processors set the delays of their line before they hand the slice to it.
 */
#include "engine/core/processors/filters/FilterAtomProcessors.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OutputChannels.h"
#include "engine/core/processors/RateFactor.h"
#include "engine/core/processors/ZeroedFloats.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace engine {

std::int32_t BiquadCoefficientAtomProcessor::codeOf(std::int32_t value) noexcept
{
    // The index is the atom's value, and the two orders differ: 3 gives peaking (code 4) and 7
    // gives allpass (code 3). Both ends are tested before the table is read.
    constexpr std::array<FilterType, 8> codes = {
        FilterType::lowpass, FilterType::highpass, FilterType::bandpass,  FilterType::peaking,
        FilterType::notch,   FilterType::lowShelf, FilterType::highShelf, FilterType::allpass};
    return value >= 0 && value < std::int32_t(codes.size()) ? std::int32_t(codes[std::size_t(value)]) : -1;
}

std::int32_t BiquadCoefficientAtomProcessor::filterTypeOf(std::int32_t value)
{
    const std::int32_t code = codeOf(value);
    // Returning the last type makes the base class see no change. Before any valid type that is
    // -1, at which its process returns without sending.
    return code >= 0 ? code : lastType_;
}

LowOrHighCutAtomProcessor::LowOrHighCutAtomProcessor(const ProcessorCreationRecord& record,
                                                     const ProcessorCreationParameters& parameters,
                                                     const CutSettings& settings, bool lowCut)
    : rate_(float(processorRate(record))), channels_(firstOutputChannels(record)),
      poles_(std::clamp(settings.poleCount, 1, maxPoles)), lowCut_(lowCut)
{
    createPorts(record, parameters);
}

void LowOrHighCutAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    // Clamped as in the constructor, because state_ has room for maxPoles stages. Other tags and
    // empty messages change nothing. A stage that is switched on again resumes from the state it
    // had.
    if (messageId == poleCountMessage && arguments && arguments->count() > 0 &&
        arguments->tag(0) == Arguments::Tag::int32)
        poles_ = std::clamp(arguments->int32At(0), 1, maxPoles);
}

ProcessFunction LowOrHighCutAtomProcessor::getProcessFunction()
{
    // An empty function here lets process use both inports and the output without testing them.
    if (inportCount() < 2 || channels_ == 0)
        return {};
    return ProcessFunction::of<&LowOrHighCutAtomProcessor::process>(this);
}

void LowOrHighCutAtomProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& in = *audioInputOf(inports_[0].get());
    const float cutoff = monoAt(*audioInputOf(inports_[1].get()), 0);
    AudioBuffer& out = *audioOutputOf(outports_[0]);
    // The cosine and the root are computed only when the cutoff moved.
    if (cutoff != lastCutoff_) {
        lastCutoff_ = cutoff;
        const float twoPi = 2 * std::numbers::pi_v<float>;
        const float omega = cutoff * twoPi / rate_;
        const float c = std::cos(omega > 0 ? std::min(omega, twoPi) : 0.0f);
        // A quarter of the rate gives c = 0 and a = 2 - √3, about 0.27. A cutoff of 0 or below
        // gives c = 1 and a = 1, so b is 0 and the states hold still.
        a_ = 2 - c - std::sqrt((2 - c) * (2 - c) - 1);
    }
    const std::int32_t channels = out.channels;
    // The weights add up to 1, so with a below 1 a steady input settles at its own level, and the
    // low-cut, which subtracts that, at 0.
    const float a = a_, b = 1 - a_;
    for (std::int32_t i = 0; i < context.frames; ++i) {
        const float* x = in.data() + i * in.stride;
        float* y = out.data() + i * channels;
        for (std::int32_t c = 0; c < channels; ++c) {
            // Output channels beyond those of the input take its first channel, so a mono signal
            // feeds them all.
            float v = x[c < in.channels ? c : 0];
            for (std::int32_t s = 0; s < poles_; ++s) {
                float& state = state_[std::size_t(s * 4 + c)];
                state = b * v + a * state;
                // The state is updated first, since both outputs use its new value. The result is
                // the input of the next stage.
                v = lowCut_ ? v - state : state;
            }
            y[c] = v;
        }
    }
    // The loop wrote one value per channel and frame, and readers step by this stride.
    out.stride = channels;
}

OwnedFloats::OwnedFloats(std::int32_t count) : data(zeroedFloats(count)) {}

namespace {

std::int32_t windowLength(const ProcessorCreationRecord& record, const WindowSettings& settings) noexcept
{
    // Clamped before it is scaled, so a length of 0 or below counts as 1 and a huge one stays
    // bounded.
    return std::clamp(settings.lengthAt44k, 1, 1 << 20) * lengthFactorAt44k(processorRate(record));
}

std::int32_t windowRing(std::int32_t n) noexcept
{
    // 32 stays 32 and 33 becomes 64; the mask is this size less 1.
    return std::int32_t(std::bit_ceil(std::uint32_t(n)));
}

// The maximum of `start` and `count` floats from p, four lanes at a time where there are.
float maximumOf(float start, const float* p, std::int32_t count) noexcept
{
    std::int32_t k = 0;
#if defined(__SSE__)
    if (count >= 16) {
        // Each lane begins with start, so merging them needs no extra step for it. The loads are
        // unaligned because p can point anywhere in the ring.
        __m128 a = _mm_set1_ps(start), b = a, c = a, d = a;
        for (; k + 16 <= count; k += 16) {
            a = _mm_max_ps(a, _mm_loadu_ps(p + k));
            b = _mm_max_ps(b, _mm_loadu_ps(p + k + 4));
            c = _mm_max_ps(c, _mm_loadu_ps(p + k + 8));
            d = _mm_max_ps(d, _mm_loadu_ps(p + k + 12));
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, _mm_max_ps(_mm_max_ps(a, b), _mm_max_ps(c, d)));
        start = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    }
#endif
    // Takes what the blocks of 16 left, for 37 floats the last 5, or the whole run without SSE. A
    // count of 0 returns start.
    for (; k < count; ++k)
        start = std::max(start, p[k]);
    return start;
}

} // namespace

// Members are initialised in declaration order, ring_ and mask_ before n_, so they work out the
// length themselves; reciprocal_ comes after n_ and can use it.
MovingAverageFilterAtomProcessor::MovingAverageFilterAtomProcessor(const ProcessorCreationRecord& record,
                                                                   const ProcessorCreationParameters&,
                                                                   const WindowSettings& settings)
    : FixedAudioPortsProcessor<1>(record), ring_(windowRing(windowLength(record, settings))),
      mask_(windowRing(windowLength(record, settings)) - 1), n_(windowLength(record, settings)),
      reciprocal_(1.0f / float(n_))
{
}

ProcessFunction MovingAverageFilterAtomProcessor::getProcessFunction()
{
    return output()->channels > 0 ? ProcessFunction::of<&MovingAverageFilterAtomProcessor::process>(this)
                                  : ProcessFunction{};
}

void MovingAverageFilterAtomProcessor::activate()
{
    // The exact sum restarts together with its counter, so that it again spans n_ samples when it
    // replaces the running sum.
    refill_ = true;
    counted_ = 0;
    exact_ = 0;
}

void MovingAverageFilterAtomProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& in = *input(0);
    AudioBuffer& out = *output();
    float* ring = ring_.get();
    if (refill_) {
        const float r = monoAt(in, 0);
        // The whole ring is filled, not just n_ floats, so the position of write_ does not matter.
        // The mean then starts at the first sample instead of climbing from 0.
        std::fill_n(ring, mask_ + 1, r);
        sum_ = float(n_) * r;
        refill_ = false;
    }
    for (std::int32_t i = 0; i < context.frames; ++i) {
        const float x = monoAt(in, i);
        // Read before x is stored: when n_ equals the ring size both are the same slot. The mask
        // also wraps negative positions: with 64 slots and n_ 40, slot 3 reads slot 27.
        const float leaving = ring[(write_ - n_) & mask_];
        ring[write_] = x;
        write_ = (write_ + 1) & mask_;
        sum_ += x - leaving;
        writeToEveryChannel(out, i, sum_ * reciprocal_);
        exact_ += x;
        // After n_ frames exact_ holds just the samples of the window. Taking it over drops the
        // rounding errors that adding and subtracting left in sum_.
        if (++counted_ == n_) {
            sum_ = exact_;
            counted_ = 0;
            exact_ = 0;
        }
    }
    out.stride = out.channels;
}

// At least 8 slots, so the 8 mirrored floats have 8 different slots to repeat. The capacity is
// thus a multiple of 8, which keeps the rescans 8 frames apart when the position wraps.
MovingMaximumFilterAtomProcessor::MovingMaximumFilterAtomProcessor(const ProcessorCreationRecord& record,
                                                                   const ProcessorCreationParameters&,
                                                                   const WindowSettings& settings)
    : FixedAudioPortsProcessor<1>(record), capacity_(std::max(windowRing(windowLength(record, settings)), 8)),
      ring_(capacity_ + 8), n_(windowLength(record, settings))
{
}

ProcessFunction MovingMaximumFilterAtomProcessor::getProcessFunction()
{
    return output()->channels > 0 ? ProcessFunction::of<&MovingMaximumFilterAtomProcessor::process>(this)
                                  : ProcessFunction{};
}

void MovingMaximumFilterAtomProcessor::process(const BlockContext& context) noexcept
{
    const AudioBuffer& in = *input(0);
    AudioBuffer& out = *output();
    float* ring = ring_.get();
    const std::int32_t mask = capacity_ - 1;
    for (std::int32_t i = 0; i < context.frames; ++i) {
        const float x = monoAt(in, i);
        const std::int32_t p = write_;
        ring[p] = x;
        if (p < 8)
            ring[capacity_ + p] = x;
        float m;
        if (n_ <= 8) {
            m = x;
            for (std::int32_t k = 1; k < n_; ++k)
                m = std::max(m, ring[(p - k) & mask]);
        } else {
            // Between rescans the partial maximum only grows, and the 8 oldest samples close the
            // gap. With N = 32, a rescan at sample 40 covers 17 to 40 and the oldest are 9 to 16;
            // at sample 47 they are 17 to 47 and 16 to 23, so nothing outside the window counts.
            if (p & 7) {
                partial_ = std::max(partial_, x);
            } else {
                // The newer N − 8 samples of the window: x and the N − 9 before it, in at most two
                // runs of the ring.
                const std::int32_t back = n_ - 9;
                // The first run ends just before p, and the rest lies at the end of the ring. With
                // N = 32, 32 slots and p = 8, back is 23: slots 0 to 7, then 17 to 31.
                const std::int32_t first = std::min(back, p);
                const float newer = maximumOf(x, ring + p - first, first);
                partial_ = maximumOf(newer, ring + capacity_ - (back - first), back - first);
            }
            // The 8 oldest samples of the window, one piece thanks to the mirror.
            const float* oldest = ring + ((p - n_ + 1) & mask);
            m = partial_;
            for (std::int32_t k = 0; k < 8; ++k)
                m = std::max(m, oldest[k]);
        }
        writeToEveryChannel(out, i, m);
        write_ = (p + 1) & mask;
    }
    out.stride = out.channels;
}

std::int32_t allpassCapacity(double rate, double maxDelayTime) noexcept
{
    // Bounded as a double before the cast, so a huge product cannot overflow the integer. 48000 Hz
    // and 0.2 s give 9700, hence 16384.
    const double frames = std::clamp(rate * maxDelayTime + 100, 100.0, double(1 << 26));
    return std::int32_t(std::bit_ceil(std::uint32_t(frames)));
}

namespace {

// Frames of a delay in seconds at `rate`, clamped to 1 .. size.
std::int32_t delayFrames(float seconds, float rate, std::int32_t size) noexcept
{
    const double frames = double(seconds) * double(rate);
    // Written as a negation so that NaN, like anything below one frame, gives 1.
    if (!(frames >= 1))
        return 1;
    // Compared before the cast; fractions are cut off. 0.5 s at 48000 is 24000 frames, which a
    // line of 16384 limits to 16384.
    return frames >= double(size) ? size : std::int32_t(frames);
}

} // namespace

AllpassFilterAtomProcessor::AllpassFilterAtomProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters&,
                                                       const AllpassSettings& settings)
    : FixedAudioPortsProcessor<3>(record), rate_(float(processorRate(record))),
      line_(allpassCapacity(processorRate(record), settings.maxDelayTime))
{
}

ProcessFunction AllpassFilterAtomProcessor::getProcessFunction()
{
    return output()->channels == 1 ? ProcessFunction::of<&AllpassFilterAtomProcessor::process>(this)
                                   : ProcessFunction{};
}

void AllpassFilterAtomProcessor::deactivate()
{
    line_.clear();
}

void AllpassFilterAtomProcessor::process(const BlockContext& context) noexcept
{
    const std::int32_t d = delayFrames(monoAt(*input(1), 0), rate_, line_.size());
    if (d != line_.delay())
        line_.setDelay(d);
    // The gain goes in before the signal, unlike the order of the ports.
    line_.process(input(2), input(0), output(), context.frames);
}

NestedAllpassFilterAtomProcessor::NestedAllpassFilterAtomProcessor(const ProcessorCreationRecord& record,
                                                                   const ProcessorCreationParameters&,
                                                                   const AllpassSettings& settings)
    : FixedAudioPortsProcessor<5>(record), rate_(float(processorRate(record))),
      line_(allpassCapacity(processorRate(record), settings.maxDelayTime))
{
}

ProcessFunction NestedAllpassFilterAtomProcessor::getProcessFunction()
{
    return output()->channels == 1 ? ProcessFunction::of<&NestedAllpassFilterAtomProcessor::process>(this)
                                   : ProcessFunction{};
}

void NestedAllpassFilterAtomProcessor::deactivate()
{
    line_.clear();
}

void NestedAllpassFilterAtomProcessor::process(const BlockContext& context) noexcept
{
    // Each delay is limited to the size of the line by itself, not their sum.
    line_.setDelays(delayFrames(monoAt(*input(1), 0), rate_, line_.size()),
                    delayFrames(monoAt(*input(2), 0), rate_, line_.size()));
    line_.process(input(0), output(), input(3), input(4), context.frames);
}

} // namespace engine
