#pragma once

#include "engine/core/runtime/devices/IoDevice.h"
#include "engine/devices/DeviceSettings.h"

#include <memory>

namespace engine {
class Engine;
}

namespace base::core {
class String;
}

namespace engine::devices {

// The line a device failure that nobody else hears of leaves on standard output: "Exception
// thrown: " and the message. Model thread.
void printExceptionThrown(const base::core::String& message);

// A device opened for the settings a user chose in the preferences: the engine's device interface,
// the settings as a plain record, the host it reports to, and the notifications about the buses
// and connections that the user edits while it lives. The transport entries are the engine device
// interface's own (requestTransportStart, startTransport, stopTransport): their defaults start and
// stop at once, and a device that follows another transport (JACK) overrides them. The
// notifications do nothing unless a device replaces them.
class AudioHostApiIoDevice : public engine::IoDevice
{
public:
    // `engine` runs the device; a device with its own transport reaches the document's transport
    // through it (engine::Engine::transportSync). Without a host, reports go nowhere.
    AudioHostApiIoDevice(engine::Engine& engine, DeviceSettings settings, std::unique_ptr<DeviceHost> host);

    // Model thread, after the user's edit: the settings as they are now, then what changed. A bus
    // or connection that went is described as it was.
    void updateSettings(DeviceSettings settings) { settings_ = std::move(settings); }
    virtual void busAdded(Direction, const AudioBusSettings&) {}
    virtual void busRemoved(Direction, const AudioBusSettings&) {}
    virtual void busRenamed(Direction, const AudioBusSettings&) {}
    // `index` is the connection's place in settings().connections(direction).
    virtual void connectionAdded(Direction, std::size_t /*index*/) {}
    virtual void connectionRemoved(Direction, const AudioConnectionSettings&) {}

    const DeviceSettings& settings() const noexcept { return settings_; }
    DeviceHost& host() const noexcept { return *host_; }
    engine::Engine& engine() const noexcept { return engine_; }

private:
    engine::Engine& engine_;
    DeviceSettings settings_;
    std::unique_ptr<DeviceHost> host_;
};

} // namespace engine::devices
