#pragma once

#include "olvest/client/ClientReadOptions.h"

#include "olvest/protocol/ClientOrServer.h"
#include "olvest/protocol/ServerConnection.h"

#include "olvest/core/objects/ChangeRecorder.h"

#include "base/core/Exception.h"
#include "base/core/GenericThread.h"
#include "base/core/Object.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace olvest::core {
class Model;
class ModelObject;
class ObjectManager;
class OneToOneRelationshipDefinition;
class OperationDefinition;
class User;
} // namespace olvest::core

namespace olvest::protocol {
class LoginResponse;
class ProtocolReductionBuffer;
class ReductionBufferRecorder;
class Request;
class UserAddedEvent;
class UserRemovedEvent;
} // namespace olvest::protocol

namespace olvest::client {

class ClientObjectManagerListener;
class ClientUser;
class CustomBuffer;

// The engine's end of one object-protocol connection. It logs in, hands the document of the login
// response to an object manager of its own, and then runs two threads: the writer ("Client
// Request") sends what the client queues, the reader ("Client Response") hands every received
// protocol object to the manager's thread, where it is applied as one change transaction. Changes
// the engine makes to the mirrored tree are recorded here and leave as one request whenever the
// writer is idle. Flow control: the reader holds at most getQueueCapacity received objects on the
// way to the manager's thread and, with usesFlowControl, gives the application one count of a
// named semaphore back per applied object; the writer takes one count of the application's
// semaphore per request it writes.
//
// Threads: start, stop and joinThreads from any thread; invokeOperationAndWait, flushChanges,
// the recording operations and the operations the requests call only on the manager's thread.
// Shut down with stop and joinThreads; destroying a running client does both.
class Client : public base::core::Object, public protocol::ClientOrServer, public core::ChangeRecorder
{
public:
    Client(const base::core::SmartPtr<protocol::ServerConnection>& connection,
           const base::core::String& userName, const base::core::String& password,
           const base::core::SmartPtr<core::Model>& model);
    ~Client() override;
    // The last reference went: stops and joins while the subclass's overrides still exist.
    bool prepareForDeletion() override;

    // Starts the writer, which sends the login request at once, and then the reader. Separate from
    // construction so that a subclass's overrides are in place when the threads call them.
    void start();

    core::ModelObject* findObjectById(std::int32_t objectId) override;
    const core::ReadOptions& getReadOptions() override { return *readOptions_; }
    const core::WriteOptions& getWriteOptions() override;
    core::Model* getModel() override { return model_.get(); }
    bool passesObjectsByReference(core::ModelObject*) override { return true; }

    // Whether the client creates the response-queue semaphore and names it in the login request.
    virtual bool usesFlowControl() { return false; }
    // "olvest-queue-capacity-", this process's owner tag and a new random UUID
    // (protocol::newQueueCapacitySemaphoreName).
    virtual base::core::String makeQueueCapacitySemaphoreName();
    // The count of the response-queue semaphore and the number of response slots.
    virtual std::int32_t getQueueCapacity() { return 2; }
    // Writes "Login failed: " and the message to the standard error stream; for a connection
    // that closed, "the server closed the connection before answering the login".
    virtual void onLoginFailed(const base::core::Exception& exception);
    // On the manager's thread, once the manager holds the document and the users.
    virtual void onLoggedIn() {}
    // On the manager's thread in place of onLoggedIn, when the document did not fit into memory:
    // what was read of it has gone, and the manager holds a stand-in of the document's root (its
    // class, id and own attributes, nothing below it) through which the application can be
    // answered. Here: "Login failed: " and the reason on the standard error stream, then stop.
    virtual void onDocumentOutOfMemory();
    // On the reader's thread in place of onLoginFailed, when the login response itself did not fit
    // into memory while it was read: root is a stand-in of the document's root read from the first
    // bytes of its data that arrived (its class, id and the own attributes among them), null when
    // too few arrived. Nothing more can be read from the connection; the writer writes nothing
    // until this returns, so writeNow may answer the application before the connection closes.
    // Here: onLoginFailed with exception.
    virtual void onLoginResponseOutOfMemory(core::ModelObject* root, const base::core::Exception& exception);
    // Writes request to the connection and flushes it, past the writer: only from
    // onLoginResponseOutOfMemory. The stream's errors pass.
    void writeNow(protocol::Request& request);
    // On the manager's thread, when reading failed after the login; disconnects.
    virtual void onConnectionBroken(const base::core::Exception& exception);
    // Lets the custom buffers and the manager's listener go, and closes both named semaphores
    // (the one this client created is removed from the system).
    virtual void disconnect();
    virtual base::core::SmartPtr<core::ObjectManager> createObjectManager(core::ModelObject* root,
                                                                          core::User* user);
    // False while a synchronous call waits for its reply.
    virtual bool isIdle() const { return !syncCallInProgress_.load(); }
    // How long a synchronous call waits for its reply at most, in milliseconds.
    virtual std::int64_t getSyncReplyTimeout() const { return 30000; }

    // The client whose document holds object, or null.
    static Client* forObject(core::ModelObject* object);

    void recordAttributeChange(const core::AttributeChange& change) override;
    // Records a change of a one-to-one relationship for the application; the local target stays.
    void recordPointerChange(core::ModelObject* object,
                             const core::OneToOneRelationshipDefinition& definition,
                             core::ModelObject* target) override;
    void recordInvocation(core::ModelObject* object, const core::OperationDefinition& definition,
                          const Arguments& arguments) override;
    // The stub of a synchronous operation: invokeOperationAndWait, its reply released unread.
    void invokeAndWait(core::ModelObject* object, const core::OperationDefinition& definition,
                       const Arguments& arguments) override;

    // Calls the operation in the application and waits for its reply, running the manager's
    // queued actions meanwhile. The request carries the first argument only. Null after an error
    // reply, a time-out (getSyncReplyTimeout), a lost connection or stop; a call that ends without
    // a reply says why on the standard error stream. A lost connection or stop ends the wait at
    // once.
    base::core::SmartPtr<base::core::Object>
    invokeOperationAndWait(core::ModelObject* object, const core::OperationDefinition& operation,
                           const Arguments& arguments);
    // Flushes the custom buffers and the recorded changes, with extraRequest (may be null) last,
    // into one request for the writer.
    void flushChanges(protocol::Request* extraRequest);
    void registerCustomBuffer(CustomBuffer* buffer);
    void unregisterCustomBuffer(CustomBuffer* buffer);

    // Once: marks the client stopping, closes the connection and wakes both threads.
    void stop();
    // Waits for the writer and the reader to end, then stops the object manager and closes the
    // named semaphores.
    void joinThreads();

    // Called by the requests when they are applied, on the manager's thread. A reply that comes
    // when no synchronous call waits (one that gave up) is dropped.
    void storeSyncReply(base::core::SmartPtr<base::core::Object> reply) override;
    void addUser(const protocol::UserAddedEvent& event) override;
    void removeUser(const protocol::UserRemovedEvent& event) override;

    // Called by the manager's listener.
    void transactionBegun();
    void transactionEnded();

    core::ObjectManager* getObjectManager() const noexcept { return objectManager_.get(); }
    ClientUser* getCurrentUser() const noexcept { return currentUser_.get(); }
    bool isStopping() const noexcept { return stopping_.load(); }
    // The names of the named semaphores in use; empty when there is none.
    base::core::String getResponseQueueSemaphoreName() const;
    base::core::String getRequestQueueSemaphoreName() const;

private:
    class InitObjectManagerAction;
    class ConnectionBrokenAction;
    class ShutdownAction;
    class NoAction;
    using Semaphore = std::shared_ptr<base::core::Semaphore>;

    void runRequests();
    void runResponses();
    void readSteadyState(base::core::SmartPtr<protocol::LoginResponse> response);
    // The document of the login response; running out of memory on the way yields the stand-in
    // root and sets documentOutOfMemory_.
    base::core::SmartPtr<core::ModelObject> readDocument(const protocol::LoginResponse& response);
    void onReadFailed(const base::core::Exception& exception);
    // The login response could not be read: the writer ends without writing more, the connection
    // closes and onLoginFailed hears why.
    void failLogin(const base::core::Exception& exception);
    // The same for a login response whose document data ran out of memory, documentHead the
    // data's first bytes: onLoginResponseOutOfMemory hears of it, and what that writes reaches
    // the server, which may still be writing the response, before the connection closes.
    void failLoginOutOfMemory(std::span<const std::int8_t> documentHead);
    void initObjectManager();
    void writeRequests(std::vector<base::core::SmartPtr<protocol::Request>>& batch);
    // Takes one count of semaphore, giving up when the client stops. False then.
    bool acquireUnlessStopping(base::core::Semaphore& semaphore);
    // Runs the manager's pending actions until the reply is there, the client stops or the time
    // runs out.
    void waitForSyncReply();
    // Queues an empty action, so that a step of the manager's loop that waits for one returns.
    void wakeManagerThread();
    // After a received object was applied, or failed to be: its flow-control counts go back.
    void responseProcessed();
    void closeConnection();
    void releaseSemaphores();
    Semaphore requestQueueSemaphore() const;
    Semaphore responseQueueSemaphore() const;

    base::core::SmartPtr<protocol::ServerConnection> connection_;
    base::core::SmartPtr<core::ObjectManager> objectManager_;
    base::core::SmartPtr<core::Model> model_;
    base::core::String userName_;
    base::core::String password_;
    base::core::SmartPtr<ClientUser> currentUser_;
    std::vector<base::core::SmartPtr<protocol::Request>> requestQueue_;
    bool syncReplyArrived_ = false;
    // Also read by the writer and by stop.
    std::atomic<bool> syncCallInProgress_{false};
    base::core::SmartPtr<base::core::Object> syncReply_;
    std::atomic<bool> stopping_{false};
    std::int32_t openTransactions_ = 0;
    bool writerIdle_ = false;
    base::core::Semaphore loginSemaphore_;
    base::core::SmartPtr<ClientObjectManagerListener> listener_;
    std::unique_ptr<base::core::GenericThread> requestThread_;
    std::unique_ptr<base::core::GenericThread> responseThread_;
    // Guards the request queue, writerIdle, openTransactions, the custom buffers and the two
    // named semaphores' holders; the writer sleeps on requestsQueued_.
    mutable std::recursive_mutex mutex_;
    std::condition_variable_any requestsQueued_;
    std::mutex joinMutex_;
    base::core::SmartPtr<ClientReadOptions> readOptions_;
    Semaphore requestQueueSemaphore_;
    Semaphore responseQueueSemaphore_;
    base::core::Semaphore responseSlots_;
    std::vector<base::core::SmartPtr<CustomBuffer>> customBuffers_;
    // The other users the login response names, until the manager's thread has added them.
    std::vector<std::pair<base::core::String, std::int32_t>> loginUsers_;
    // Set by the reader before the manager's thread learns of the document.
    bool documentOutOfMemory_ = false;
    // Created after the login response; manager thread only.
    base::core::SmartPtr<protocol::ProtocolReductionBuffer> reductionBuffer_;
    std::unique_ptr<protocol::ReductionBufferRecorder> recorder_;
    // This client while it lives, for the callbacks of received objects.
    std::shared_ptr<std::atomic<Client*>> self_;
};

} // namespace olvest::client
