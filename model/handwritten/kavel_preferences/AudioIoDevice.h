#pragma once

#include "kavel_preferences/AudioIoDeviceBase.h"

namespace kvl::preferences {

class AudioHostApiIoDevice;

// The engine's side of a device of the preferences: it holds the engine device opened for it
// that asked to hear about its buses (not owned; only the JACK device registers itself), and tells
// that device about buses the application adds or removes, after the model's own edit. Model
// thread.
class AudioIoDevice : public AudioIoDeviceBase
{
public:
    using AudioIoDeviceBase::AudioIoDeviceBase;

    AudioHostApiIoDevice* registeredDevice() const noexcept { return registered_; }
    // The device clears its registration before it is deleted.
    void registerDevice(AudioHostApiIoDevice* device) noexcept { registered_ = device; }

    void insertUserDefinedAudioInputBus(UserDefinedAudioBus* item, std::int32_t index) override;
    void removeUserDefinedAudioInputBus(UserDefinedAudioBus* item, std::int32_t index,
                                        bool deleted = true) override;
    void insertUserDefinedAudioOutputBus(UserDefinedAudioBus* item, std::int32_t index) override;
    void removeUserDefinedAudioOutputBus(UserDefinedAudioBus* item, std::int32_t index,
                                         bool deleted = true) override;

    // Whether `bus` is one of this device's input buses.
    bool holdsInputBus(const UserDefinedAudioBus* bus) const;

private:
    AudioHostApiIoDevice* registered_ = nullptr;
};

} // namespace kvl::preferences
