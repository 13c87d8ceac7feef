/*
 * Places all signals of a block in one zeroed allocation, cut into equal slices with a margin at
 * both ends. The table signals_ points past each front margin, and clearRange and copyFrom walk
 * that table, passing over empty entries.
 */
#include "engine/core/files/SampleBlockBuffer.h"

#include <cstring>
#include <new>
#include <stdexcept>

namespace engine {

namespace {

constexpr std::size_t alignment = 32;
constexpr std::size_t margin = 64; // zero bytes before each signal; at least as many follow it

} // namespace

base::core::SmartPtr<SampleBlockBuffer> SampleBlockBuffer::create(std::int64_t frames, std::int32_t channels,
                                                                  std::int32_t layers)
{
    const std::int32_t signals = layers > 1 ? layers * 2 : channels;
    if (frames < 0 || channels < 1 || layers < 1 || layers > maxLayers || (layers > 1 && channels > 2) ||
        signals > maxSignals)
        throw std::invalid_argument("sample block layout");
    // Frames are rounded up to a multiple of 8, so 10 frames take 64 bytes plus two margins, 192
    // in all. Slice and margin are both multiples of 32, which keeps every signal aligned to 32
    // bytes.
    const std::size_t slice = (std::size_t(frames + 7) & ~std::size_t(7)) * sizeof(float) + 2 * margin;
    // The pointer owns the object before the storage is requested, so if that allocation throws,
    // the destructor finds storage_ null.
    auto buffer = base::core::SmartPtr<SampleBlockBuffer>::fromNew(new SampleBlockBuffer);
    buffer->storage_ = ::operator new(slice* std::size_t(channels * layers), std::align_val_t(alignment));
    std::memset(buffer->storage_, 0, slice * std::size_t(channels * layers));
    buffer->frames_ = frames;
    buffer->channels_ = channels;
    buffer->layers_ = layers;
    auto* base = static_cast<std::uint8_t*>(buffer->storage_);
    std::int32_t used = 0;
    for (std::int32_t layer = 0; layer < layers; ++layer)
        for (std::int32_t channel = 0; channel < channels; ++channel)
            buffer->signals_[layers > 1 ? layer * 2 + channel : channel] =
                reinterpret_cast<float*>(base + std::size_t(used++) * slice + margin);
    return buffer;
}

SampleBlockBuffer::~SampleBlockBuffer()
{
    if (storage_)
        ::operator delete(storage_, std::align_val_t(alignment));
}

void SampleBlockBuffer::clearRange(std::int64_t offset, std::int64_t count) noexcept
{
    for (float* signal : signals_)
        if (signal)
            std::memset(signal + offset, 0, std::size_t(count) * sizeof(float));
}

void SampleBlockBuffer::copyFrom(const SampleBlockBuffer& source, std::int64_t sourceOffset,
                                 std::int64_t offset, std::int64_t count) noexcept
{
    // Signals missing on either side are skipped. Because of memcpy, the two ranges must not
    // overlap when source is this same buffer.
    for (std::int32_t i = 0; i < maxSignals; ++i)
        if (signals_[i] && source.signals_[i])
            std::memcpy(signals_[i] + offset, source.signals_[i] + sourceOffset,
                        std::size_t(count) * sizeof(float));
}

} // namespace engine
