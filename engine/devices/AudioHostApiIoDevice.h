#pragma once

#include "engine/core/runtime/devices/IoDevice.h"

#include <cstdint>

namespace engine {
class Engine;
}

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
    // `engine` runs the device; a device with its own transport reaches the document's transport
    // through it (engine::Engine::transportSync).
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

private:
    engine::Engine& engine_;
};

} // namespace kvl::preferences
