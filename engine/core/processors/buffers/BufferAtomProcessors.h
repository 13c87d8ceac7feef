#pragma once
// The shared circular buffer of the buffer writer and reader atoms: one writer processor records
// its input into it, readers elsewhere in the device read it back with a delay (delay lines and
// feedback paths built from atoms).
//
// Ownership: the writer processor makes its buffer on the model thread and publishes it in its
// atom's slot; a reader processor takes a reference from the slot when it is built. A buffer lives
// as long as its writer or any reader holds it, and since processors are built and destroyed on
// the model thread, no buffer is ever freed on the audio thread nor while a reader can still run.
// When the writer is rebuilt, the model rebuilds its readers too, so that they follow the new
// buffer.

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/ZeroedFloats.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace engine {

// capacity + 4 floats of interleaved frames; the 4 floats past the capacity repeat the first 4.
// The write index and the fill (floats written since the writer's last activation, at most the
// capacity) are published with release stores, so a reader on another worker sees whole writes.
class CircularBuffer
{
public:
    static constexpr std::int32_t guard = 4;

    // A zeroed buffer for `seconds` of `channels` channels (1, 2 or 4) at `rate`: the capacity is
    // the power of two at or above truncate(rate × seconds × channels) + 32 floats.
    CircularBuffer(double rate, double seconds, std::int32_t channels);

    static std::int32_t capacityFor(double rate, double seconds, std::int32_t channels) noexcept;

    float* data() const noexcept { return data_.get(); }
    std::int32_t channels() const noexcept { return channels_; }
    std::int32_t capacity() const noexcept { return capacity_; }
    std::int32_t writeIndex() const noexcept { return write_.load(std::memory_order_acquire); }
    std::int32_t fill() const noexcept { return fill_.load(std::memory_order_acquire); }

    // The writer's side: `frames` frames of `input` (narrower inputs repeat channel 0, constants
    // their frame), then the index and fill advance.
    void write(const struct AudioBuffer& input, std::int32_t frames) noexcept;
    // The writer's activation: nothing written yet, and `floats` floats before the write index
    // cleared.
    void restart(std::int32_t floats) noexcept;

private:
    struct Free
    {
        void operator()(float* p) const noexcept { std::free(p); }
    };
    std::int32_t channels_;
    std::int32_t capacity_;
    std::unique_ptr<float[], Free> data_;
    std::atomic<std::int32_t> write_{0};
    std::atomic<std::int32_t> fill_{0};
};

// Where a writer atom keeps the buffer of its current processor (model thread).
struct CircularBufferSlot
{
    std::shared_ptr<CircularBuffer> buffer;
};

struct BufferWriterSettings
{
    double bufferLength = 1.0; // seconds
    // The writer atom's slot, given the new buffer; none in tests that keep it themselves.
    std::shared_ptr<CircularBufferSlot> slot;
};

// Records its input into its buffer every slice. Inport 0 the signal; no outports. The buffer's
// channels are those of the first input kind (mono, stereo, four channels).
class BufferWriterAtomProcessor final : public Processor
{
public:
    BufferWriterAtomProcessor(const ProcessorCreationRecord& record,
                              const ProcessorCreationParameters& parameters = {},
                              const BufferWriterSettings& settings = {});

    const Outport* getOutport(std::int32_t) override { return nullptr; }
    Inport* getInport(std::int32_t port) override { return port == 0 ? &input_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 0; }
    ProcessFunction getProcessFunction() override;
    void activate() override;
    void process(const BlockContext& context) noexcept;

    const std::shared_ptr<CircularBuffer>& buffer() const noexcept { return buffer_; }

private:
    AudioInport input_;
    std::shared_ptr<CircularBuffer> buffer_;
    std::int32_t blockFloats_;
};

struct BufferReaderSettings
{
    std::int32_t interpolation = 2; // 0 nearest, 1 linear, 2 16-tap FIR
    std::shared_ptr<CircularBuffer> buffer;
};

// Reads its writer's buffer `delay` seconds back (inport 0, one channel). The delay is at least
// one engine block plus 16 frames and at most what the buffer holds; until the writer has written
// the whole span a read needs, the reader gives silence. "nearest" reads whole frames at the
// first frame's delay, "linear" interpolates between the two frames around it, "fir" reads a
// 16-tap windowed sinc per frame at each frame's delay. One- and two-channel buffers are adapted to
// the output's channels. Message 0x40000354 (int32) changes the interpolation; without a buffer or
// with a mode outside 0 to 2 the reader is not run and its output stays silent.
class BufferReaderAtomProcessor final : public Processor
{
public:
    static constexpr std::int32_t interpolationMessage = 0x40000354;

    BufferReaderAtomProcessor(const ProcessorCreationRecord& record,
                              const ProcessorCreationParameters& parameters = {},
                              const BufferReaderSettings& settings = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override { return port == 0 ? &input_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

    // Frames of the least delay (the engine block at this rate plus 16).
    std::uint64_t minimumDelay() const noexcept { return minimumDelay_ >> 32; }
    const CircularBuffer* buffer() const noexcept { return buffer_.get(); }

private:
    // The delay in 32.32 frames for `seconds`, clamped.
    std::uint64_t delayOf(float seconds) const noexcept;
    void silence() noexcept;
    void readWhole(std::int32_t frames, std::uint64_t delay, bool linear) noexcept;
    void readFir(std::int32_t frames) noexcept;

    AudioInport input_;
    AudioOutport output_;
    std::shared_ptr<CircularBuffer> buffer_;
    double delayScale_;
    std::uint64_t minimumDelay_;
    std::uint64_t maximumDelay_ = 0;
    std::int32_t interpolation_;
};

} // namespace engine
