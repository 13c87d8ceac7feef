#pragma once

#include "kavel_preferences/AsioAudioHostApiBase.h"

namespace kvl::preferences {

// The ASIO host interface: lists the installed drivers (AsioDriverRegistry) as selectable devices,
// reads a driver's capabilities into its model device, shows the driver's control panel and opens
// the selected device on its driver (ASIOIoDevice). Model thread.
class AsioAudioHostApi : public AsioAudioHostApiBase
{
public:
    using AsioAudioHostApiBase::AsioAudioHostApiBase;

    void init() override;
    void enumerateDevices() override;
    void readDeviceMetadata(AudioIoDevice* device) override;
    std::unique_ptr<engine::IoDevice> openDevice(engine::Engine& engine) override;
    void showDriverConfigurationPanel(AudioIoDevice* device) override;
};

} // namespace kvl::preferences
