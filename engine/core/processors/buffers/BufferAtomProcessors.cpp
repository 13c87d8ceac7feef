/*
 * Implements a delay line split between two processors: a writer appends its input to a ring of
 * floats, and a reader takes frames from a set distance behind the write index. The writer makes
 * the ring and publishes it through a slot; the reader takes its pointer at construction, so the
 * ring must exist by then. Each reader compares its delay with the ring's fill count and outputs
 * silence for what has not been written since the last restart.
 */
#include "engine/core/processors/buffers/BufferAtomProcessors.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OutputChannels.h"
#include "engine/core/processors/RateFactor.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine {

namespace {

constexpr std::int32_t largestCapacity = 1 << 28;

// Falls back to one channel when there is no input or its kind carries no audio, so later
// divisions by the channel count are valid.
std::int32_t bufferChannels(const ProcessorCreationRecord& record) noexcept
{
    const std::int32_t channels = record.inputs.count > 0 ? audioChannels(record.inputs.kinds[0]) : 0;
    return channels > 0 ? channels : 1;
}

} // namespace

// Rounds up to a power of two so that indices wrap with a mask. One second of stereo at 48000
// wants 96000 floats; adding 32 and rounding gives 131072. A zero, negative or NaN length gives
// 32, and the cap keeps the result at 2^28 or less.
std::int32_t CircularBuffer::capacityFor(double rate, double seconds, std::int32_t channels) noexcept
{
    const double floats = double(float(rate)) * seconds * channels;
    const double wanted = floats > 0 ? std::min(std::trunc(floats), double(largestCapacity - 32)) : 0.0;
    return std::int32_t(std::bit_ceil(std::uint32_t(wanted) + 32u));
}

// The allocation reads capacity_, so that member must stay declared before data_.
CircularBuffer::CircularBuffer(double rate, double seconds, std::int32_t channels)
    : channels_(channels), capacity_(capacityFor(rate, seconds, channels)),
      data_(zeroedFloats(capacity_ + guard))
{
}

void CircularBuffer::write(const AudioBuffer& input, std::int32_t frames) noexcept
{
    float* data = data_.get();
    const std::int32_t mask = capacity_ - 1;
    const std::int32_t c = channels_;
    const std::int32_t start = write_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < frames; ++i) {
        const float* x = input.data() + i * input.stride;
        // Only the frame's first index is masked, which relies on the channel count dividing the
        // capacity so that no frame straddles the end. With capacity 64 in stereo and start 62,
        // frame 0 lands at 62 and 63 and frame 1 at 0.
        const std::int32_t at = (start + i * c) & mask;
        for (std::int32_t ch = 0; ch < c; ++ch)
            data[at + ch] = x[ch < input.channels ? ch : 0];
    }
    // Mirrors the ring's first floats behind its end, so a read running slightly past the end
    // finds the right samples without wrapping.
    std::copy_n(data, guard, data + capacity_);
    const std::int32_t floats = frames * c;
    // Both counters are stored with release order after the samples, so a thread that acquires
    // either one also sees the data it covers. The fill stops growing at the capacity.
    fill_.store(std::min(fill_.load(std::memory_order_relaxed) + floats, capacity_),
                std::memory_order_release);
    write_.store((start + floats) & mask, std::memory_order_release);
}

// Forgets the history without moving the write index. The zero fill holds readers back from older
// frames, and the cleared stretch gives zeros to a read that reaches just behind the restart
// point.
void CircularBuffer::restart(std::int32_t floats) noexcept
{
    float* data = data_.get();
    const std::int32_t mask = capacity_ - 1;
    const std::int32_t end = write_.load(std::memory_order_relaxed);
    // Masking also wraps negative positions: with capacity 64, end 4 and k = 6, −2 becomes 62.
    for (std::int32_t k = 1; k <= std::min(floats, capacity_); ++k)
        data[(end - k) & mask] = 0;
    std::copy_n(data, guard, data + capacity_);
    fill_.store(0, std::memory_order_release);
}

BufferWriterAtomProcessor::BufferWriterAtomProcessor(const ProcessorCreationRecord& record,
                                                     const ProcessorCreationParameters&,
                                                     const BufferWriterSettings& settings)
    : buffer_(std::make_shared<CircularBuffer>(processorRate(record), settings.bufferLength,
                                               bufferChannels(record))),
      blockFloats_((record.format.blockSize << record.rateShift) * bufferChannels(record))
{
    // The slot and this processor share ownership, so the ring outlives whichever lets go first.
    if (settings.slot)
        settings.slot->buffer = buffer_;
}

ProcessFunction BufferWriterAtomProcessor::getProcessFunction()
{
    return ProcessFunction::of<&BufferWriterAtomProcessor::process>(this);
}

void BufferWriterAtomProcessor::activate()
{
    buffer_->restart(blockFloats_);
}

void BufferWriterAtomProcessor::process(const BlockContext& context) noexcept
{
    buffer_->write(*audioInputOf(&input_), context.frames);
}

// Delays are 32.32 fixed-point frame counts, hence the scale of rate × 2^32. The minimum is a full
// block plus 16 frames, so a block of 64 without rate shift gives 80; this keeps reads clear of
// the block being written.
BufferReaderAtomProcessor::BufferReaderAtomProcessor(const ProcessorCreationRecord& record,
                                                     const ProcessorCreationParameters&,
                                                     const BufferReaderSettings& settings)
    : output_(record.format.blockSize << record.rateShift, firstOutputChannels(record)),
      buffer_(settings.buffer), delayScale_(processorRate(record) * 4294967296.0),
      minimumDelay_(std::uint64_t((record.format.blockSize << record.rateShift) + 16) << 32),
      interpolation_(settings.interpolation)
{
    // The longest delay stays one frame short of the ring: 131072 floats in stereo allow 65535
    // frames.
    if (buffer_)
        maximumDelay_ = std::uint64_t(buffer_->capacity() / buffer_->channels() - 1) << 32;
}

void BufferReaderAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    if (messageId != interpolationMessage || !arguments || arguments->count() < 1 ||
        arguments->tag(0) != Arguments::Tag::int32)
        return;
    interpolation_ = arguments->int32At(0);
    // The new mode may cross the range that getProcessFunction accepts, so the function has to be
    // chosen again.
    refreshProcessFunction(nullptr);
}

ProcessFunction BufferReaderAtomProcessor::getProcessFunction()
{
    if (!buffer_ || interpolation_ < 0 || interpolation_ > 2 || output_.buffer()->channels == 0)
        return {};
    return ProcessFunction::of<&BufferReaderAtomProcessor::process>(this);
}

// The upper limit is applied while still in double, because converting too large a value to an
// integer is undefined. Zero, negative and NaN inputs end at the minimum.
std::uint64_t BufferReaderAtomProcessor::delayOf(float seconds) const noexcept
{
    const double wanted = double(seconds) * delayScale_;
    const std::uint64_t delay = wanted > 0 ? std::uint64_t(std::min(wanted, double(maximumDelay_))) : 0;
    return std::max(delay, minimumDelay_);
}

void BufferReaderAtomProcessor::silence() noexcept
{
    AudioBuffer& out = *output_.buffer();
    std::fill_n(out.data(), AudioBuffer::constantFloats, 0.0f);
    out.makeConstant();
}

void BufferReaderAtomProcessor::process(const BlockContext& context) noexcept
{
    // Mode 2 reads a delay for every frame; modes 0 and 1 take the slice's first value for all of
    // it, and only 1 interpolates.
    if (interpolation_ == 2)
        readFir(context.frames);
    else
        readWhole(context.frames, delayOf(monoAt(*audioInputOf(&input_), 0)), interpolation_ == 1);
}

namespace {

// Output channel `och` of `outputs` from the buffer frame at float index `at`: a mono buffer
// everywhere, a stereo buffer mixed to mono for one output, else channel och modulo the buffer's.
inline float adapted(const float* frame, std::int32_t channels, std::int32_t och,
                     std::int32_t outputs) noexcept
{
    if (channels == 1)
        return frame[0];
    if (outputs == 1 && channels == 2)
        return 0.5f * (frame[0] + frame[1]);
    // Four outputs from a stereo ring take channels 0, 1, 0, 1.
    return frame[och % channels];
}

} // namespace

void BufferReaderAtomProcessor::readWhole(std::int32_t frames, std::uint64_t delay, bool linear) noexcept
{
    const CircularBuffer& buffer = *buffer_;
    const std::int32_t c = buffer.channels();
    const std::int32_t mask = buffer.capacity() - 1;
    const std::int32_t w = buffer.writeIndex();
    const auto whole = std::int32_t(delay >> 32);
    const float fraction = linear ? float(delay & 0xFFFFFFFFu) * 0x1p-32f : 0.0f;
    // Every frame the read touches must have been written since the writer's activation.
    if (std::int64_t(whole + (fraction > 0 ? 1 : 0)) * c > buffer.fill()) {
        silence();
        return;
    }
    AudioBuffer& out = *output_.buffer();
    const std::int32_t outputs = out.channels;
    const float* data = buffer.data();
    for (std::int32_t k = 0; k < frames; ++k) {
        // Index in floats, wrapped by the mask: in stereo with w = 100 and a delay of 80 frames,
        // frame 0 reads at −60, which is 131012 in a ring of 131072.
        const std::int32_t at = (w + (k - whole) * c) & mask;
        float* y = out.data() + k * outputs;
        if (fraction > 0) {
            const float* newer = data + at;
            // A longer delay lies further back, so the fraction leans towards the frame before:
            // 0.25 mixes three quarters of newer with one quarter of older.
            const float* older = data + ((at - c) & mask);
            for (std::int32_t och = 0; och < outputs; ++och) {
                const float a = adapted(newer, c, och, outputs);
                y[och] = a + fraction * (adapted(older, c, och, outputs) - a);
            }
        } else {
            for (std::int32_t och = 0; och < outputs; ++och)
                y[och] = adapted(data + at, c, och, outputs);
        }
    }
    out.stride = outputs;
}

void BufferReaderAtomProcessor::readFir(std::int32_t frames) noexcept
{
    const AudioBuffer& delayInput = *audioInputOf(&input_);
    const CircularBuffer& buffer = *buffer_;
    const std::int32_t c = buffer.channels();
    const auto size = std::uint32_t(buffer.capacity() / c); // frames
    const auto w = std::uint32_t(buffer.writeIndex() / c);
    const std::int64_t fill = buffer.fill();
    // A constant delay can be rejected once for the whole slice; a varying one is tested per frame
    // below, so only the frames that reach too far are silent.
    if (delayInput.isConstant() && std::int64_t(delayOf(monoAt(delayInput, 0)) >> 32) * c > fill) {
        silence();
        return;
    }
    AudioBuffer& out = *output_.buffer();
    const std::int32_t outputs = out.channels;
    const float* data = buffer.data();
    for (std::int32_t i = 0; i < frames; ++i) {
        const std::uint64_t delay = delayOf(monoAt(delayInput, i));
        const auto whole = std::uint32_t(delay >> 32);
        float* y = out.data() + i * outputs;
        if (std::int64_t(whole) * c > fill) {
            std::fill_n(y, outputs, 0.0f);
            continue;
        }
        // The fraction counts backwards in time and the position is its complement: a quarter,
        // 0x40000000, becomes 0xBFFFFFFF, just under three quarters.
        const std::uint32_t position = 0xFFFFFFFFu - std::uint32_t(delay & 0xFFFFFFFFu);
        // Unsigned wrap-around is harmless for a power-of-two size: w = 10 and a delay of 80 give
        // 2^32 − 70, the same place as size − 70.
        const std::uint32_t start = w + std::uint32_t(i) - whole;
        float frame[4];
        if (c == 1 && outputs == 1) {
            y[0] = sincRead(position, data, start, size);
            continue;
        }
        if (c == 1)
            frame[0] = sincRead(position, data, start, size);
        else if (c == 2)
            sincReadStereo(position, data, start, size, frame[0], frame[1]);
        else
            sincReadFrame(position, data, start, size, c, frame);
        // The kernel runs once per ring channel, and the outputs are then mapped from that one
        // interpolated frame.
        for (std::int32_t och = 0; och < outputs; ++och)
            y[och] = adapted(frame, c, och, outputs);
    }
    out.stride = outputs;
}

} // namespace engine
