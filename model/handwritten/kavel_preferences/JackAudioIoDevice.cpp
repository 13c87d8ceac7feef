/*
 * Passes edits of the device's input and output connections on to the registered binding, which
 * stands for the engine side. In each method the base class edits the model first and the binding
 * is told afterwards, with the direction. With no registered binding only the model changes.
 */
#include "kavel_preferences/JackAudioIoDevice.h"

#include "kavel_preferences/AudioDeviceBinding.h"
#include "kavel_preferences/AudioIoDeviceConnection.h"

#include "base/core/SmartPtr.h"

namespace kvl::preferences {

void JackAudioIoDevice::insertAudioInputConnection(AudioIoDeviceConnection* item, std::int32_t index)
{
    JackAudioIoDeviceBase::insertAudioInputConnection(item, index);
    // A null item is still handed to the base class, but the binding takes a reference and so is
    // not told.
    if (registeredBinding() && item)
        registeredBinding()->connectionAdded(AudioDeviceBinding::Direction::input, *item);
}

void JackAudioIoDevice::removeAudioInputConnection(AudioIoDeviceConnection* item, std::int32_t index,
                                                   bool deleted)
{
    const bool inRange = index >= 0 && index < audioInputConnectionsCount();
    // The connection is resolved and held before the base call, since afterwards the index no
    // longer finds it and the removal may delete it. A given item wins over the index; with a null
    // item and index 2 of 2 connections the pointer stays null and the binding hears nothing.
    base::core::SmartPtr<AudioIoDeviceConnection> connection(item      ? item
                                                             : inRange ? audioInputConnectionAt(index)
                                                                       : nullptr);
    JackAudioIoDeviceBase::removeAudioInputConnection(item, index, deleted);
    if (registeredBinding() && connection)
        registeredBinding()->connectionRemoved(AudioDeviceBinding::Direction::input, *connection);
}

void JackAudioIoDevice::insertAudioOutputConnection(AudioIoDeviceConnection* item, std::int32_t index)
{
    JackAudioIoDeviceBase::insertAudioOutputConnection(item, index);
    if (registeredBinding() && item)
        registeredBinding()->connectionAdded(AudioDeviceBinding::Direction::output, *item);
}

void JackAudioIoDevice::removeAudioOutputConnection(AudioIoDeviceConnection* item, std::int32_t index,
                                                    bool deleted)
{
    const bool inRange = index >= 0 && index < audioOutputConnectionsCount();
    // Resolved before the removal for the same reason as on the input side, here from the output
    // list.
    base::core::SmartPtr<AudioIoDeviceConnection> connection(item      ? item
                                                             : inRange ? audioOutputConnectionAt(index)
                                                                       : nullptr);
    JackAudioIoDeviceBase::removeAudioOutputConnection(item, index, deleted);
    if (registeredBinding() && connection)
        registeredBinding()->connectionRemoved(AudioDeviceBinding::Direction::output, *connection);
}

} // namespace kvl::preferences
