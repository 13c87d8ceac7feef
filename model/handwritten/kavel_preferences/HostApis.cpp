/*
 * Supplies the small interface methods: empty device lists for ALSA and Core Audio, and the
 * forwarding of metadata requests to the virtual reader.
 */
#include "kavel_preferences/AlsaAudioHostApi.h"
#include "kavel_preferences/AudioHostApi.h"
#include "kavel_preferences/CoreAudioHostApi.h"

#include "engine/devices/AudioHostApiIoDevice.h"

#include "base/core/Exception.h"

namespace kvl::preferences {

void AudioHostApi::updateDeviceMetadata(AudioIoDevice* audioIoDevice)
{
    readDeviceMetadata(audioIoDevice);
}

void AlsaAudioHostApi::enumerateDevices()
{
    // Begin and finish with no add between them report an empty list.
    beginAddingSelectableDevicesFromEngine();
    finishAddingSelectableDevicesFromEngine();
}

void CoreAudioHostApi::enumerateDevices()
{
    beginAddingSelectableDevicesFromEngine();
    finishAddingSelectableDevicesFromEngine();
}

std::unique_ptr<engine::IoDevice> CoreAudioHostApi::openDevice(engine::Engine&)
{
    // The two refusals differ: an exception before init, a null device after it.
    if (!isInitialised())
        throw base::core::IOException(base::core::String("Internal error: API not loaded."));
    return nullptr;
}

} // namespace kvl::preferences
