#pragma once

#include "kavel_preferences/AlsaAudioHostApiBase.h"

namespace kvl::preferences {

// No back end: lists no devices, stays uninitialised and opens no device.
class AlsaAudioHostApi : public AlsaAudioHostApiBase
{
public:
    using AlsaAudioHostApiBase::AlsaAudioHostApiBase;

    void enumerateDevices() override;
    void init() override {}
    void deinit() override {}
};

} // namespace kvl::preferences
