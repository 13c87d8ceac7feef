#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/runtime/devices/DummyAudioIoDevice.h"
#include "engine/core/runtime/devices/MidiRealtimeRequests.h"

#include <cstdint>
#include <memory>

namespace engine {
class EngineNode;
}

namespace kvl::mirror {

class EngineCommandQueue;
class EngineContext;

// What KavelEngine needs of the mirrored document and its object manager. The document's engine
// side implements it; the engine calls it on the model thread, apart from transportPosition and
// setOverloadCountdown, which the device thread may call.
class EngineDocument
{
public:
    // The document's engine node, created and stored on the first request. The engine installs
    // it as its root and owns it from then on.
    virtual engine::EngineNode* getOrCreateEngineNode() = 0;
    // Marks the document node as run by the dummy device.
    virtual void setRunningWithoutDevice() = 0;
    // The transport's current beat position.
    virtual double transportPosition() = 0;
    // Shows the overload flag for this many meter updates.
    virtual void setOverloadCountdown(std::int32_t meterUpdates) = 0;
    // Tells the application (the document's device_stopped_responding operation).
    virtual void deviceStoppedResponding() = 0;
    // Runs the object manager's deferred callbacks.
    virtual void runDeferredCallbacks() = 0;
    // The context through which the document's engine objects reach this engine's queue.
    virtual EngineContext& engineContext() = 0;

protected:
    ~EngineDocument() = default;
};

// What the plug-in host is told of the engine's format: new plug-in instances take it.
class PluginHostFormat
{
public:
    virtual void setProcessingFormat(std::int32_t sampleRate, std::int32_t blockSize) = 0;

protected:
    ~PluginHostFormat() = default;
};

// The engine of a mirrored document: the command queue between the model and the audio thread,
// the slice-size rule, the meter cadence, the overload report and the device watchdog.
class KavelEngine : public engine::Engine
{
public:
    // Meter updates the overload flag stays on after an overload.
    static constexpr std::int32_t overloadMeterUpdates = 50;
    // The watchdog's patience: no slice for this long makes it doubt the device, and it asks the
    // device once the doubt has lasted confirmMillis.
    static constexpr std::int64_t silenceMillis = 5000;
    static constexpr std::int64_t confirmMillis = 1000;

    // Creates the command queue with a batch open and attaches it to the document's context.
    // pluginHost may be null.
    KavelEngine(EngineDocument& document, PluginHostFormat* pluginHost);
    // Stops the device, detaches the queue from the document's context, then deletes it.
    ~KavelEngine() override;

    // The document's node as root (with the run orders of its modules), run by the device or the
    // dummy device (sample rate of the plug-in host given by the caller).
    void start() override;
    void startWithoutDevice(double pluginHostRate);
    void startWithoutDevice() override { startWithoutDevice(engine::DummyAudioIoDevice::rate); }

    // The first quotient deviceFrames / i, i = 1 to 15, that lies in 32 .. 1024 and divides the
    // block evenly. IOException "Could not find a suitable internal buffer size for buffer size: "
    // and the frames when there is none.
    std::int32_t sliceSize(std::int32_t deviceFrames) override;
    double transportPosition() override { return document_.transportPosition(); }
    void reportOverload() override { document_.setOverloadCountdown(overloadMeterUpdates); }
    // From then on the command queue applies each batch at once.
    void deviceLost() override;
    // The slice time, then the meter cadence: a meter update every 15 ms of frames (never while
    // rendering offline), and the slice counter.
    void sliceTiming() override;

    // The watchdog, every 15 ms on the model thread: a device that has delivered no slice for
    // silenceMillis and, confirmMillis later, answers that it is not alive stops the engine
    // (state idle, running flag off) and is reported once to the document.
    void checkDeviceAlive();

    EngineCommandQueue& commandQueue() noexcept { return *queue_; }
    std::int32_t meterCountdown() const noexcept { return meterCountdown_; }
    // The transport's MIDI start, stop and clock requests, which the MIDI sender takes.
    engine::MidiRealtimeRequests& midiRealtimeRequests() noexcept { return midiRealtimeRequests_; }

private:
    // What processors are built for: the device's rate and the longest slice.
    engine::ProcessingFormat processingFormat() const;
    void installRoot(engine::EngineNode* node);
    void installDocumentRoot();

    std::unique_ptr<EngineCommandQueue> queue_;
    EngineDocument& document_;
    PluginHostFormat* pluginHost_;
    std::int32_t meterCountdown_ = 0; // frames until the next meter update; device thread
    engine::MidiRealtimeRequests midiRealtimeRequests_;
};

} // namespace kvl::mirror
