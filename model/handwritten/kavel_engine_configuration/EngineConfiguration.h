#pragma once

#include "kavel_engine_configuration/EngineConfigurationBase.h"
#include "kavel_preferences/AudioPreferences.h"

namespace engine {
struct ProcessSettings;
}

#include <cstdint>

namespace kvl::engine_configuration {

class EngineConfiguration;

// What the engine process does for its configuration: it keeps the document client that the
// configuration names, and it stops in order. The engine program's configuration client is it.
// Model thread ("Object Manager") only.
class EngineConfigurationHost
{
public:
    // A new active document service id arrived (stored already): the document client of the old
    // one stops first; a client for a non-zero id is made once the old one is gone.
    virtual void activeDocumentChanged(EngineConfiguration& configuration) = 0;
    // The ordered stop of the process (connection to the application lost).
    virtual void shutdownEngine() = 0;
    // The document engine's device is stopped, closed and deleted (a host interface goes).
    virtual void stopAudioDevice() {}
    // Invokes the preferences' "host_api_failed_to_load" and waits for the application's reply;
    // without a connection the invocation is only recorded.
    virtual void hostApiFailedToLoad(preferences::AudioPreferences& preferences,
                                     const base::core::String& reason)
    {
        preferences.hostApiFailedToLoad(reason);
    }

protected:
    ~EngineConfigurationHost() = default;
};

// The engine's side of the configuration that the application publishes: the hooks marked in the
// schema also write their engine setting (the settings handed in with setSettings, the assertions
// switch base::core::assertionsEnabled), every document service id sent restarts the document client
// through the host, and the audio preferences reach the
// document engine's device through it.
class EngineConfiguration : public EngineConfigurationBase, public preferences::AudioPreferencesHost
{
public:
    using EngineConfigurationBase::EngineConfigurationBase;

    void setHost(EngineConfigurationHost* host) noexcept { host_ = host; }
    EngineConfigurationHost* host() const noexcept { return host_; }
    // The settings of the engine that this configuration feeds (the program's services'); none:
    // the hooks only store their values. They must outlive the configuration.
    void setSettings(engine::ProcessSettings* settings) noexcept { settings_ = settings; }
    engine::ProcessSettings* settings() const noexcept { return settings_; }
    // The settings of the configuration above `object` (its time-stretch settings, say); null
    // without one.
    static engine::ProcessSettings* settingsAbove(const olvest::core::ModelObject* object) noexcept;

    void applyActiveDocumentServiceId(std::int32_t value) override;
    void applyRecordingCorrectionOffset(std::int32_t value) override;
    void applyAlwaysPlayMetronomeDuringPreRoll(bool value) override;
    void applyShouldCheckDocumentInvariants(bool value) override;
    void applyAreEngineAssertionsEnabled(bool value) override;
    // The application's request to end the engine abnormally, so that its crash reporting can be
    // exercised: a controlled abort through the crash handling (the crash report is written on the
    // way out), in any configuration.
    void crashEngine() override;

    // Copies the configuration's four engine settings as they arrived into the engine's settings,
    // the assertions switch into the base library's (at login, when no hook has run). The
    // time-stretch settings' values are not copied: their settings keep their defaults until the
    // application changes one.
    void copyProcessSettings() const;
    // The ordered stop, through the host.
    virtual void shutdownEngine();

    // What the audio preferences below ask of the engine, through the host.
    void stopAudioDevice() override;
    void hostApiFailedToLoad(preferences::AudioPreferences& preferences,
                             const base::core::String& reason) override;

private:
    EngineConfigurationHost* host_ = nullptr;
    engine::ProcessSettings* settings_ = nullptr;
};

} // namespace kvl::engine_configuration
