#pragma once

#include "engine/devices/DeviceSettings.h"

#include "base/core/SmartPtr.h"

#include <functional>

namespace engine::devices {
class AudioHostApiIoDevice;
}

namespace kvl::preferences {

class AudioIoDevice;
class AudioIoDeviceConnection;
class UserDefinedAudioBus;

// The preferences' side of an engine device opened for a model device: builds the device's
// settings record from the model objects, hands the device each bus and connection edit made to
// the model device while it lives (registered with it), and writes what the device reports back
// into the model. The device owns its binding. Model thread, but for the reset and failure requests,
// which go to the callbacks given.
class AudioDeviceBinding final : public engine::devices::DeviceHost
{
public:
    using Direction = engine::devices::Direction;

    // `reset` runs a device's reset request, `died` its failure (none: ignored); either may be
    // called on a driver's thread.
    explicit AudioDeviceBinding(AudioIoDevice& device, std::function<void()> reset = {},
                                std::function<void(const base::core::String&)> died = {});
    // Clears the model device's registration.
    ~AudioDeviceBinding() override;
    AudioDeviceBinding(const AudioDeviceBinding&) = delete;
    AudioDeviceBinding& operator=(const AudioDeviceBinding&) = delete;

    // The settings record of a model device as it stands.
    static engine::devices::DeviceSettings settingsOf(const AudioIoDevice& device);
    static engine::devices::AudioBusSettings busSettings(const UserDefinedAudioBus& bus);

    AudioIoDevice& model() const noexcept { return *model_; }
    // Registers with the model device: its edits reach `device` from now on.
    void attach(engine::devices::AudioHostApiIoDevice& device);

    // The model device's edits, after the model's own.
    void busAdded(Direction direction, const UserDefinedAudioBus& bus);
    void busRemoved(Direction direction, const UserDefinedAudioBus& bus);
    void busRenamed(Direction direction, const UserDefinedAudioBus& bus);
    void connectionAdded(Direction direction, AudioIoDeviceConnection& connection);
    void connectionRemoved(Direction direction, const AudioIoDeviceConnection& connection);

    void deviceOpened(const engine::devices::ActiveDeviceSettings& active) override;
    void deviceClosed() override;
    void connectionStateChanged(Direction direction, std::size_t index,
                                engine::devices::ConnectionState state) override;
    void requestReset() override;
    void backendDied(const base::core::String& reason) override;

private:
    // The device's settings brought up to the model's edit.
    void refresh();

    base::core::SmartPtr<AudioIoDevice> model_;
    engine::devices::AudioHostApiIoDevice* device_ = nullptr;
    std::function<void()> reset_;
    std::function<void(const base::core::String&)> died_;
};

} // namespace kvl::preferences
