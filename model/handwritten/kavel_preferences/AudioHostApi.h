#pragma once

#include "kavel_preferences/AudioHostApiBase.h"

#include "engine/devices/AudioHostApiIoDevice.h"

#include <memory>

namespace engine {
class Engine;
}

namespace kvl::preferences {

// The engine's interface of every audio host interface: reading a device's capabilities, listing
// the devices it sees, init and deinit (only the selected interface is initialised), the model
// device it would open, and opening it for an engine. Model thread.
class AudioHostApi : public AudioHostApiBase
{
public:
    using AudioHostApiBase::AudioHostApiBase;

    // "update_device_metadata" from the application.
    void updateDeviceMetadata(AudioIoDevice* audioIoDevice) override;

    // Writes the device's capabilities into the model device; nothing by default.
    virtual void readDeviceMetadata(AudioIoDevice*) {}
    // Reports the devices the interface sees (begin, one add per device, finish); nothing by
    // default.
    virtual void enumerateDevices() {}
    virtual void init() { initialised_ = true; }
    virtual void deinit() { initialised_ = false; }
    virtual AudioIoDevice* selectedDevice() { return nullptr; }
    // A new, unopened device for `engine`, or none (the engine then fails to start).
    virtual std::unique_ptr<engine::IoDevice> openDevice(engine::Engine&) { return nullptr; }

    bool isInitialised() const noexcept { return initialised_; }

protected:
    bool initialised_ = false;
};

} // namespace kvl::preferences
