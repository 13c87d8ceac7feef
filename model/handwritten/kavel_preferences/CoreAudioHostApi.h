#pragma once

#include "kavel_preferences/CoreAudioHostApiBase.h"

namespace kvl::preferences {

// No back end: lists no devices; opening a device answers none once initialised and
// IOException "Internal error: API not loaded." before.
class CoreAudioHostApi : public CoreAudioHostApiBase
{
public:
    using CoreAudioHostApiBase::CoreAudioHostApiBase;

    void enumerateDevices() override;
    std::unique_ptr<engine::IoDevice> openDevice(engine::Engine& engine) override;
};

} // namespace kvl::preferences
