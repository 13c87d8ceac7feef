/*
 * Connects the engine process to its document service and manages the life of the client that
 * speaks to it. DocumentClients::start opens a socket, registers it under the active document
 * service id, wraps it in a connection and runs a client over the process's model. The client
 * places its object manager on a thread owned by the process and tells the process when the
 * connection breaks. On a change of id, replace ends the old client before it connects again.
 */
#include "engine/slave/DocumentClient.h"

#include "engine/slave/EngineProcess.h"

#include "kavel_engine_configuration/EngineConfiguration.h"

#include "engine/core/runtime/ProcessSettings.h"

#include "olvest/core/managers/User.h"

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StandardStreams.h"

namespace kvl::slave {

using base::core::SmartPtr;

SmartPtr<EngineServerConnection> EngineServerConnection::create(const SmartPtr<base::core::Socket>& socket)
{
    SmartPtr<EngineServerConnection> connection(new EngineServerConnection(socket));
    connection->attachStreams(socket->getInputStream(), socket->getOutputStream());
    return connection;
}

void EngineServerConnection::attachStreams(const SmartPtr<base::core::InputStream>& input,
                                           const SmartPtr<base::core::OutputStream>& output)
{
    // Goes straight to the stream before the base class receives it, so nothing the base class
    // writes can get ahead of this byte.
    const std::uint8_t engineMark = 1;
    output->write(&engineMark, 1);
    RemoteServerConnection::attachStreams(input, output);
}

bool EngineDocumentObjectManager::shouldCheckInvariants() const
{
    return engine::processSettings().checkDocumentInvariants.load();
}

EngineDocumentClient::EngineDocumentClient(const SmartPtr<olvest::protocol::ServerConnection>& connection,
                                           const SmartPtr<olvest::core::Model>& model, EngineProcess& process)
    : Client(connection, "", "", model), process_(process)
{
}

void EngineDocumentClient::onConnectionBroken(const base::core::Exception& exception)
{
    Client::onConnectionBroken(exception);
    process_.connectionLost();
}

SmartPtr<olvest::core::ObjectManager> EngineDocumentClient::createObjectManager(olvest::core::ModelObject* root,
                                                                               olvest::core::User* user)
{
    SmartPtr<EngineDocumentObjectManager> manager(new EngineDocumentObjectManager());
    manager->setRootOnThread(root, &process_.objectManagerThread());
    manager->addUser(user);
    return manager;
}

void DocumentClients::start(engine_configuration::EngineConfiguration& configuration)
{
    try {
        const CommandLine& line = process_.commandLine();
        SmartPtr<base::core::Socket> socket = base::core::Socket::connect(line.host, line.port);
        socket->registerConnection(configuration.getActiveDocumentServiceId());
        SmartPtr<EngineDocumentClient> client(
            new EngineDocumentClient(EngineServerConnection::create(socket), process_.model(), process_));
        // Reached once connecting and registering have succeeded. An exception before this point
        // leaves client_ as it was, which after replace means null.
        client_ = client;
        client->start();
    } catch (const base::core::Exception& e) {
        base::core::standardError->writeLine(e.getMessage());
    }
}

void DocumentClients::replace(engine_configuration::EngineConfiguration& configuration)
{
    // Runs before the id is looked at, so a change to id 0 still ends the old client and leaves
    // none.
    stop();
    if (configuration.getActiveDocumentServiceId() != 0)
        start(configuration);
}

void DocumentClients::stop()
{
    // The local reference keeps the client alive through stop and joinThreads, while current()
    // already returns null. A second call finds null and returns.
    SmartPtr<EngineDocumentClient> client = client_;
    client_ = nullptr;
    if (!client)
        return;
    client->stop();
    client->joinThreads();
}

} // namespace kvl::slave
