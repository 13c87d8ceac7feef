#pragma once

#include <cstdint>

namespace engine {

struct AudioBuffer;
struct BlockContext;

// A transport as an audio device's start request sees it: the model object, on the model thread.
class TransportRequestTarget
{
public:
    // The transport is about to start: tells the application ("transport_starting").
    virtual void transportStarting() = 0;

protected:
    ~TransportRequestTarget() = default;
};

// A transport's node as the device's ready and stop entries see it; audio thread.
class TransportPlayback
{
public:
    // State changes alone, as the device's own transport drives them.
    virtual void startPlayback() noexcept = 0;
    virtual void stopPlayback() noexcept = 0;
    // The same, then reported to the application as started or stopped (a preview transport's node
    // reports nothing).
    virtual void startPlaybackAndReport() noexcept = 0;
    virtual void stopPlaybackAndReport() noexcept = 0;

protected:
    ~TransportPlayback() = default;
};

// The transport that follows a device's own transport (JACK's), as the device's real-time
// callbacks reach it through their engine (Engine::transportSync): the document's transport node.
// Audio thread.
class TransportSync : public TransportPlayback
{
public:
    // The device's transport announced a start: tells the application ("transport_starting").
    virtual void announceStarting() noexcept = 0;

protected:
    ~TransportSync() = default;
};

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
    // Whether the device calls Engine::process once per period of a real-time clock (an audio
    // interface's, a server's), so that the next call is due a period after this one: the engine
    // then has its workers awake for it (ThreadPool::expectBatchAt). False by default.
    virtual bool cyclesInRealTime() const { return false; }

    // The transport entries, in their order of use. These defaults are those of a device without an
    // external transport master: a start request is answered at once, ready to start starts the
    // node, stop stops it. A device with its own transport overrides all three.
    // Model thread: the application asked the transport to start.
    virtual void requestTransportStart(TransportRequestTarget& transport) { transport.transportStarting(); }
    // Audio thread: the application is ready for the transport to start (node message 7).
    virtual void startTransport(TransportPlayback& node) noexcept { node.startPlaybackAndReport(); }
    // Audio thread: the application asked the transport to stop (node message 3).
    virtual void stopTransport(TransportPlayback& node) noexcept { node.stopPlaybackAndReport(); }
};

} // namespace engine
