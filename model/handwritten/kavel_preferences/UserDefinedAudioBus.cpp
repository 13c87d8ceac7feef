/*
 * Stores a bus's new name in the model, then tells the binding of the parent device, if there is
 * one, that the bus was renamed.
 */
#include "kavel_preferences/UserDefinedAudioBus.h"

#include "kavel_preferences/AudioDeviceBinding.h"
#include "kavel_preferences/AudioIoDevice.h"

namespace kvl::preferences {

void UserDefinedAudioBus::applyName(const base::core::String& value)
{
    UserDefinedAudioBusBase::applyName(value);
    auto* device = dynamic_cast<AudioIoDevice*>(getParent());
    AudioDeviceBinding* binding = device ? device->registeredBinding() : nullptr;
    if (!binding)
        return;
    // A bus the device does not hold as an input is reported as an output.
    binding->busRenamed(device->holdsInputBus(this) ? AudioDeviceBinding::Direction::input
                                                    : AudioDeviceBinding::Direction::output,
                        *this);
}

} // namespace kvl::preferences
