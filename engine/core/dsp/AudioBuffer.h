#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace engine {

// The block of audio that an outport owns and every buffer kernel reads and writes: a 16-byte
// header, then interleaved 32-bit float frames. Header and data are one allocation aligned to 32
// bytes, so the data starts on a 16-byte boundary. The data holds channels x frames floats rounded
// up to a multiple of 8, and never fewer than 8, so that vector code may work 8 floats at a time
// from the start of the data without a tail.
//
// Constant form (stride 0): one frame standing for the whole block, repeated over the first 8
// floats: a mono value 8 times, a stereo pair 4 times, a four-channel frame twice. Vector code reads
// the first 8 floats of a constant and of a signal alike and only advances through a signal.
//
// Buffers are allocated on the model thread when their port is made, never while processing; on the
// audio thread (or the worker running the owning component) one thread writes a buffer at a time.
struct AudioBuffer
{
    std::int32_t stride;   // floats from one frame to the next: 0 for the constant form, else channels
    std::int32_t channels; // 1, 2 or 4
    std::int32_t frames;   // frame capacity; kernels are given frame counts up to it
    std::int32_t unused;   // pads the header to 16 bytes

    static constexpr std::size_t headerBytes = 16;
    // The floats of the replicated constant frame; also the least data a buffer has.
    static constexpr std::uint32_t constantFloats = 8;

    // Floats of data for `frames` frames of `channels` channels: the product rounded up to a
    // multiple of 8, at least 8.
    static constexpr std::uint64_t floatCapacity(std::uint32_t frames, std::uint32_t channels)
    {
        const std::uint64_t n = std::uint64_t(frames) * channels;
        return n <= constantFloats ? constantFloats : (n + 7) & ~std::uint64_t(7);
    }
    // Bytes of a whole record: header and data.
    static constexpr std::uint64_t byteSize(std::uint32_t frames, std::uint32_t channels)
    {
        return headerBytes + 4 * floatCapacity(frames, channels);
    }

    // The record as the constant zero (stride 0, the first 8 floats 0), in a fresh 32-byte aligned
    // allocation. Throws std::bad_alloc when there is no memory.
    struct Deleter
    {
        void operator()(AudioBuffer* buffer) const noexcept;
    };
    using Ptr = std::unique_ptr<AudioBuffer, Deleter>;
    static Ptr allocate(std::int32_t frames, std::int32_t channels);
    // The same record in memory of the caller's (a temporary on the stack, say): at least
    // byteSize(frames, channels) bytes, 16-byte aligned. Returns the header at `memory`.
    static AudioBuffer* placeAt(void* memory, std::int32_t frames, std::int32_t channels) noexcept;

    // Forced inline: the per-processor-level kernel sources use these, and an out-of-line copy
    // built for one instruction set must never be linked in for another.
    [[gnu::always_inline]] float* data() noexcept { return reinterpret_cast<float*>(this + 1); }
    [[gnu::always_inline]] const float* data() const noexcept
    {
        return reinterpret_cast<const float*>(this + 1);
    }
    [[gnu::always_inline]] bool isConstant() const noexcept { return stride == 0; }

    // Turns the buffer into the constant form of the frame at the start of its data: stride 0, and
    // the frame replicated over the first 8 floats by the channel count (1, 2 or 4; any other count
    // leaves the floats after the first frame as they are).
    [[gnu::always_inline]] void makeConstant() noexcept
    {
        stride = 0;
        replicateFrame(data(), channels);
    }
    // The replication of makeConstant on floats of the caller's, by a channel count of its choice.
    [[gnu::always_inline]] static void replicateFrame(float* data, std::int32_t channels) noexcept
    {
        if (channels == 1 || channels == 2 || channels == 4) {
            for (std::int32_t i = channels; i < std::int32_t(constantFloats); ++i)
                data[i] = data[i - channels];
        }
    }

    AudioBuffer(const AudioBuffer&) = delete; // the header alone is not the buffer
    AudioBuffer& operator=(const AudioBuffer&) = delete;

private:
    AudioBuffer() = default;
};

static_assert(sizeof(AudioBuffer) == AudioBuffer::headerBytes);

} // namespace engine
