#pragma once

#include "engine/core/runtime/devices/IoDevice.h"

#include <cstdint>

namespace engine {
class Engine;
}

namespace kvl::core {
class KavelEngine;
class TransportNode;
} // namespace kvl::core

namespace kvl::preferences {

class AudioIoDeviceConnection;
class UserDefinedAudioBus;

// A device opened for a model device of the preferences: the engine's device interface with the
// notifications about the buses and connections that the user edits. The transport entries are
// the engine device interface's own (requestTransportStart, startTransport, stopTransport): their
// defaults start and stop at once, and a device that follows another transport (JACK) overrides
// them there, where the transport's model object and node call them. The notifications do nothing unless a
// device replaces them.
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
