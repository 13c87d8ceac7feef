#pragma once

#include "programs/kavel-engine/AddressSpaceReserve.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/TransactionBatch.h"

#include "olvest/client/Client.h"
#include "olvest/client/RemoteServerConnection.h"
#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"

#include "base/core/Mutex.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace kvl::engine_configuration {
class EngineConfiguration;
}

namespace kvl::core {
class KavelDocument;
}

namespace kvl::kavel_engine {

class EngineProcess;

// The document connection: as the configuration's, but the byte 1 goes out ahead of the first
// request (the login), which tells the application's server that an engine speaks.
class EngineServerConnection final : public olvest::client::RemoteServerConnection
{
public:
    static base::core::SmartPtr<EngineServerConnection>
    create(const base::core::SmartPtr<base::core::Socket>& socket);
    void attachStreams(const base::core::SmartPtr<base::core::InputStream>& input,
                       const base::core::SmartPtr<base::core::OutputStream>& output) override;

private:
    using RemoteServerConnection::RemoteServerConnection;
};

// The document's object manager, on the shared "Object Manager" thread. It holds the context
// through which the document's engine objects reach the engine, ties each change transaction to
// one command batch of the engine, and runs the engine's model side every 15 ms.
class EngineDocumentObjectManager final : public olvest::core::DefaultObjectManager,
                                          public mirror::EngineContextSource
{
public:
    ~EngineDocumentObjectManager() override { leaveUpdateCycle(); }
    bool isOnManagerThread() const override { return true; }
    bool shouldCheckInvariants() const override;
    void beginChanges() override;
    void endChanges() override;
    // Under the mutex, while an engine is attached and the manager is not stopping: the engine's
    // posted actions and the device watchdog, in one change transaction.
    void onUpdateCycle() override;

    mirror::EngineContext& engineContext() override { return context_; }
    void attachEngine(mirror::KavelEngine* engine);
    // Teardown: waits for an update cycle that runs, then lets the engine go.
    void detachEngine();

private:
    mirror::EngineContext context_;
    mirror::KavelEngine* engine_ = nullptr;
    mirror::TransactionBatch batch_;
    bool stopping_ = false;
    std::mutex mutex_;
};

// The client of one document service (connection 3).
class EngineDocumentClient final : public olvest::client::Client
{
public:
    EngineDocumentClient(const base::core::SmartPtr<olvest::protocol::ServerConnection>& connection,
                         const base::core::SmartPtr<olvest::core::Model>& model, EngineProcess& process);

    ~EngineDocumentClient() override;

    bool usesFlowControl() override { return true; }
    // The document has arrived: the engine is made for it and started, on the dummy device for a
    // test configuration; the application hears engine_connected, or engine_failed_to_connect
    // with the reason.
    void onLoggedIn() override;
    // The document did not fit into memory while it was read: the application hears
    // engine_failed_to_connect through the stand-in root, as when the engine's nodes do not fit.
    void onDocumentOutOfMemory() override;
    // The login response did not fit: the application hears engine_failed_to_connect with the
    // reason through the stand-in root, written before the connection closes.
    void onLoginResponseOutOfMemory(olvest::core::ModelObject* root,
                                    const base::core::Exception& exception) override;
    // Losing the document ends the process in order, as losing the configuration does.
    void onConnectionBroken(const base::core::Exception& exception) override;
    base::core::SmartPtr<olvest::core::ObjectManager> createObjectManager(olvest::core::ModelObject* root,
                                                                          olvest::core::User* user) override;

    // Stops the engine and closes its device.
    void stopEngine();
    // Stops the engine's device if it runs, closes it if open, and deletes it (its host interface
    // is going).
    void stopAudioDevice();
    mirror::KavelEngine* engine() const noexcept { return engine_.get(); }
    void setConfiguration(engine_configuration::EngineConfiguration* configuration) noexcept
    {
        configuration_ = configuration;
    }

private:
    // Opens the device that the configuration's audio preferences select.
    void openAudioDevice();
    // Makes the engine for the document and starts it; tells the application how that went, but
    // for running out of memory, which leaves std::bad_alloc to the caller.
    void startEngine(EngineDocumentObjectManager& manager, core::KavelDocument& document, bool isTest);
    // Lets the engine and everything it holds go (teardown order of the destructor).
    void releaseEngine(EngineDocumentObjectManager& manager, core::KavelDocument& document);
    // Running out of memory while the document is read or its engine is made: the engine goes,
    // the application hears engine_failed_to_connect with the reason, and the process takes its
    // reserve again for the next document.
    void failOutOfMemory(EngineDocumentObjectManager& manager, core::KavelDocument& document);

    EngineProcess& process_;
    // The document connection, asked by a running render whether it has broken.
    base::core::SmartPtr<olvest::client::RemoteServerConnection> connection_;
    engine_configuration::EngineConfiguration* configuration_ = nullptr;
    std::unique_ptr<mirror::KavelEngine> engine_;
};

// The process's one document client: made for the configuration's active document service id,
// replaced when that id changes (the old one ends before the new one starts), stopped at the end.
// "Object Manager" thread, but for the process's teardown, which stops the client from the main
// thread while the update cycles still ask whether an engine runs.
class DocumentClients
{
public:
    explicit DocumentClients(EngineProcess& process) : process_(process) {}
    // A client for the configuration's id; a failure prints its message as one line on standard
    // error and leaves the process serving without a document. When the system refuses the
    // connection's threads, the reserve is let go and a second connection tried.
    void start(engine_configuration::EngineConfiguration& configuration);
    // Ends the current client, then starts one for a non-zero id.
    void replace(engine_configuration::EngineConfiguration& configuration);
    void stop();
    EngineDocumentClient* current() const;
    // Whether the current client's engine runs; any thread.
    bool isEngineRunning() const;
    // Hands the action to the current document's object manager; false (dropped) without one.
    // Any thread.
    bool queueAction(std::unique_ptr<olvest::core::ObjectManagerAction> action);
    // Takes the reserve again once a document that did not fit has let its memory go; "Object
    // Manager" thread.
    void holdReserve() { reserve_.hold(); }

private:
    // Connects a client for the configuration's id and starts it, a second time with the reserve
    // let go when the system refuses the first one's threads; a failure is printed.
    void connect(engine_configuration::EngineConfiguration& configuration);

    EngineProcess& process_;
    // Guards client_: a stop on another thread waits until a question about the client is answered.
    mutable std::mutex mutex_;
    base::core::SmartPtr<EngineDocumentClient> client_;
    // Room for a document connection's threads and a small document's engine under an
    // address-space limit, held between documents and let go once a connection has started;
    // costs no memory. "Object Manager" thread.
    AddressSpaceReserve reserve_{std::size_t{128} << 20};
};

} // namespace kvl::kavel_engine
