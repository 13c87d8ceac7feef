#pragma once

#include "kavel_engine_configuration/EngineConfiguration.h"

#include "olvest/client/Client.h"
#include "olvest/core/managers/DefaultObjectManager.h"

#include "base/core/String.h"

#include <cstdint>

namespace olvest::core {
class EventDrivenThread;
}

namespace kvl::kavel_engine {

class EngineProcess;

// The configuration's object manager: it runs on the shared "Object Manager" thread, and while no
// engine runs its update cycle wakes the MIDI service's two semaphores (a running engine wakes
// them once per slice).
class EngineConfigurationObjectManager final : public olvest::core::DefaultObjectManager
{
public:
    explicit EngineConfigurationObjectManager(EngineProcess& process) : process_(process) {}
    ~EngineConfigurationObjectManager() override { leaveUpdateCycle(); }
    bool isOnManagerThread() const override { return true; }
    void onUpdateCycle() override;

private:
    EngineProcess& process_;
};

// The client of the application's engine-configuration service (connection 2). Its login brings
// the configuration; its loss ends the engine process in order. It also keeps the host and port,
// which the document connection uses.
class EngineConfigurationClient final : public olvest::client::Client,
                                        public engine_configuration::EngineConfigurationHost
{
public:
    EngineConfigurationClient(const base::core::SmartPtr<olvest::protocol::ServerConnection>& connection,
                              const base::core::SmartPtr<olvest::core::Model>& model, EngineProcess& process);

    bool usesFlowControl() override { return false; }
    // "Failed to log into engine configuration: " and the reason on standard error; the process
    // ends with exit code 1.
    void onLoginFailed(const base::core::Exception& exception) override;
    // The process-wide settings, the selected audio host interface (initialised, its devices
    // listed), then the document client when the configuration names one.
    void onLoggedIn() override;
    // The ordered stop; the process ends with exit code 0.
    void onConnectionBroken(const base::core::Exception& exception) override;
    base::core::SmartPtr<olvest::core::ObjectManager> createObjectManager(olvest::core::ModelObject* root,
                                                                          olvest::core::User* user) override;

    void activeDocumentChanged(engine_configuration::EngineConfiguration& configuration) override;
    void shutdownEngine() override;
    // The document client's engine device goes (stopped, closed, deleted).
    void stopAudioDevice() override;
    // A synchronous call: the application has the reason before the Object Manager thread goes on.
    void hostApiFailedToLoad(preferences::AudioPreferences& preferences,
                             const base::core::String& reason) override;

    engine_configuration::EngineConfiguration* configuration() const;

private:
    EngineProcess& process_;
};

} // namespace kvl::kavel_engine
