#pragma once

#include "kavel_preferences/AudioPreferencesBase.h"

namespace kvl::preferences {

class AudioPreferences;

// What the engine configuration above the audio preferences does for them: it stops the running
// engine's device before a host interface goes, and reports a host interface that failed to load
// to the application, waiting for its reply. Model thread.
class AudioPreferencesHost
{
public:
    // The document client's engine device is stopped if the engine runs, closed if open, and
    // deleted; nothing without a document client.
    virtual void stopAudioDevice() = 0;
    // Invokes "host_api_failed_to_load" on the preferences and waits for the application.
    virtual void hostApiFailedToLoad(AudioPreferences& preferences, const base::core::String& reason) = 0;

protected:
    ~AudioPreferencesHost() = default;
};

// The engine's side of the audio preferences: the selected host interface is initialised at login
// and whenever the application selects another one; the previous one is de-initialised after the
// engine's device is gone. Failures never escape: they become "host_api_failed_to_load" and the
// line "Exception thrown: " + the message on standard output. Model thread.
class AudioPreferences : public AudioPreferencesBase
{
public:
    using AudioPreferencesBase::AudioPreferencesBase;

    // Once the configuration has logged in: init, then enumerateDevices, of the selected host
    // interface (nothing without one).
    void initSelectedHostApi();
    // The application's new selection: the device is stopped and the old interface de-initialised
    // first, the new one is initialised afterwards (its devices are not listed here).
    void setSelectedAudioHostApi(AudioHostApi* target) override;

private:
    // The engine configuration this object lies in (by class name; none in a bare preferences tree).
    AudioPreferencesHost* host() const;
    void reportFailure(const base::core::String& message);
};

} // namespace kvl::preferences
