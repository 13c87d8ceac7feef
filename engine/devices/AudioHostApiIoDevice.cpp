/*
 * Defines the line printed when a device failure has no other listener, and the base device
 * constructor. A null host is replaced by a plain DeviceHost, whose entries do nothing, so host()
 * can dereference without a test.
 */
#include "engine/devices/AudioHostApiIoDevice.h"

#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

namespace engine::devices {

void printExceptionThrown(const base::core::String& message)
{
    base::core::StringBuilder line("Exception thrown: ");
    line << message;
    base::core::standardOutput->writeLine(line.toString());
}

AudioHostApiIoDevice::AudioHostApiIoDevice(engine::Engine& engine, DeviceSettings settings,
                                           std::unique_ptr<DeviceHost> host)
    : engine_(engine), settings_(std::move(settings)),
      host_(host ? std::move(host) : std::make_unique<DeviceHost>())
{
}

} // namespace engine::devices
