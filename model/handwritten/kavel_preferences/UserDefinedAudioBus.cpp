#include "kavel_preferences/UserDefinedAudioBus.h"

#include "engine/devices/AudioHostApiIoDevice.h"
#include "kavel_preferences/AudioIoDevice.h"

namespace kvl::preferences {

void UserDefinedAudioBus::applyName(const base::core::String& value)
{
    UserDefinedAudioBusBase::applyName(value);
    auto* device = dynamic_cast<AudioIoDevice*>(getParent());
    AudioHostApiIoDevice* engineDevice = device ? device->registeredDevice() : nullptr;
    if (!engineDevice)
        return;
    if (device->holdsInputBus(this))
        engineDevice->inputBusRenamed(*this);
    else
        engineDevice->outputBusRenamed(*this);
}

} // namespace kvl::preferences
