/*
 * Wraps the bus edits of the base class so that a registered binding hears of each one after the
 * model has changed. The order matters because the binding rebuilds the device's settings from the
 * model when it is told. With no binding registered, an edit changes the model alone.
 */
#include "kavel_preferences/AudioIoDevice.h"

#include "kavel_preferences/AudioDeviceBinding.h"
#include "kavel_preferences/UserDefinedAudioBus.h"

#include "base/core/SmartPtr.h"

namespace kvl::preferences {

namespace {

// The item of a remove at `index`, kept alive past the generated remove so that the device hears
// about a bus that still exists.
base::core::SmartPtr<UserDefinedAudioBus> itemOrAt(UserDefinedAudioBus* item, UserDefinedAudioBus* at)
{
    return base::core::SmartPtr<UserDefinedAudioBus>(item ? item : at);
}

} // namespace

void AudioIoDevice::insertUserDefinedAudioInputBus(UserDefinedAudioBus* item, std::int32_t index)
{
    AudioIoDeviceBase::insertUserDefinedAudioInputBus(item, index);
    // A null item still reaches the base class but is not reported, since the binding takes the
    // bus by reference.
    if (registered_ && item)
        registered_->busAdded(AudioDeviceBinding::Direction::input, *item);
}

void AudioIoDevice::removeUserDefinedAudioInputBus(UserDefinedAudioBus* item, std::int32_t index,
                                                   bool deleted)
{
    // The bus must be looked up before the base call, because afterwards the index names another
    // bus or none: once index 1 of three is removed, index 1 is the former third bus. With no item
    // given and an index out of range, nothing is reported.
    const bool inRange = index >= 0 && index < userDefinedAudioInputBusesCount();
    auto bus = itemOrAt(item, inRange ? userDefinedAudioInputBusAt(index) : nullptr);
    AudioIoDeviceBase::removeUserDefinedAudioInputBus(item, index, deleted);
    if (registered_ && bus)
        registered_->busRemoved(AudioDeviceBinding::Direction::input, *bus);
}

void AudioIoDevice::insertUserDefinedAudioOutputBus(UserDefinedAudioBus* item, std::int32_t index)
{
    AudioIoDeviceBase::insertUserDefinedAudioOutputBus(item, index);
    if (registered_ && item)
        registered_->busAdded(AudioDeviceBinding::Direction::output, *item);
}

void AudioIoDevice::removeUserDefinedAudioOutputBus(UserDefinedAudioBus* item, std::int32_t index,
                                                    bool deleted)
{
    // As for inputs, the range test keeps a bad index away from the accessor, and the lookup comes
    // before the removal.
    const bool inRange = index >= 0 && index < userDefinedAudioOutputBusesCount();
    auto bus = itemOrAt(item, inRange ? userDefinedAudioOutputBusAt(index) : nullptr);
    AudioIoDeviceBase::removeUserDefinedAudioOutputBus(item, index, deleted);
    if (registered_ && bus)
        registered_->busRemoved(AudioDeviceBinding::Direction::output, *bus);
}

bool AudioIoDevice::holdsInputBus(const UserDefinedAudioBus* bus) const
{
    for (std::int32_t i = 0; i < userDefinedAudioInputBusesCount(); ++i) {
        // Identity is by address, so a different bus with the same name does not match.
        if (userDefinedAudioInputBusAt(i) == bus)
            return true;
    }
    return false;
}

} // namespace kvl::preferences
