#pragma once

#include <cstdint>

namespace engine {

struct AudioBuffer;
struct BlockContext;

// An audio device as the engine drives it: opened, started and stopped by the engine's owner on the
// model thread; once started, the device's own thread calls Engine::process once per device block
// and writes the graph's outputs through writeOutputs from inside that call.
class IoDevice
{
public:
    IoDevice() = default;
    IoDevice(const IoDevice&) = delete;
    IoDevice& operator=(const IoDevice&) = delete;
    virtual ~IoDevice() = default;

    // The document's block context, once per slice, for devices that keep it; device thread.
    virtual void setBlockContext(const BlockContext*) {}
    // Opens the device and reports its active settings; throws base::core::IOException on failure.
    virtual void open() = 0;
    // Starts calling the engine; `time` is the wall clock in milliseconds. A device that cannot
    // start throws base::core::Exception with its reason.
    virtual void start(std::int64_t time) = 0;
    // Stops calling the engine; returns once the device thread has finished its current block.
    virtual void stop() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Every device of this system can be used once made.
    virtual bool isAvailable() const { return true; }
    virtual double sampleRate() const = 0;
    virtual std::int32_t blockSize() const = 0; // frames per device block
    // Whether input channel `channel` is fed by hardware rather than by another program; a device
    // that cannot tell answers true.
    virtual bool isInputPhysical(std::int32_t) const { return true; }
    virtual std::int32_t inputLatency(std::int32_t channel) const = 0; // frames
    virtual std::int32_t outputLatency() const = 0;                    // frames
    // Reads device input channel channels[i] of the current block, `frames` frames from the frame
    // offset, into channel i of the buffer (i below count and the buffer's channel count), and sets
    // the buffer's stride to its channel count (interleaved). A device without inputs makes the
    // buffer a constant zero (stride 0, the first floats zero). Device thread.
    virtual void readInputs(AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                            std::int32_t frames, std::int32_t offset) = 0;
    // Writes channel i of the buffer (i below count and the buffer's channel count), `frames`
    // frames, to device output channel channels[i] at the frame offset of the block. The buffer
    // may be a constant (stride 0), mono or interleaved stereo. Device thread.
    virtual void writeOutputs(const AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                              std::int32_t frames, std::int32_t offset) = 0;
    virtual std::int32_t inputChannelCount() const = 0;
    virtual std::int32_t outputChannelCount() const = 0;
    // Asked by the engine's watchdog when no block came for seconds: whether the device still
    // works. A device class that can tell overrides it; the base has no answer and ends the process
    // ("Not implemented").
    virtual bool isAlive();
};

} // namespace engine
