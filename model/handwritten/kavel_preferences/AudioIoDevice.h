#pragma once

#include "kavel_preferences/AudioIoDeviceBase.h"

namespace kvl::preferences {

class AudioDeviceBinding;

// A device of the preferences: it holds the binding of the engine device opened for it (not
// owned), and tells it about buses the application adds or removes, after the model's own edit.
// Model thread.
class AudioIoDevice : public AudioIoDeviceBase
{
public:
    using AudioIoDeviceBase::AudioIoDeviceBase;

    AudioDeviceBinding* registeredBinding() const noexcept { return registered_; }
    // The binding clears its registration before it is deleted.
    void registerBinding(AudioDeviceBinding* binding) noexcept { registered_ = binding; }

    void insertUserDefinedAudioInputBus(UserDefinedAudioBus* item, std::int32_t index) override;
    void removeUserDefinedAudioInputBus(UserDefinedAudioBus* item, std::int32_t index,
                                        bool deleted = true) override;
    void insertUserDefinedAudioOutputBus(UserDefinedAudioBus* item, std::int32_t index) override;
    void removeUserDefinedAudioOutputBus(UserDefinedAudioBus* item, std::int32_t index,
                                         bool deleted = true) override;

    // Whether `bus` is one of this device's input buses.
    bool holdsInputBus(const UserDefinedAudioBus* bus) const;

private:
    AudioDeviceBinding* registered_ = nullptr;
};

} // namespace kvl::preferences
