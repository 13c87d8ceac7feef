/*
 * Starts the selected host interface and switches between interfaces, turning the library's
 * exceptions into failure reports. The enclosing engine configuration, found by walking up the
 * tree, stops the device and relays those reports.
 */
#include "kavel_preferences/AudioPreferences.h"

#include "kavel_preferences/AudioHostApi.h"

#include "engine/devices/AudioHostApiIoDevice.h"
#include "olvest/core/definitions/ClassDefinition.h"

#include "base/core/Exception.h"

namespace kvl::preferences {

AudioPreferencesHost* AudioPreferences::host() const
{
    for (olvest::core::ModelObject* object = getParent(); object; object = object->getParent()) {
        // The first ancestor with this class name ends the search, even if the cast then gives
        // null.
        if (object->getDefinition()->getName() == base::core::String("engine_configuration"))
            return dynamic_cast<AudioPreferencesHost*>(object);
    }
    return nullptr;
}

void AudioPreferences::reportFailure(const base::core::String& message)
{
    // Without an enclosing configuration the report is sent from this object itself.
    if (AudioPreferencesHost* owner = host())
        owner->hostApiFailedToLoad(*this, message);
    else
        hostApiFailedToLoad(message);
    engine::devices::printExceptionThrown(message);
}

void AudioPreferences::initSelectedHostApi()
{
    AudioHostApi* api = getSelectedAudioHostApi();
    if (!api)
        return;
    // If init throws, the devices are not enumerated.
    try {
        api->init();
        api->enumerateDevices();
    } catch (const base::core::Exception& e) {
        reportFailure(e.getMessage());
    }
}

void AudioPreferences::setSelectedAudioHostApi(AudioHostApi* target)
{
    try {
        if (AudioHostApi* current = getSelectedAudioHostApi()) {
            // The engine's device must be gone before its interface is de-initialised below.
            if (AudioPreferencesHost* owner = host())
                owner->stopAudioDevice();
            current->deinit();
        }
        // An exception from the steps above leaves the old selection in place; one from init below
        // leaves the new one selected.
        AudioPreferencesBase::setSelectedAudioHostApi(target);
        if (AudioHostApi* selected = getSelectedAudioHostApi())
            selected->init();
    } catch (const base::core::Exception& e) {
        reportFailure(e.getMessage());
    }
}

} // namespace kvl::preferences
