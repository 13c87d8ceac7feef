#pragma once

#include "kavel_preferences/SeparatedAudioHostApiBase.h"

namespace kvl::preferences {

// A host interface with separate input and output devices: the selected output device is the one
// it opens; "get_selectable_devices" lists the devices.
class SeparatedAudioHostApi : public SeparatedAudioHostApiBase
{
public:
    using SeparatedAudioHostApiBase::SeparatedAudioHostApiBase;

    void getSelectableDevices() override { enumerateDevices(); }
    AudioIoDevice* selectedDevice() override { return getSelectedAudioOutputDevice(); }
};

} // namespace kvl::preferences
