#include "kavel_preferences/JackAudioIoDevice.h"

#include "engine/devices/AudioHostApiIoDevice.h"
#include "kavel_preferences/AudioIoDeviceConnection.h"

#include "base/core/SmartPtr.h"

namespace kvl::preferences {

void JackAudioIoDevice::insertAudioInputConnection(AudioIoDeviceConnection* item, std::int32_t index)
{
    JackAudioIoDeviceBase::insertAudioInputConnection(item, index);
    if (registeredDevice() && item)
        registeredDevice()->inputConnectionAdded(*item);
}

void JackAudioIoDevice::removeAudioInputConnection(AudioIoDeviceConnection* item, std::int32_t index,
                                                   bool deleted)
{
    const bool inRange = index >= 0 && index < audioInputConnectionsCount();
    base::core::SmartPtr<AudioIoDeviceConnection> connection(item      ? item
                                                             : inRange ? audioInputConnectionAt(index)
                                                                       : nullptr);
    JackAudioIoDeviceBase::removeAudioInputConnection(item, index, deleted);
    if (registeredDevice() && connection)
        registeredDevice()->inputConnectionRemoved(*connection);
}

void JackAudioIoDevice::insertAudioOutputConnection(AudioIoDeviceConnection* item, std::int32_t index)
{
    JackAudioIoDeviceBase::insertAudioOutputConnection(item, index);
    if (registeredDevice() && item)
        registeredDevice()->outputConnectionAdded(*item);
}

void JackAudioIoDevice::removeAudioOutputConnection(AudioIoDeviceConnection* item, std::int32_t index,
                                                    bool deleted)
{
    const bool inRange = index >= 0 && index < audioOutputConnectionsCount();
    base::core::SmartPtr<AudioIoDeviceConnection> connection(item      ? item
                                                             : inRange ? audioOutputConnectionAt(index)
                                                                       : nullptr);
    JackAudioIoDeviceBase::removeAudioOutputConnection(item, index, deleted);
    if (registeredDevice() && connection)
        registeredDevice()->outputConnectionRemoved(*connection);
}

} // namespace kvl::preferences
