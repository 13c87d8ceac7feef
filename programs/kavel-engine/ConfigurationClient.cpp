/*
 * Turns what happens on the engine-configuration connection into calls on the engine process. The
 * object manager made here runs on the process's shared thread, and its root is the configuration
 * that the login brings. Login makes this client the configuration's host before it starts a
 * document client, and later host calls go on to the process's document clients. A failed login
 * ends the process at once, while a connection that breaks later goes through connectionLost().
 */
#include "programs/kavel-engine/ConfigurationClient.h"

#include "programs/kavel-engine/DocumentClient.h"
#include "programs/kavel-engine/EngineProcess.h"

#include "kavel_engine_configuration/EngineConfiguration.h"
#include "kavel_preferences/AudioPreferences.h"
#include "kavel_preferences/KavelPreferencesModule.h"
#include "kavel_preferences/Preferences.h"

#include "olvest/core/operations/ParameterField.h"

#include "olvest/core/managers/User.h"
#include "olvest/core/objects/ModelObject.h"

#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <cstdlib>

namespace kvl::kavel_engine {

using base::core::SmartPtr;

void EngineConfigurationObjectManager::onUpdateCycle()
{
    // The semaphores are released here only while no engine does it, so the threads waiting on
    // them keep being woken between documents.
    if (process_.isEngineRunning())
        return;
    if (engine::MidiProvider* midi = process_.midiProvider()) {
        midi->senderSemaphore().release();
        midi->clientSemaphore().release();
    }
}

EngineConfigurationClient::EngineConfigurationClient(
    const SmartPtr<olvest::protocol::ServerConnection>& connection,
    const SmartPtr<olvest::core::Model>& model, EngineProcess& process)
    : Client(connection, "", "", model), process_(process)
{
}

void EngineConfigurationClient::onLoginFailed(const base::core::Exception& exception)
{
    base::core::StringBuilder line("Failed to log into engine configuration: ");
    // An empty message would leave the line without a reason, so this case gets its own text.
    if (exception.getMessage().isEmpty())
        line << "the server closed the connection before answering the login";
    else
        line << exception.getMessage();
    base::core::standardError->writeLine(line.toString());
    // _Exit runs no destructors or exit handlers, so output still buffered has to be flushed by
    // hand first.
    base::core::standardOutput->flush();
    // Nothing has been made yet that outlives the process: no document connection, no engine.
    std::_Exit(1);
}

engine_configuration::EngineConfiguration* EngineConfigurationClient::configuration() const
{
    olvest::core::ObjectManager* manager = getObjectManager();
    if (!manager)
        return nullptr;
    // Null both before there is an object manager and when the root is of another type; callers
    // must check.
    return dynamic_cast<engine_configuration::EngineConfiguration*>(manager->getRoot());
}

void EngineConfigurationClient::onLoggedIn()
{
    engine_configuration::EngineConfiguration* config = configuration();
    if (!config) {
        base::core::standardError->writeLine("Exception throw: the engine configuration service sent no "
                                             "engine configuration");
        process_.requestExit(1);
        process_.shutdown();
        return;
    }
    config->setHost(this);
    config->setSettings(&process_.services().settings());
    config->copyProcessSettings();
    if (preferences::Preferences* preferences = config->getPreferences()) {
        if (preferences::AudioPreferences* audio = preferences->getAudioPreferences())
            audio->initSelectedHostApi();
    }
    // Id 0 means that no document is active. The client then stays connected, and
    // activeDocumentChanged() starts a document once one is named.
    if (config->getActiveDocumentServiceId() != 0)
        process_.documents().start(*config);
}

void EngineConfigurationClient::onConnectionBroken(const base::core::Exception& exception)
{
    Client::onConnectionBroken(exception);
    // Without a configuration there is no object to pass the shutdown through, so the client's own
    // shutdownEngine() is called directly.
    if (engine_configuration::EngineConfiguration* config = configuration())
        config->shutdownEngine();
    else
        shutdownEngine();
}

SmartPtr<olvest::core::ObjectManager>
EngineConfigurationClient::createObjectManager(olvest::core::ModelObject* root, olvest::core::User* user)
{
    SmartPtr<EngineConfigurationObjectManager> manager(new EngineConfigurationObjectManager(process_));
    manager->setRootOnThread(root, &process_.objectManagerThread());
    manager->addUser(user);
    return manager;
}

void EngineConfigurationClient::activeDocumentChanged(
    engine_configuration::EngineConfiguration& configuration)
{
    // The current document client is stopped first in every case; a new one starts only if the
    // active id is not 0.
    process_.documents().replace(configuration);
}

void EngineConfigurationClient::shutdownEngine()
{
    process_.connectionLost();
}

void EngineConfigurationClient::stopAudioDevice()
{
    if (EngineDocumentClient* client = process_.documents().current())
        client->stopAudioDevice();
}

void EngineConfigurationClient::hostApiFailedToLoad(preferences::AudioPreferences& preferences,
                                                    const base::core::String& reason)
{
    const auto& definition =
        *preferences::KavelPreferencesModule::get()->audioPreferencesClass->hostApiFailedToLoad;
    // A report that fails is only written to standard error, so the caller carries on as if it had
    // been delivered.
    try {
        invokeOperationAndWait(&preferences, definition, {olvest::core::boxArgument(reason)});
    } catch (const base::core::Exception& e) {
        base::core::standardError->writeLine(e.getMessage());
    }
}

} // namespace kvl::kavel_engine
