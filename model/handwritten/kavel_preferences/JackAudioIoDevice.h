#pragma once

#include "kavel_preferences/JackAudioIoDeviceBase.h"

namespace kvl::preferences {

// The model device of the JACK host interface: connections the application adds or removes reach
// the bound engine device after the model's own edit. Model thread.
class JackAudioIoDevice : public JackAudioIoDeviceBase
{
public:
    using JackAudioIoDeviceBase::JackAudioIoDeviceBase;

    void insertAudioInputConnection(AudioIoDeviceConnection* item, std::int32_t index) override;
    void removeAudioInputConnection(AudioIoDeviceConnection* item, std::int32_t index,
                                    bool deleted = true) override;
    void insertAudioOutputConnection(AudioIoDeviceConnection* item, std::int32_t index) override;
    void removeAudioOutputConnection(AudioIoDeviceConnection* item, std::int32_t index,
                                     bool deleted = true) override;
};

} // namespace kvl::preferences
