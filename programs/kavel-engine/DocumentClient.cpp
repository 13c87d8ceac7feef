#include "programs/kavel-engine/DocumentClient.h"

#include "programs/kavel-engine/EngineProcess.h"

#include "kavel_core/KavelDocument.h"
#include "kavel_core/MediaManager.h"
#include "kavel_engine_configuration/EngineConfiguration.h"
#include "kavel_preferences/AudioHostApi.h"
#include "kavel_preferences/AudioPreferences.h"
#include "kavel_preferences/Preferences.h"

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "kavel_core/Device.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/EngineObject.h"
#include "kavel_core/Transport.h"

#include "engine/core/runtime/ProcessSettings.h"

#include "olvest/protocol/requests/SyncInvokeOperationRequest.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/errors/SerializationException.h"
#include "olvest/core/managers/EventDrivenThread.h"
#include "olvest/core/managers/Runnable.h"
#include "olvest/core/managers/User.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/operations/ParameterField.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include "base/core/Exception.h"
#include "base/core/OutputStream.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"
#include "base/core/ThreadHeap.h"

#include <new>
#include <unordered_set>
#include <vector>

namespace kvl::kavel_engine {

namespace {

// Once the device has stopped and the commands still queued are applied, before the engine goes:
// the nodes of the objects still taken out of the document (remove_item, never put back), which no
// node list owns any more while their objects live on, go to the collector that outlives the
// engine's node tree (a chain in the tree may still list a taken-out device). So do those of the
// objects of their own that only a shared reference holds (outside every tree: a device that a
// chain's playback_devices names and no chain's devices holds), which no node owns either. Only the
// uppermost node of each such tree (what lies below goes with it), and a device's, which a chain
// may still play without owning it. Every chain lets go of the devices it plays before any of this.
// Where the engine goes for want of memory (`outOfMemory`), only the taken-out trees are looked
// at, and nothing is allocated when there are none.
void deleteLooseNodes(olvest::core::ObjectManager& manager, mirror::KavelEngine& engine,
                      bool outOfMemory = false)
{
    if (outOfMemory && manager.getDetachedObjects().empty())
        return;
    olvest::core::ModelObject* document = manager.getRoot();
    std::vector<olvest::core::ModelObject*> loose;
    std::unordered_set<olvest::core::ModelObject*> known;
    for (const auto& entry : manager.getDetachedObjects())
        if (known.insert(entry.first).second)
            loose.push_back(entry.first);
    // Every object the document and the taken-out trees reach through strong and shared
    // references; a tree outside all of them is an object's own.
    std::unordered_set<olvest::core::ModelObject*> visited;
    {
        std::vector<olvest::core::ModelObject*> pending(loose.begin(), loose.end());
        if (!outOfMemory)
            pending.push_back(document);
        std::vector<olvest::core::ModelObject*> targets;
        while (!pending.empty()) {
            olvest::core::ModelObject* object = pending.back();
            pending.pop_back();
            if (!object || !visited.insert(object).second)
                continue;
            if (olvest::core::ModelObject* root = object->getRoot();
                root != document && known.insert(root).second) {
                loose.push_back(root);
                pending.push_back(root);
            }
            for (olvest::core::RelationshipDefinition* relationship :
                 object->getDefinition()->getRelationships()) {
                if (!relationship->isStrong() && !relationship->isShared())
                    continue;
                targets.clear();
                relationship->collectTargets(object, targets, false);
                pending.insert(pending.end(), targets.begin(), targets.end());
            }
        }
    }
    mirror::EngineCommandQueue& queue = engine.commandQueue();
    queue.setApplyAtOnce();
    queue.drainBatches();
    // Every chain forgets what it plays first: the devices' nodes go as the collector ends, in an
    // order that need not put a device after every chain that plays it.
    for (olvest::core::ModelObject* object : visited) {
        auto* engineObject = dynamic_cast<core::EngineObject*>(object);
        if (auto* chain = dynamic_cast<mirror::DeviceChainNode*>(
                engineObject ? engineObject->engineNodeIfCreated() : nullptr))
            chain->forgetPlayedDevices();
    }
    // The devices' nodes are collected last, so they go after every chain that may list them; those
    // of objects of their own after the taken-out ones, whose chains may play them.
    std::vector<mirror::EngineObjectNode*> devices;
    std::vector<mirror::EngineObjectNode*> ownDevices;
    // A device that moved, node and all, into a chain of the document that has no node (one inside a
    // device that no chain plays: a chain builds nodes for what it plays only) has no owner until
    // that chain's node is made.
    for (olvest::core::ModelObject* object : visited) {
        auto* device = dynamic_cast<core::Device*>(object);
        mirror::EngineObjectNode* node = device ? device->engineNodeIfCreated() : nullptr;
        const auto* chain = node ? dynamic_cast<const core::DeviceChain*>(object->getParent()) : nullptr;
        if (chain && !chain->engineNodeIfCreated() && object->getRoot() == document)
            devices.push_back(node);
    }
    // A transport's node belongs to no node list: the root holds the document's transport and lets
    // go of one the document no longer names, which stays with its model object. Every transport's
    // node is collected; the root's goes with the node tree first and leaves the collector. A
    // preview transport's own belongs to the preview's node.
    for (olvest::core::ModelObject* object : visited) {
        auto* transport = dynamic_cast<core::Transport*>(object);
        if (transport && !transport->isPreviewTransportsOwn())
            mirror::EngineObjectNode::collectOrphan(transport->engineNodeIfCreated());
    }
    if (loose.empty() && devices.empty())
        return;
    const std::size_t detached = manager.getDetachedObjects().size();
    for (std::size_t i = 0; i < loose.size(); ++i) {
        olvest::core::ModelObject* top = loose[i];
        std::vector<olvest::core::ModelObject*> pending{top};
        while (!pending.empty()) {
            olvest::core::ModelObject* object = pending.back();
            pending.pop_back();
            auto* engineObject = dynamic_cast<core::EngineObject*>(object);
            if (mirror::EngineObjectNode* node =
                    engineObject ? engineObject->engineNodeIfCreated() : nullptr) {
                // Only whether a parent is set: a parent may be gone (what lists a node without
                // owning it need not tell it as it goes).
                if (dynamic_cast<core::Device*>(object))
                    (i < detached ? devices : ownDevices).push_back(node);
                else if (!node->parent())
                    mirror::EngineObjectNode::collectOrphan(node);
                continue;
            }
            object->getChildren(pending);
        }
    }
    for (const std::vector<mirror::EngineObjectNode*>* list : {&devices, &ownDevices})
        for (mirror::EngineObjectNode* node : *list)
            mirror::EngineObjectNode::collectOrphan(node);
}

} // namespace

using base::core::SmartPtr;

namespace {

// Why a document did not connect when it did not fit.
const char* const outOfMemoryReason = "Out of memory: the document does not fit into the engine's memory";

} // namespace

SmartPtr<EngineServerConnection> EngineServerConnection::create(const SmartPtr<base::core::Socket>& socket)
{
    SmartPtr<EngineServerConnection> connection(new EngineServerConnection(socket));
    connection->attachStreams(socket->getInputStream(), socket->getOutputStream());
    return connection;
}

void EngineServerConnection::attachStreams(const SmartPtr<base::core::InputStream>& input,
                                           const SmartPtr<base::core::OutputStream>& output)
{
    const std::uint8_t engineMark = 1;
    output->write(&engineMark, 1);
    RemoteServerConnection::attachStreams(input, output);
}

bool EngineDocumentObjectManager::shouldCheckInvariants() const
{
    return context_.services().settings().checkDocumentInvariants.load();
}

void EngineDocumentObjectManager::beginChanges()
{
    batch_.begin(engine_ ? &engine_->commandQueue() : nullptr);
    DefaultObjectManager::beginChanges();
}

void EngineDocumentObjectManager::endChanges()
{
    DefaultObjectManager::endChanges();
    batch_.end(engine_ ? &engine_->commandQueue() : nullptr);
}

void EngineDocumentObjectManager::onUpdateCycle()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!engine_ || stopping_)
        return;
    beginChanges();
    engine_->commandQueue().runModelActions();
    engine_->checkDeviceAlive();
    endChanges();
}

void EngineDocumentObjectManager::attachEngine(mirror::KavelEngine* engine)
{
    std::lock_guard<std::mutex> lock(mutex_);
    engine_ = engine;
    // The engine's construction opened a batch: the current transaction commits it.
    batch_.adopt(engine ? &engine->commandQueue() : nullptr);
}

void EngineDocumentObjectManager::detachEngine()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    engine_ = nullptr;
    batch_.adopt(nullptr);
}

EngineDocumentClient::EngineDocumentClient(const SmartPtr<olvest::protocol::ServerConnection>& connection,
                                           const SmartPtr<olvest::core::Model>& model, EngineProcess& process)
    : Client(connection, "", "", model), process_(process),
      connection_(dynamic_cast<olvest::client::RemoteServerConnection*>(connection.get()))
{
}

EngineDocumentClient::~EngineDocumentClient()
{
    stop();
    joinThreads();
    if (auto* document =
            getObjectManager() ? dynamic_cast<core::KavelDocument*>(getObjectManager()->getRoot()) : nullptr)
        document->disconnectPluginDevices();
    if (auto* manager = dynamic_cast<EngineDocumentObjectManager*>(getObjectManager()))
        manager->detachEngine();
    if (auto* document =
            engine_ ? dynamic_cast<core::KavelDocument*>(getObjectManager()->getRoot()) : nullptr)
        document->setEngine(nullptr);
    stopEngine();
    const mirror::EngineObjectNode::OrphanCollector loose;
    if (engine_ && getObjectManager())
        deleteLooseNodes(*getObjectManager(), *engine_);
    engine_.reset();
}

void EngineDocumentClient::stopEngine()
{
    if (!engine_)
        return;
    engine_->stopDevice();
}

void EngineDocumentClient::openAudioDevice()
{
    preferences::Preferences* preferences = configuration_ ? configuration_->getPreferences() : nullptr;
    preferences::AudioPreferences* audio = preferences ? preferences->getAudioPreferences() : nullptr;
    preferences::AudioHostApi* api = audio ? audio->getSelectedAudioHostApi() : nullptr;
    if (!api)
        throw base::core::IOException("No Audio API selected");
    std::unique_ptr<engine::IoDevice> device = api->openDevice(*engine_);
    if (!device)
        throw base::core::IOException("Couldn't open Audio Device");
    engine_->setDevice(std::move(device));
}

void EngineDocumentClient::stopAudioDevice()
{
    if (engine_)
        engine_->releaseDevice();
}

void EngineDocumentClient::onLoggedIn()
{
    auto* manager = dynamic_cast<EngineDocumentObjectManager*>(getObjectManager());
    auto* document = manager ? dynamic_cast<core::KavelDocument*>(manager->getRoot()) : nullptr;
    if (!document) {
        base::core::standardOutput->writeLine("Exception throw: the document service sent no document");
        return;
    }
    engine_.reset();
    if (mirror::PluginManager* plugins = process_.pluginManager(); plugins && configuration_)
        plugins->setHostPaths(configuration_->getPluginHostExecutable32(),
                              configuration_->getPluginHostExecutable64());
    const bool isTest = configuration_ && configuration_->getIsTest();
    try {
        startEngine(*manager, *document, isTest);
    } catch (const std::bad_alloc&) {
        failOutOfMemory(*manager, *document);
    }
}

void EngineDocumentClient::onDocumentOutOfMemory()
{
    auto* manager = dynamic_cast<EngineDocumentObjectManager*>(getObjectManager());
    auto* document = manager ? dynamic_cast<core::KavelDocument*>(manager->getRoot()) : nullptr;
    if (!document) {
        Client::onDocumentOutOfMemory();
        return;
    }
    failOutOfMemory(*manager, *document);
}

void EngineDocumentClient::onLoginResponseOutOfMemory(olvest::core::ModelObject* root,
                                                      const base::core::Exception& exception)
{
    auto* document = dynamic_cast<core::KavelDocument*>(root);
    const auto* report = document
                             ? dynamic_cast<const olvest::core::OperationDefinition*>(
                                   document->getDefinition()->findMemberByName("engine_failed_to_connect"))
                             : nullptr;
    if (!report) {
        Client::onLoginResponseOutOfMemory(root, exception);
        return;
    }
    const base::core::String reason(outOfMemoryReason);
    base::core::StringBuilder line("Exception throw: ");
    line << reason;
    base::core::standardOutput->writeLine(line.toString());
    try {
        writeNow(*olvest::protocol::SyncInvokeOperationRequest::create(
            document, *report, {olvest::core::boxArgument(reason)}, *this));
    } catch (const base::core::Exception& e) {
        base::core::StringBuilder failed("Could not report running out of memory: ");
        failed << e.getMessage();
        base::core::standardError->writeLine(failed.toString());
    } catch (const std::bad_alloc&) {
        base::core::standardError->writeLine(
            base::core::String("The report of running out of memory ran out of memory"));
    }
}

void EngineDocumentClient::failOutOfMemory(EngineDocumentObjectManager& manager,
                                           core::KavelDocument& document)
{
    // Everything the engine holds goes first, so that the report finds memory again and the next
    // document starts from an engine without one.
    releaseEngine(manager, document);
    const base::core::String reason(outOfMemoryReason);
    base::core::StringBuilder line("Exception throw: ");
    line << reason;
    base::core::standardOutput->writeLine(line.toString());
    try {
        document.engineFailedToConnect(reason);
    } catch (const std::bad_alloc&) {
        // Not even the report fits: the model thread stays, and so does the engine, for the next
        // document.
        base::core::standardError->writeLine(
            base::core::String("The report of running out of memory ran out of memory"));
    }
    process_.documents().holdReserve();
}

void EngineDocumentClient::releaseEngine(EngineDocumentObjectManager& manager, core::KavelDocument& document)
{
    if (!engine_)
        return;
    manager.detachEngine();
    document.setEngine(nullptr);
    stopEngine();
    const mirror::EngineObjectNode::OrphanCollector loose;
    deleteLooseNodes(manager, *engine_, true);
    engine_.reset();
}

void EngineDocumentClient::startEngine(EngineDocumentObjectManager& manager, core::KavelDocument& document,
                                       bool isTest)
{
    base::core::offerHugePagesToThreadHeap();
    engine_ = std::make_unique<mirror::KavelEngine>(document, process_.pluginHostFormat());
    manager.attachEngine(engine_.get());
    document.setEngine(engine_.get());
    document.setTestConfiguration(isTest);
    document.setMediaQueueSwitch([this](bool running) { process_.setMediaQueueRunning(running); });
    // The render queue blocks this thread, so the broken connection's own handler waits behind it:
    // the render asks the connections' readers instead, once a slice.
    document.setRenderAbandoned([this] {
        return (connection_ && connection_->isClosed()) || process_.configurationConnectionBroken();
    });
    if (engine::MediaManager* media = process_.mediaManager()) {
        for (core::MediaManager* list : {document.getMediaManager(), document.getPreviewMediaManager(),
                                         document.getPopupBrowserMediaManager()})
            if (list)
                list->connectPrimeLocations(*media);
    }
    if (engine::MidiProvider* midi = process_.midiProvider())
        engine_->setWakeSemaphores(&midi->senderSemaphore(), &midi->clientSemaphore(),
                                   process_.mediaQueueWake());
    try {
        if (isTest) {
            engine_->startWithoutDevice(engine::DummyAudioIoDevice::rate);
            engine_->startDevice();
        } else {
            openAudioDevice();
            engine_->start();
            engine_->startDevice();
        }
    } catch (const base::core::Exception& e) {
        base::core::StringBuilder line("Exception throw: ");
        line << e.getMessage();
        base::core::standardOutput->writeLine(line.toString());
        // The report is a synchronous call: it has reached the application (or the wait for it
        // has ended) before the document connection closes.
        document.engineFailedToConnect(e.getMessage());
        if (!isTest)
            stop();
        return;
    }
    document.engineConnected();
}

void EngineDocumentClient::onConnectionBroken(const base::core::Exception& exception)
{
    Client::onConnectionBroken(exception);
    // The reader meets the end of the stream when the application closes the connection; bytes
    // that read as no object of the protocol are a violation, said once and in the exit code.
    if (dynamic_cast<const olvest::core::SerializationException*>(&exception)) {
        base::core::StringBuilder line("Document connection ended: the application broke the protocol: ");
        line << exception.getMessage();
        base::core::standardError->writeLine(line.toString());
        process_.connectionLost(EngineProcess::protocolViolationExitCode);
        return;
    }
    process_.connectionLost();
}

SmartPtr<olvest::core::ObjectManager>
EngineDocumentClient::createObjectManager(olvest::core::ModelObject* root, olvest::core::User* user)
{
    SmartPtr<EngineDocumentObjectManager> manager(new EngineDocumentObjectManager());
    manager->engineContext().setServices(&process_.services());
    manager->engineContext().setMediaManager(process_.mediaManager());
    manager->engineContext().setSampleWriter(process_.sampleWriter());
    manager->engineContext().setPluginManager(process_.pluginManager());
    if (engine::MidiProvider* midi = process_.midiProvider())
        manager->engineContext().setMidi(&midi->rings(), midi);
    manager->setRootOnThread(root, &process_.objectManagerThread());
    manager->addUser(user);
    return manager;
}

void DocumentClients::start(engine_configuration::EngineConfiguration& configuration)
{
    // Held since the process started or the last document went (when the space was free then).
    reserve_.hold();
    connect(configuration);
    // The document gets all the room there is.
    reserve_.release();
}

void DocumentClients::connect(engine_configuration::EngineConfiguration& configuration)
{
    try {
        const CommandLine& line = process_.commandLine();
        for (;;) {
            SmartPtr<base::core::Socket> socket = base::core::Socket::connect(line.host, line.port);
            socket->registerConnection(configuration.getActiveDocumentServiceId());
            SmartPtr<EngineDocumentClient> client(
                new EngineDocumentClient(EngineServerConnection::create(socket), process_.model(), process_));
            client->setConfiguration(&configuration);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                client_ = client;
            }
            try {
                client->start();
                return;
            } catch (const base::core::IOException&) {
                // The system refused the connection's threads (the connection has closed). Once,
                // with the reserve let go, a new connection gets them, and the application hears
                // on it how the document fares instead of seeing the connection close unanswered.
                if (!reserve_.release())
                    throw;
                stop();
            }
        }
    } catch (const base::core::Exception& e) {
        base::core::standardError->writeLine(e.getMessage());
    }
}

void DocumentClients::replace(engine_configuration::EngineConfiguration& configuration)
{
    stop();
    if (configuration.getActiveDocumentServiceId() != 0)
        start(configuration);
}

namespace {

// Lets a stopped client go once the actions its threads queued for the shared thread have run,
// then takes the reserve again in the room its engine left.
class ReleaseClient final : public olvest::core::Runnable
{
public:
    ReleaseClient(SmartPtr<EngineDocumentClient> client, AddressSpaceReserve& reserve)
        : client_(std::move(client)), reserve_(reserve)
    {
    }
    void run() override
    {
        client_ = nullptr;
        reserve_.hold();
    }

private:
    SmartPtr<EngineDocumentClient> client_;
    AddressSpaceReserve& reserve_;
};

} // namespace

EngineDocumentClient* DocumentClients::current() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return client_.get();
}

bool DocumentClients::isEngineRunning() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return client_ && client_->engine() && client_->engine()->isRunningFlagSet();
}

bool DocumentClients::queueAction(std::unique_ptr<olvest::core::ObjectManagerAction> action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    olvest::core::ObjectManager* manager = client_ ? client_->getObjectManager() : nullptr;
    if (!manager)
        return false;
    manager->queueAction(std::move(action));
    return true;
}

void DocumentClients::stop()
{
    SmartPtr<EngineDocumentClient> client;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        client = std::move(client_);
        client_ = nullptr;
    }
    if (!client)
        return;
    client->stopEngine();
    client->stop();
    client->joinThreads();
    olvest::core::EventDrivenThread& thread = process_.objectManagerThread();
    if (thread.isLoopThread() && !thread.isQuitting())
        thread.post(std::make_unique<ReleaseClient>(std::move(client), reserve_));
}

} // namespace kvl::kavel_engine
