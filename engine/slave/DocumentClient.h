#pragma once

#include "olvest/client/Client.h"
#include "olvest/client/RemoteServerConnection.h"
#include "olvest/core/managers/DefaultObjectManager.h"

#include "base/core/Mutex.h"

#include <cstdint>

namespace kvl::engine_configuration {
class EngineConfiguration;
}

namespace kvl::slave {

class EngineProcess;

// The document connection: as the configuration's, but the byte 1 goes out ahead of the first
// request (the login), which tells the application's server that an engine speaks.
class EngineServerConnection final : public olvest::client::RemoteServerConnection
{
public:
    static base::core::SmartPtr<EngineServerConnection> create(const base::core::SmartPtr<base::core::Socket>& socket);
    void attachStreams(const base::core::SmartPtr<base::core::InputStream>& input,
                       const base::core::SmartPtr<base::core::OutputStream>& output) override;

private:
    using RemoteServerConnection::RemoteServerConnection;
};

// The document's object manager, on the shared "Object Manager" thread.
class EngineDocumentObjectManager final : public olvest::core::DefaultObjectManager
{
public:
    bool isOnManagerThread() const override { return true; }
    bool shouldCheckInvariants() const override;
};

// The client of one document service (connection 3).
class EngineDocumentClient final : public olvest::client::Client
{
public:
    EngineDocumentClient(const base::core::SmartPtr<olvest::protocol::ServerConnection>& connection,
                         const base::core::SmartPtr<olvest::core::Model>& model, EngineProcess& process);

    bool usesFlowControl() override { return true; }
    // Losing the document ends the process in order, as losing the configuration does.
    void onConnectionBroken(const base::core::Exception& exception) override;
    base::core::SmartPtr<olvest::core::ObjectManager> createObjectManager(olvest::core::ModelObject* root,
                                                                          olvest::core::User* user) override;

private:
    EngineProcess& process_;
};

// The process's one document client: made for the configuration's active document service id,
// replaced when that id changes (the old one ends before the new one starts), stopped at the end.
// "Object Manager" thread only.
class DocumentClients
{
public:
    explicit DocumentClients(EngineProcess& process) : process_(process) {}
    // A client for the configuration's id; a failure prints its message as one line on standard
    // error and leaves the process serving without a document.
    void start(engine_configuration::EngineConfiguration& configuration);
    // Ends the current client, then starts one for a non-zero id.
    void replace(engine_configuration::EngineConfiguration& configuration);
    void stop();
    EngineDocumentClient* current() const noexcept { return client_.get(); }

private:
    EngineProcess& process_;
    base::core::SmartPtr<EngineDocumentClient> client_;
};

} // namespace kvl::slave
