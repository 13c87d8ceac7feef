#include "olvest/client/Client.h"

#include "olvest/client/ClientObjectManagerListener.h"
#include "olvest/client/ClientUser.h"
#include "olvest/client/CustomBuffer.h"

#include "olvest/protocol/requests/Request.h"
#include "olvest/protocol/requests/SyncInvokeOperationRequest.h"
#include "olvest/protocol/requests/UserAddedEvent.h"
#include "olvest/protocol/requests/UserRemovedEvent.h"
#include "olvest_protocol/LoginRequest.h"
#include "olvest_protocol/LoginResponse.h"
#include "olvest_protocol/OlvestProtocolModule.h"
#include "olvest_protocol/UserInfo.h"

#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/ProtocolReductionBuffer.h"
#include "olvest/protocol/QueueCapacitySemaphore.h"
#include "olvest/protocol/RequestApplication.h"

#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/io/ArrayOutOfMemory.h"
#include "olvest/io/AttributeStream.h"
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/SerializationException.h"

#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"
#include "base/core/ThreadHeap.h"

#include <chrono>
#include <map>
#include <new>
#include <utility>

namespace olvest::client {

using base::core::SmartPtr;
using base::core::String;

namespace {

// How often a wait on a semaphore that another process owns looks whether the client stops.
constexpr std::uint32_t stopPollMillis = 50;

void writeErrorLine(const String& prefix, const String& message)
{
    base::core::StringBuilder line(prefix);
    line << message;
    base::core::standardError->writeLine(line.toString());
}

// The documents' roots and the clients that mirror them. A reader adds its root at login while a
// manager's thread may be looking another object up, so the map is locked; a client's entries
// go when the client is destroyed.
class RootRegistry
{
public:
    static RootRegistry& instance()
    {
        static RootRegistry registry;
        return registry;
    }

    void add(core::ModelObject* root, Client* client)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        roots_[root] = client;
    }
    void removeClient(Client* client)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(roots_, [client](const auto& entry) { return entry.second == client; });
    }
    Client* find(core::ModelObject* root) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = roots_.find(root);
        return found == roots_.end() ? nullptr : found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<core::ModelObject*, Client*> roots_;
};

core::ChangeRecorder* findRecorder(core::ModelObject* object)
{
    return Client::forObject(object);
}

} // namespace

// Each action runs as one change transaction on the manager's thread. They point at the client
// without counting it: the client stops its manager before it goes, and an action left unrun
// then is deleted with the manager's queue.
class Client::InitObjectManagerAction : public core::ObjectManagerAction
{
public:
    explicit InitObjectManagerAction(Client* client) : client_(client) {}
    void run(core::ObjectManager*) override { client_->initObjectManager(); }

private:
    Client* client_;
};

class Client::ConnectionBrokenAction : public core::ObjectManagerAction
{
public:
    ConnectionBrokenAction(Client* client, const base::core::Exception& exception)
        : client_(client), exception_(exception.clone())
    {
    }
    void run(core::ObjectManager*) override { client_->onConnectionBroken(*exception_); }

private:
    Client* client_;
    std::unique_ptr<base::core::Exception> exception_;
};

class Client::ShutdownAction : public core::ObjectManagerAction
{
public:
    explicit ShutdownAction(Client* client) : client_(client) {}
    void run(core::ObjectManager*) override { client_->disconnect(); }

private:
    Client* client_;
};

// Does nothing: the transaction it runs in ends with a flush of the recorded changes.
class Client::NoAction : public core::ObjectManagerAction
{
public:
    void run(core::ObjectManager*) override {}
};

Client::Client(const SmartPtr<protocol::ServerConnection>& connection, const String& userName,
               const String& password, const SmartPtr<core::Model>& model)
    : connection_(connection), model_(model), userName_(userName), password_(password),
      readOptions_(new ClientReadOptions(*this)), self_(std::make_shared<std::atomic<Client*>>(this))
{
    core::ChangeRecorder::setFinder(&findRecorder);
}

bool Client::prepareForDeletion()
{
    // While this object is still whole: until the manager has stopped, its thread may run actions
    // that call a subclass's overrides (disconnect, onConnectionBroken).
    stop();
    joinThreads();
    self_->store(nullptr);
    return true;
}

Client::~Client()
{
    stop();
    joinThreads();
    // The manager may outlive this client, and with it actions it never ran.
    self_->store(nullptr);
    RootRegistry::instance().removeClient(this);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const auto& buffer : customBuffers_)
        buffer->clearClient();
    customBuffers_.clear();
    if (objectManager_ && listener_)
        objectManager_->removeListener(listener_.get());
}

void Client::start()
{
    requestThread_ = std::make_unique<base::core::GenericThread>(
        "Client Request", base::core::Thread::normalPriorityLevel,
        [](void* client) { static_cast<Client*>(client)->runRequests(); }, this);
    responseThread_ = std::make_unique<base::core::GenericThread>(
        "Client Response", base::core::Thread::normalPriorityLevel,
        [](void* client) { static_cast<Client*>(client)->runResponses(); }, this);
    // A connection needs both threads. When the system refuses one (no address space left for its
    // stack), the connection closes and the refusal is an exception of the connection's own
    // family, which the owner reports as a failed connection instead of ending the process.
    if (!requestThread_->tryStart() || !responseThread_->tryStart()) {
        stop();
        joinThreads();
        throw base::core::IOException(
            "Couldn't start the connection's threads: the system refuses a new thread");
    }
}

core::ModelObject* Client::findObjectById(std::int32_t objectId)
{
    return objectManager_ ? objectManager_->findObjectById(objectId) : nullptr;
}

const core::WriteOptions& Client::getWriteOptions()
{
    return core::defaultWriteOptions();
}

String Client::makeQueueCapacitySemaphoreName()
{
    return protocol::newQueueCapacitySemaphoreName();
}

void Client::onLoginFailed(const base::core::Exception& exception)
{
    // A closed connection carries no text of its own: say what happened.
    if (exception.getMessage().isEmpty() &&
        dynamic_cast<const base::core::ConnectionClosedException*>(&exception))
        writeErrorLine("Login failed: ", "the server closed the connection before answering the login");
    else
        writeErrorLine("Login failed: ", exception.getMessage());
}

void Client::onConnectionBroken(const base::core::Exception&)
{
    disconnect();
}

void Client::disconnect()
{
    std::vector<SmartPtr<CustomBuffer>> buffers;
    SmartPtr<ClientObjectManagerListener> listener;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        buffers.swap(customBuffers_);
        listener = std::move(listener_);
    }
    for (const auto& buffer : buffers)
        buffer->clearClient();
    if (objectManager_ && listener)
        objectManager_->removeListener(listener.get());
    releaseSemaphores();
}

SmartPtr<core::ObjectManager> Client::createObjectManager(core::ModelObject* root, core::User* user)
{
    SmartPtr<core::DefaultObjectManager> manager = core::DefaultObjectManager::create(root);
    manager->addUser(user);
    return manager;
}

Client* Client::forObject(core::ModelObject* object)
{
    if (!object)
        return nullptr;
    return RootRegistry::instance().find(object->getRoot());
}

void Client::recordAttributeChange(const core::AttributeChange& change)
{
    if (recorder_)
        recorder_->recordAttributeChange(change);
}

void Client::recordPointerChange(core::ModelObject* object,
                                 const core::OneToOneRelationshipDefinition& definition,
                                 core::ModelObject* target)
{
    if (recorder_)
        recorder_->recordPointerChange(object, definition, target);
}

void Client::recordInvocation(core::ModelObject* object, const core::OperationDefinition& definition,
                              const Arguments& arguments)
{
    if (recorder_)
        recorder_->recordInvocation(object, definition, arguments);
}

void Client::invokeAndWait(core::ModelObject* object, const core::OperationDefinition& definition,
                           const Arguments& arguments)
{
    invokeOperationAndWait(object, definition, arguments);
}

SmartPtr<base::core::Object> Client::invokeOperationAndWait(core::ModelObject* object,
                                                            const core::OperationDefinition& operation,
                                                            const Arguments& arguments)
{
    if (!objectManager_)
        return nullptr;
    syncCallInProgress_.store(true);
    syncReplyArrived_ = false;
    Arguments first;
    if (!arguments.empty())
        first.push_back(arguments.front());
    SmartPtr<protocol::SyncInvokeOperationRequest> request =
        protocol::SyncInvokeOperationRequest::create(object, operation, first, *this);
    flushChanges(request.get());
    waitForSyncReply();
    syncCallInProgress_.store(false);
    syncReplyArrived_ = false;
    return std::move(syncReply_);
}

void Client::waitForSyncReply()
{
    const std::int64_t deadline = base::core::currentTimeMillis() + getSyncReplyTimeout();
    while (!syncReplyArrived_ && !stopping_.load()) {
        if (base::core::currentTimeMillis() >= deadline) {
            base::core::standardError->writeLine("Synchronous call got no reply in time");
            return;
        }
        objectManager_->processPendingActions();
    }
    if (!syncReplyArrived_)
        base::core::standardError->writeLine("Synchronous call got no reply: the connection has ended");
}

void Client::flushChanges(protocol::Request* extraRequest)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A buffer's flush may record changes, and so reach this client again on this thread.
    const std::vector<SmartPtr<CustomBuffer>> buffers = customBuffers_;
    for (const auto& buffer : buffers)
        buffer->flush();
    SmartPtr<protocol::Request> request =
        reductionBuffer_ ? reductionBuffer_->flush(extraRequest) : SmartPtr<protocol::Request>(extraRequest);
    if (!request)
        return;
    writerIdle_ = false;
    requestQueue_.push_back(request);
    requestsQueued_.notify_all();
}

void Client::registerCustomBuffer(CustomBuffer* buffer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    customBuffers_.emplace_back(buffer);
}

void Client::unregisterCustomBuffer(CustomBuffer* buffer)
{
    SmartPtr<CustomBuffer> removed;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = customBuffers_.begin(); it != customBuffers_.end(); ++it) {
        if (it->get() == buffer) {
            removed = std::move(*it);
            customBuffers_.erase(it);
            break;
        }
    }
}

void Client::stop()
{
    if (stopping_.exchange(true))
        return;
    closeConnection();
    // A reader waiting for a response slot, or a writer waiting for the login outcome, would
    // otherwise wait for good: the manager's thread that gives the slots back may be the one
    // that stops.
    responseSlots_.release(1);
    loginSemaphore_.release(1);
    if (syncCallInProgress_.load())
        wakeManagerThread();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    requestsQueued_.notify_all();
}

void Client::joinThreads()
{
    std::lock_guard<std::mutex> joining(joinMutex_);
    if (requestThread_)
        requestThread_->join();
    if (responseThread_)
        responseThread_->join();
    if (objectManager_)
        objectManager_->stop();
    releaseSemaphores();
}

void Client::addUser(const protocol::UserAddedEvent& event)
{
    const protocol::UserInfo* info = event.getUserInfo();
    if (!info || !objectManager_)
        return;
    objectManager_->addUser(new ClientUser(info->getUserName(), info->getUserId(), this));
}

void Client::removeUser(const protocol::UserRemovedEvent& event)
{
    if (!objectManager_)
        return;
    for (const auto& user : objectManager_->getUsers()) {
        if (user->getId() == event.getUserId()) {
            const SmartPtr<core::User> removed = user; // the manager's list lets it go
            objectManager_->removeUser(removed.get());
            return;
        }
    }
}

void Client::storeSyncReply(SmartPtr<base::core::Object> reply)
{
    if (!syncCallInProgress_.load())
        return;
    syncReply_ = std::move(reply);
    syncReplyArrived_ = true;
    // The waiting loop is inside a step of the manager's thread that ends with a wait for the
    // next action.
    wakeManagerThread();
}

void Client::wakeManagerThread()
{
    if (objectManager_)
        objectManager_->queueAction(std::make_unique<NoAction>());
}

void Client::transactionBegun()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ++openTransactions_;
}

void Client::transactionEnded()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (writerIdle_)
        flushChanges(nullptr);
    --openTransactions_;
}

String Client::getResponseQueueSemaphoreName() const
{
    Semaphore semaphore = responseQueueSemaphore();
    return semaphore ? semaphore->getName() : String();
}

String Client::getRequestQueueSemaphoreName() const
{
    Semaphore semaphore = requestQueueSemaphore();
    return semaphore ? semaphore->getName() : String();
}

void Client::runRequests()
{
    std::vector<SmartPtr<protocol::Request>> batch;
    try {
        String name;
        if (usesFlowControl()) {
            const String candidate = makeQueueCapacitySemaphoreName();
            try {
                Semaphore semaphore(base::core::Semaphore::createNamedServer(candidate, getQueueCapacity()));
                std::lock_guard<std::recursive_mutex> lock(mutex_);
                responseQueueSemaphore_ = std::move(semaphore);
                name = candidate;
            } catch (const base::core::IOException& e) {
                writeErrorLine("Could not create named semaphore for request queue capacity: ",
                               e.getMessage());
            }
        }
        {
            SmartPtr<protocol::LoginRequest> login = protocol::LoginRequest::newInstance();
            login->setUserName(userName_);
            login->setPassword(password_);
            login->setResponseQueueCapacitySemaphoreName(name);
            io::ObjectOutput& output = connection_->getOutput();
            core::writeObject(login.get(), output, core::defaultWriteOptions());
            output.flush();
        }
        loginSemaphore_.acquire();
        while (!stopping_.load()) {
            if (!batch.empty()) {
                writeRequests(batch);
                connection_->getOutput().flush();
                batch.clear();
            }
            std::unique_lock<std::recursive_mutex> lock(mutex_);
            if (requestQueue_.empty()) {
                writerIdle_ = true;
                if (openTransactions_ == 0 && objectManager_) {
                    // Queued without the lock: a full action queue waits for the manager's
                    // thread, which takes the lock at the end of every transaction.
                    lock.unlock();
                    objectManager_->queueAction(std::make_unique<NoAction>());
                    lock.lock();
                }
                const auto requestsOrStop = [this] { return !requestQueue_.empty() || stopping_.load(); };
                while (!requestsOrStop()) {
                    if (!syncCallInProgress_.load()) {
                        requestsQueued_.wait(lock);
                        continue;
                    }
                    // The manager's thread waits for a synchronous reply in its own loop, which
                    // may have no tick: a regular wake-up lets the call see its time limit.
                    if (requestsQueued_.wait_for(lock, std::chrono::milliseconds(stopPollMillis),
                                                 requestsOrStop))
                        break;
                    lock.unlock();
                    wakeManagerThread();
                    lock.lock();
                }
            }
            batch.swap(requestQueue_);
            requestQueue_.clear();
        }
    } catch (const base::core::Exception&) {
        // The reader's next read fails on the closed connection and reports it.
        closeConnection();
    }
}

void Client::writeRequests(std::vector<SmartPtr<protocol::Request>>& batch)
{
    io::ObjectOutput& output = connection_->getOutput();
    for (auto& request : batch) {
        if (Semaphore semaphore = requestQueueSemaphore()) {
            output.flush();
            if (!acquireUnlessStopping(*semaphore))
                return;
        }
        if (stopping_.load())
            return;
        core::writeObject(request.get(), output, core::defaultWriteOptions());
        request.reset();
    }
}

bool Client::acquireUnlessStopping(base::core::Semaphore& semaphore)
{
    while (!semaphore.tryAcquire(stopPollMillis)) {
        if (stopping_.load())
            return false;
    }
    return true;
}

namespace {

// The root of a document's data alone: its class and its own attributes up to its first
// relationship (the object id comes first), nothing below it. Errors as readObject's; with
// cutShort, data that ends inside the attributes gives those before, when the id is among them.
SmartPtr<core::ModelObject> readRootAlone(const SmartPtr<core::Model>& model,
                                          std::span<const std::int8_t> data, bool cutShort = false)
{
    const SmartPtr<const core::ReadOptions> options(&core::allPropertiesReadOptions());
    core::CompactBinaryObjectInput input(
        SmartPtr<base::core::InputStream>(new base::core::MemoryInputStream(data.data(), data.size())), model,
        options);
    const core::ClassReference reference = input.beginObject();
    const core::ClassDefinition* definition = input.getBegunClass(*model);
    if (!definition)
        definition = model->findClass(reference);
    SmartPtr<core::ModelObject> root = definition ? definition->createInstance() : nullptr;
    if (!root)
        throw io::SerializationException("The document's root cannot be made.");
    root->bindRelationships();
    const core::PropertyDefinition* property = nullptr;
    const io::TypeIdentifier* found = nullptr;
    try {
        while (input.readNextProperty(*definition, property, found) && property &&
               core::isAttributeKind(property->getMemberKind())) {
            io::readAttributeValue(input, *found, static_cast<const core::AttributeDefinition&>(*property),
                                   root.get());
            input.endProperty();
        }
    } catch (const base::core::Exception&) {
        if (!cutShort || root->getObjectId() == 0)
            throw;
    }
    return root;
}

} // namespace

void Client::runResponses()
{
    // The login response brings the whole document, which is then read from it: megabytes of fresh
    // heap on this thread.
    base::core::offerHugePagesToThreadHeap();
    SmartPtr<protocol::LoginResponse> response;
    try {
        protocol::ProtocolModel* protocolModel = protocol::ProtocolModel::instance();
        SmartPtr<core::ModelObject> object = core::readObject(
            connection_->getInput(), *protocolModel,
            protocolModel->getProtocolModule()->loginResponseClass.get(), core::defaultReadOptions());
        response = SmartPtr<protocol::LoginResponse>(static_cast<protocol::LoginResponse*>(object.get()));
    } catch (const base::core::Exception& e) {
        failLogin(e);
        return;
    } catch (const io::ArrayOutOfMemory& outOfMemory) {
        // The document's data, the response's first member, did not fit.
        failLoginOutOfMemory(outOfMemory.head());
        return;
    } catch (const std::bad_alloc&) {
        // What was read has gone with the unwinding: the report needs little.
        failLogin(
            base::core::IOException(String("Out of memory: the login response does not fit into memory")));
        return;
    } catch (const std::exception& e) {
        failLogin(base::core::IOException(String::fromUtf8(e.what())));
        return;
    } catch (...) {
        static core::ReportSite site{"Client", __LINE__};
        try {
            core::reportIllegalState("Unknown exception throw when reading login response", site);
        } catch (...) {
            // Raised by the assertion facility; the login fails all the same.
        }
        failLogin(base::core::IOException(String("Unknown exception throw when reading login response")));
        return;
    }
    try {
        readSteadyState(std::move(response));
    } catch (const base::core::Exception& e) {
        onReadFailed(e);
    } catch (const std::exception& e) {
        onReadFailed(base::core::IOException(String(e.what())));
    }
    stop();
}

void Client::failLoginOutOfMemory(std::span<const std::int8_t> documentHead)
{
    stopping_.store(true);
    SmartPtr<core::ModelObject> root;
    try {
        root = readRootAlone(model_, documentHead, true);
    } catch (...) {
        // Too little of the document had arrived to name its root.
    }
    // The writer waits for the login's outcome, and once it sees stopping it writes nothing more:
    // until loginSemaphore is released the output is this thread's.
    onLoginResponseOutOfMemory(
        root.get(),
        base::core::IOException(String("Out of memory: the login response does not fit into memory")));
    loginSemaphore_.release(1);
    // The server is still writing the response: closing under it now would reset the connection,
    // and the report just written would be lost with it.
    try {
        connection_->closeAfterServer();
    } catch (const base::core::IOException&) {
        // Closing a connection that has already failed.
    }
}

void Client::onLoginResponseOutOfMemory(core::ModelObject*, const base::core::Exception& exception)
{
    onLoginFailed(exception);
}

void Client::writeNow(protocol::Request& request)
{
    io::ObjectOutput& output = connection_->getOutput();
    core::writeObject(&request, output, core::defaultWriteOptions());
    output.flush();
}

void Client::failLogin(const base::core::Exception& exception)
{
    stopping_.store(true);
    loginSemaphore_.release(1);
    closeConnection();
    onLoginFailed(exception);
}

void Client::readSteadyState(SmartPtr<protocol::LoginResponse> response)
{
    const String& requestSemaphoreName = response->getRequestQueueCapacitySemaphoreName();
    if (!requestSemaphoreName.isEmpty()) {
        try {
            Semaphore semaphore(base::core::Semaphore::openNamedClient(requestSemaphoreName));
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            requestQueueSemaphore_ = std::move(semaphore);
        } catch (const base::core::IOException& e) {
            writeErrorLine("Could not connect to request queue capacity semaphore", e.getMessage());
        }
    }
    SmartPtr<core::ModelObject> root = readDocument(*response);
    RootRegistry::instance().add(root.get(), this);
    currentUser_ =
        SmartPtr<ClientUser>(new ClientUser(response->getActualUserName(), response->getUserId(), this));
    for (std::int32_t i = 0; i < response->usersCount(); ++i) {
        const protocol::UserInfo* info = response->userAt(i);
        loginUsers_.emplace_back(info->getUserName(), info->getUserId());
    }
    // The document's bytes go before the document is built into anything.
    response = nullptr;
    objectManager_ = createObjectManager(root.get(), currentUser_.get());
    objectManager_->enableThreadCheck();
    reductionBuffer_ = SmartPtr<protocol::ProtocolReductionBuffer>(new protocol::ProtocolReductionBuffer());
    recorder_ = std::make_unique<protocol::ReductionBufferRecorder>(*reductionBuffer_, *this);
    loginSemaphore_.release(1);
    objectManager_->queueAction(std::make_unique<InitObjectManagerAction>(this));
    responseSlots_.release(getQueueCapacity());

    io::ObjectInput& input = connection_->getInput();
    protocol::ProtocolModel* protocolModel = protocol::ProtocolModel::instance();
    const core::ClassDefinition* anyObject = protocolModel->getCoreModule()->getObjectClass();
    while (!stopping_.load()) {
        // The end of the stream between objects is the application's orderly close; inside one it
        // breaks the protocol.
        if (!connection_->awaitInput())
            throw base::core::EOSException();
        SmartPtr<core::ModelObject> object;
        try {
            object = core::readObject(input, *protocolModel, anyObject, core::defaultReadOptions());
        } catch (const base::core::EOSException& end) {
            throw io::SerializationException("The connection ended inside an object.", &end);
        } catch (const base::core::ConnectionClosedException& end) {
            throw io::SerializationException("The connection ended inside an object.", &end);
        }
        responseSlots_.acquire();
        if (stopping_.load())
            break;
        objectManager_->queueAction(std::make_unique<protocol::ApplyReceivedAction>(
            *this, object, [self = self_, object](const protocol::ApplyOutcome& outcome) {
                // A received object that cannot be applied is reported; its flow-control
                // counts go back all the same, since holding them would stall the connection.
                if (!outcome.applied) {
                    base::core::StringBuilder prefix("Could not apply ");
                    prefix << object->getDefinition()->getName() << ": ";
                    writeErrorLine(prefix.toString(), outcome.failure);
                }
                if (Client* client = self->load())
                    client->responseProcessed();
            }));
    }
}

SmartPtr<core::ModelObject> Client::readDocument(const protocol::LoginResponse& response)
{
    const std::vector<std::int8_t>& data = response.getDocumentData();
    // The response's bytes may have filled the heap offered before them.
    base::core::offerHugePagesToThreadHeap();
    try {
        const std::vector<std::uint8_t> bytes(data.begin(), data.end());
        return core::readObjectFromData(*model_, bytes,
                                        SmartPtr<const core::ReadOptions>(&core::allPropertiesReadOptions()));
    } catch (const std::bad_alloc&) {
        // What was read has gone with the unwinding; the root alone takes a few bytes.
    }
    documentOutOfMemory_ = true;
    return readRootAlone(model_, data);
}

void Client::onDocumentOutOfMemory()
{
    writeErrorLine("Login failed: ", "out of memory: the document does not fit into memory");
    stop();
}

void Client::onReadFailed(const base::core::Exception& exception)
{
    const bool stopping = stopping_.load();
    if (!stopping)
        closeConnection();
    if (objectManager_) {
        if (!stopping)
            objectManager_->queueAction(std::make_unique<ConnectionBrokenAction>(this, exception));
        else
            objectManager_->queueAction(std::make_unique<ShutdownAction>(this));
        return;
    }
    stopping_.store(true);
    loginSemaphore_.release(1);
    onLoginFailed(exception);
}

void Client::initObjectManager()
{
    for (const auto& [name, id] : std::exchange(loginUsers_, {}))
        objectManager_->addUser(new ClientUser(name, id, this));
    SmartPtr<ClientObjectManagerListener> listener(new ClientObjectManagerListener(this));
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        listener_ = listener;
    }
    objectManager_->addListener(listener.get());
    // This action's own transaction began before the listener was there; its end will reach it.
    listener->changesBegun(objectManager_.get());
    if (documentOutOfMemory_)
        onDocumentOutOfMemory();
    else
        onLoggedIn();
}

void Client::responseProcessed()
{
    if (Semaphore semaphore = responseQueueSemaphore())
        semaphore->release(1);
    responseSlots_.release(1);
}

void Client::closeConnection()
{
    try {
        connection_->close();
    } catch (const base::core::IOException&) {
        // Closing a connection that has already failed.
    }
}

void Client::releaseSemaphores()
{
    Semaphore request;
    Semaphore response;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    request.swap(requestQueueSemaphore_);
    response.swap(responseQueueSemaphore_);
}

Client::Semaphore Client::requestQueueSemaphore() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return requestQueueSemaphore_;
}

Client::Semaphore Client::responseQueueSemaphore() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return responseQueueSemaphore_;
}

} // namespace olvest::client
