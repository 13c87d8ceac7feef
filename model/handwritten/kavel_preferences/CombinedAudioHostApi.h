#pragma once

#include "kavel_preferences/CombinedAudioHostApiBase.h"

namespace kvl::preferences {

// A host interface with one device for input and output: "selected_audio_device" is the one it
// opens; "get_selectable_devices" lists the devices.
class CombinedAudioHostApi : public CombinedAudioHostApiBase
{
public:
    using CombinedAudioHostApiBase::CombinedAudioHostApiBase;

    void getSelectableDevices() override { enumerateDevices(); }
    AudioIoDevice* selectedDevice() override { return getSelectedAudioDevice(); }
};

} // namespace kvl::preferences
