#include "engine/devices/AudioHostApiIoDevice.h"

namespace engine::devices {

AudioHostApiIoDevice::AudioHostApiIoDevice(engine::Engine& engine, DeviceSettings settings,
                                           std::unique_ptr<DeviceHost> host)
    : engine_(engine), settings_(std::move(settings)),
      host_(host ? std::move(host) : std::make_unique<DeviceHost>())
{
}

} // namespace engine::devices
