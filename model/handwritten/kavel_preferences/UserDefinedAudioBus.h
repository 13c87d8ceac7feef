#pragma once

#include "kavel_preferences/UserDefinedAudioBusBase.h"

namespace kvl::preferences {

// A bus the user defined on a device: a new name reaches the engine device bound to the
// bus's device (its ports are renamed). Model thread.
class UserDefinedAudioBus : public UserDefinedAudioBusBase
{
public:
    using UserDefinedAudioBusBase::UserDefinedAudioBusBase;

    void applyName(const base::core::String& value) override;
};

} // namespace kvl::preferences
