#pragma once

#include "engine/core/runtime/devices/IoDevice.h"

#include <cstdint>

namespace engine {
class Engine;
}

namespace kvl::core {
class KavelEngine;
class Transport;
class TransportNode;
} // namespace kvl::core

namespace kvl::preferences {

class AudioIoDeviceConnection;
class UserDefinedAudioBus;

// A device opened for a model device of the preferences: the engine's device interface with the
// transport hand-offs and the notifications about the buses and connections that the user edits.
// The transport entries default to starting and stopping at once; a device that follows another
// transport (JACK) replaces them. The notifications do nothing unless a device replaces them.
class AudioHostApiIoDevice : public engine::IoDevice
{
public:
    // Transport actions posted to the transport's model object through the engine's action ring.
    static constexpr std::int32_t transportStartingAction = 4;
    static constexpr std::int32_t transportStartedAction = 5;
    static constexpr std::int32_t transportStoppedAction = 6;

    // `engine` runs the device; its action ring carries the transport's reports when it is a
    // KavelEngine.
    explicit AudioHostApiIoDevice(engine::Engine& engine);

    // Model thread: the application asks the transport to start. The default lets the transport
    // report transport_starting at once.
    virtual void requestTransportStart(core::Transport& transport);
    // Audio thread: the transport node got the stop (start) message. The default stops (starts)
    // the node's playback and, unless it is a preview transport, posts the transport's model
    // action 6, transport_stopped (5, transport_started).
    virtual void stopTransport(core::TransportNode& transport) noexcept;
    virtual void startTransport(core::TransportNode& transport) noexcept;

    // Model thread, after the model's edit.
    virtual void outputBusAdded(UserDefinedAudioBus&) {}
    virtual void outputBusRemoved(UserDefinedAudioBus&) {}
    virtual void inputBusAdded(UserDefinedAudioBus&) {}
    virtual void inputBusRemoved(UserDefinedAudioBus&) {}
    virtual void outputConnectionAdded(AudioIoDeviceConnection&) {}
    virtual void outputConnectionRemoved(AudioIoDeviceConnection&) {}
    virtual void inputConnectionAdded(AudioIoDeviceConnection&) {}
    virtual void inputConnectionRemoved(AudioIoDeviceConnection&) {}
    virtual void inputBusRenamed(UserDefinedAudioBus&) {}
    virtual void outputBusRenamed(UserDefinedAudioBus&) {}

    engine::Engine& engine() const noexcept { return engine_; }

protected:
    // Posts a transport action for the node's model object, unless the node belongs to a preview
    // transport (those do not report to the model). Audio thread.
    void postTransportAction(core::TransportNode& transport, std::int32_t code) noexcept;

private:
    engine::Engine& engine_;
    core::KavelEngine* kavelEngine_;
};

} // namespace kvl::preferences
