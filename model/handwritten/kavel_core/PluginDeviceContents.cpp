/*
 * Runs one plug-in instance in a plug-in host and ties it to the model and the engine node.
 * loadPlugin() attaches to a host and asks for an instance; the answer and later notifications
 * arrive on other threads and are queued through ManagerLink to the model thread, where they
 * update parameters, buses and load state. The current proxy and instance id decide whether an
 * answer still counts, and the current listener whether a notification does. Leaving the document
 * silences the instance, deletion destroys it, and a dead host resets all of this.
 */
#include "kavel_core/PluginDeviceContents.h"

#include "kavel_core/AudioSidechainRoutingComponent.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/EngineDeviceMidiNoteDestination.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/NestedDeviceChainSlot.h"
#include "kavel_core/PluginDeviceParameterAtom.h"
#include "kavel_core/PluginDeviceState.h"
#include "kavel_core/PluginMultioutDeviceChainContainer.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/chains/PluginMultioutDeviceChainContainerNode.h"
#include "engine/mirror/plugins/PluginDeviceContentsNode.h"
#include "engine/mirror/plugins/PluginDeviceMessages.h"
#include "engine/mirror/routing/NoteDestinationNode.h"
#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/managers/ObjectManagerListener.h"
#include "olvest/core/objects/TreeManager.h"
#include "olvest/core/types/EnumValue.h"

#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginHostReplies.h"
#include "pluginhost/lib/PluginHostRequests.h"
#include "pluginhost/lib/PluginInstanceState.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <atomic>
#include <cmath>
#include <mutex>

namespace kvl::core {

namespace message = mirror::plugin_device_messages;
using base::core::SmartPtr;
using base::core::String;
using pluginhost::PluginHostProxy;
using pluginhost::PluginHostReply;

namespace {

// Values of "plugin_device_state" that the engine writes.
constexpr std::int32_t loading = 2;
// These numbers are used as indices into PluginDeviceState::values, so they must follow that
// array's order.
constexpr std::int32_t loaded = 3;
constexpr std::int32_t couldNotLoadPlugin = 4;
constexpr std::int32_t crashed = 5;

// A function-local static is built on first use, so it does not depend on the order in which
// static objects are set up.
const String& noProxyText()
{
    static const String text("Couldn't aquire proxy.");
    return text;
}

// Appends a key name as one field of the tab-separated list: a tab of its own would split it in
// two, so it becomes a space.
void appendKeyName(base::core::StringBuilder& names, const String& name)
{
    // A name of C, tab, 1 is written as C, space, 1.
    for (std::int64_t i = 0; i < name.length(); ++i)
        names.appendChar(name.charAt(i) == '\t' ? ' ' : name.charAt(i));
    // Each name ends with a tab, the last one too: Kick and Snare become Kick, tab, Snare, tab. An
    // empty name still takes up its field, which keeps later names at their positions.
    names.appendChar('\t');
}

} // namespace

// One routine for the model thread, as one change transaction of the contents' manager.
class PluginDeviceContents::Action final : public olvest::core::ObjectManagerAction
{
public:
    Action(SmartPtr<PluginDeviceContents> contents, Routine routine)
        : contents_(std::move(contents)), routine_(std::move(routine))
    {
    }
    void run(olvest::core::ObjectManager*) override
    {
        // Tested when the action runs and not when it is queued, because the contents may leave
        // the document in between.
        if (!contents_->removed_)
            routine_(*contents_);
    }

private:
    // Holding a reference keeps the contents alive while the action waits in the queue.
    SmartPtr<PluginDeviceContents> contents_;
    Routine routine_;
};

// The way from the hosts' threads to the model thread of one object manager: it queues while the
// manager runs, and nothing once the manager has stopped, so an answer that comes after the
// document was closed is dropped instead of reaching a manager that is gone. One per contents and
// manager, registered among the manager's listeners on the model thread (and left there until the
// manager goes); the contents' reply handlers and notification listeners hold it.
class PluginDeviceContents::ManagerLink final : public olvest::core::ObjectManagerListener
{
public:
    // `link` when it is for `manager`, else a new link registered with it; none without a manager.
    // Model thread.
    static SmartPtr<ManagerLink> of(olvest::core::ObjectManager* manager, SmartPtr<ManagerLink> link)
    {
        if (!manager)
            return nullptr;
        // A link whose manager has stopped is not reused even if the address matches, as it would
        // drop everything queued through it.
        if (link && link->registeredWith_ == manager && link->live())
            return link;
        link = SmartPtr<ManagerLink>(new ManagerLink(manager));
        manager->addListener(link.get());
        return link;
    }

    // Any thread.
    void queueAction(std::unique_ptr<olvest::core::ObjectManagerAction> action)
    {
        // The lock is held across the call, so managerStopped() cannot return while another thread
        // is still using the manager.
        std::lock_guard<std::mutex> lock(mutex_);
        if (manager_)
            manager_->queueAction(std::move(action));
    }

    bool live()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return manager_ != nullptr;
    }

    void managerStopped(olvest::core::ObjectManager*) override
    {
        // Waits for a queueAction() in progress; once this returns, no thread reaches the manager
        // through this link.
        std::lock_guard<std::mutex> lock(mutex_);
        manager_ = nullptr;
    }
    void changesBegun(olvest::core::ObjectManager*) override {}
    void changesEnded(olvest::core::ObjectManager*) override {}
    void userAdded(olvest::core::ObjectManager*, olvest::core::User*) override {}
    void userRemoved(olvest::core::ObjectManager*, olvest::core::User*) override {}
    void lockAcquired(olvest::core::ObjectManager*, olvest::core::User*, olvest::core::ModelObject*) override
    {
    }
    void lockReleased(olvest::core::ObjectManager*, olvest::core::User*, olvest::core::ModelObject*) override
    {
    }

private:
    explicit ManagerLink(olvest::core::ObjectManager* manager) noexcept
        : manager_(manager), registeredWith_(manager)
    {
    }

    // Guards manager_, which host threads read and the stopping manager clears.
    std::mutex mutex_;
    olvest::core::ObjectManager* manager_;
    olvest::core::ObjectManager* const registeredWith_; // compared only, on the model thread
};

// The answer to one request. It keeps the contents alive until the answer has been handed on or
// the request was cancelled; the routine runs only while the contents still use the proxy and the
// instance the request was sent for, so an answer that a host's death or a reload overtook is
// dropped. Reply thread (onReply, onError), any thread (cancel).
class PluginDeviceContents::ReplyHandler final : public pluginhost::PluginHostAsyncReplyHandler
{
public:
    // The proxy and instance start out unset; until setInstance() is called, the handler matches
    // only contents without either.
    ReplyHandler(SmartPtr<PluginDeviceContents> contents, SmartPtr<ManagerLink> manager, ReplyRoutine onReply,
                 ErrorRoutine onError)
        : contents_(std::move(contents)), manager_(std::move(manager)), onReply_(onReply), onError_(onError)
    {
    }
    // Model thread, before any answer can be handed on there.
    void setInstance(PluginHostProxy* proxy, std::int32_t instanceId) noexcept
    {
        // Kept as a plain pointer because it is only compared, never called through.
        proxy_ = proxy;
        instanceId_ = instanceId;
    }

    // Dropping the reference is enough: an answer that comes later finds no contents and returns.
    void cancel() override { take(); }
    void onReply(const SmartPtr<PluginHostReply>& reply) override
    {
        // Taken before the other checks, so a handler hands on one answer at most and lets go of
        // the contents even when there is no routine to run.
        SmartPtr<PluginDeviceContents> contents = take();
        if (!contents || !onReply_ || !reply)
            return;
        // The lambda holds the handler itself, which keeps the routine and the compared ids alive
        // until the model thread gets to it.
        queue(manager_.get(), std::move(contents),
              [self = SmartPtr<ReplyHandler>(this), reply](PluginDeviceContents& contents) {
                  // Checked on the model thread, since a reload or the host's death may have come
                  // first in the queue.
                  if (self->stillCurrent(contents))
                      (contents.*(self->onReply_))(*reply);
              });
    }
    void onError(const String& message) override
    {
        // Works like onReply(), with the message copied into the lambda.
        SmartPtr<PluginDeviceContents> contents = take();
        if (!contents || !onError_)
            return;
        queue(manager_.get(), std::move(contents),
              [self = SmartPtr<ReplyHandler>(this), message](PluginDeviceContents& contents) {
                  if (self->stillCurrent(contents))
                      (contents.*(self->onError_))(message);
              });
    }

private:
    SmartPtr<PluginDeviceContents> take()
    {
        // Reply and cancel can race; the first to lock gets the contents, and the other gets null.
        std::lock_guard<std::mutex> lock(mutex_);
        return std::move(contents_);
    }
    bool stillCurrent(const PluginDeviceContents& contents) const noexcept
    {
        // Both must match: a handler for instance 3 is refused once the contents hold instance 4,
        // and also when they hold 3 on another proxy.
        return contents.proxy_.get() == proxy_ && contents.currentInstanceId_ == instanceId_;
    }

    std::mutex mutex_;
    SmartPtr<PluginDeviceContents> contents_;
    const SmartPtr<ManagerLink> manager_;
    const ReplyRoutine onReply_;
    const ErrorRoutine onError_;
    PluginHostProxy* proxy_ = nullptr;
    std::int32_t instanceId_ = noInstance;
};

// The notifications of one instance. Its pointer to the contents is cleared when the contents
// leave the document; notifications are ignored from then on, and so are those of an instance
// the contents have replaced. Reply thread.
class PluginDeviceContents::NotificationListener final : public base::core::Object,
                                                         public pluginhost::PluginHostNotificationListener
{
public:
    // The contents are held without ownership, so that a listener known to a host does not keep
    // them alive; hence clear() must be called before they go.
    NotificationListener(PluginDeviceContents* contents, SmartPtr<ManagerLink> manager) noexcept
        : contents_(contents), manager_(std::move(manager))
    {
    }
    // Model thread.
    void clear() noexcept { contents_.store(nullptr, std::memory_order_release); }

    void updateAllParameters(pluginhost::UpdateAllParametersNotification& notification) override
    {
        // The state is taken out of the notification here, because the routine runs later, after
        // this call has returned.
        post([state = notification.state()](PluginDeviceContents& contents) {
            if (state)
                contents.applyInstanceState(*state);
        });
    }
    void updateParameter(pluginhost::UpdateParameterNotification& notification) override
    {
        post([index = notification.parameterIndex(), value = notification.value()](
                 PluginDeviceContents& contents) { contents.onParameterUpdated(index, value); });
    }
    void updateParameterDisplay(pluginhost::UpdateParameterDisplayNotification& notification) override
    {
        // Index, name and display text are captured for the same reason.
        post([index = notification.parameterIndex(), name = notification.name(),
              display = notification.display()](PluginDeviceContents& contents) {
            contents.setParameterDisplay(index, name, display);
        });
    }
    void beginOrEndEditParameter(pluginhost::BeginOrEndEditParameterNotification& notification) override
    {
        post([index = notification.parameterIndex(), begin = notification.begin()](
                 PluginDeviceContents& contents) { contents.onEditBeganOrEnded(index, begin); });
    }
    void pluginWindowClosed(pluginhost::PluginWindowClosedNotification&) override
    {
        post([](PluginDeviceContents& contents) { contents.pluginWindowClosed(); });
    }

private:
    void post(Routine routine)
    {
        // Pairs with the release store in clear(); a null means the contents no longer want
        // notifications.
        PluginDeviceContents* contents = contents_.load(std::memory_order_acquire);
        if (!contents)
            return;
        // From here on the queued action owns a reference to the contents, and the lambda one to
        // this listener.
        queue(manager_.get(), SmartPtr<PluginDeviceContents>(contents),
              [self = SmartPtr<NotificationListener>(this),
               routine = std::move(routine)](PluginDeviceContents& c) {
                  // A notification queued before a reload is dropped here, as the reload has put a
                  // new listener in listener_ by the time it runs.
                  if (c.listener_.get() == self.get())
                      routine(c);
              });
    }

    std::atomic<PluginDeviceContents*> contents_;
    const SmartPtr<ManagerLink> manager_;
};

PluginDeviceContents::PluginDeviceContents() = default;

PluginDeviceContents::~PluginDeviceContents()
{
    // The listener can outlive the contents, because queued routines hold references to it, so its
    // pointer back is cleared.
    if (listener_)
        listener_->clear();
}

void PluginDeviceContents::queue(ManagerLink* link, SmartPtr<PluginDeviceContents> contents, Routine routine)
{
    // Without a link, as before the first load, the routine is simply dropped.
    if (link)
        link->queueAction(std::make_unique<Action>(std::move(contents), std::move(routine)));
}

// Runs one request against the proxy, which the caller must know to exist. A broken connection is
// swallowed here, because the loss of the host is reported separately through hostDied().
template <class Request> void PluginDeviceContents::send(Request request)
{
    try {
        request(*proxy_);
    } catch (const base::core::IOException&) {
    }
}

void PluginDeviceContents::setLoadState(std::int32_t state, const String& error)
{
    // Set through the attribute's definition, with the number picking the enum value: 3 takes
    // values[3], the loaded state.
    static_cast<PluginDeviceContentsClass*>(getDefinition())
        ->pluginDeviceState->setValue(this, &PluginDeviceState::values[state]);
    // Written with every state, so the text of an earlier failure does not stay behind a later
    // state.
    setErrorMessage(error);
}

SmartPtr<PluginDeviceContents::ReplyHandler> PluginDeviceContents::replyHandler(ReplyRoutine onReply,
                                                                                ErrorRoutine onError)
{
    SmartPtr<ReplyHandler> handler(
        new ReplyHandler(SmartPtr<PluginDeviceContents>(this), manager_, onReply, onError));
    // Final for requests to a running instance; loadPlugin() sets it again once the host has given
    // the new id.
    handler->setInstance(proxy_.get(), currentInstanceId_);
    return handler;
}

// Attaches to a host that fits the device's settings. On return proxy_ is null if there is no
// engine context or plug-in manager, or if attaching failed; callers test that and not an error.
void PluginDeviceContents::connectToHost()
{
    const mirror::EngineContext* context = engineContext();
    mirror::PluginManager* plugins = context ? context->pluginManager() : nullptr;
    if (!plugins)
        return;
    // The provider is chosen by three settings: inside the engine process, in a host process of
    // its own, and 64-bit or not.
    provider_ = SmartPtr<mirror::PluginHostProxyProvider>(&plugins->providerFor(
        getShouldRunInEngineProcess(), getShouldRunInSeparateHostProcess(), getIs64Bit()));
    try {
        proxy_ = provider_->attachDevice(this);
    } catch (const base::core::IOException&) {
        // Provider and proxy are reset together, so that a later load tries to connect from the
        // start.
        provider_ = nullptr;
        proxy_ = nullptr;
    }
}

mirror::EngineObjectNode* PluginDeviceContents::createEngineNode()
{
    // Loads first, so that a proxy exists for the block size below. The instance itself usually
    // arrives later, through onPluginLoaded().
    if (!getPluginLocation().isEmpty() && !instanceReady())
        loadPlugin();
    // A document is read before its engine starts: the block size is known from here on, before
    // the node's first slice starts the instance.
    if (proxy_) {
        try {
            proxy_->announceBlockSize(formatOf(*this).blockSize);
        } catch (const base::core::IOException&) {
            // A host that is gone is reported by its death.
        }
    }
    const mirror::EngineContext* context = engineContext();
    mirror::PluginDeviceContentsNode::Settings settings;
    // Without a mode of its own the device leaves suspending to what the plug-in says.
    settings.autoSuspend =
        getAutoSuspend() ? ordinalOf(getAutoSuspend()) : mirror::PluginDeviceContentsNode::suspendFromPlugin;
    settings.deviceType = ordinalOf(getDeviceType());
    settings.alignmentDelay = getTransportTimeAlignmentDelay();
    settings.supportsMpe = getSupportsMpe();
    settings.forceMpe = getForceMpe();
    auto* node = new mirror::PluginDeviceContentsNode(this, formatOf(*this), settings,
                                                      context ? context->queue() : nullptr, this);
    node->syncParts(nodeOf<mirror::ComponentNode>(getAudioSidechainRoutingComponent()),
                    nodeOf<mirror::ComponentNode>(getOutputFxChain()),
                    nodeOf<mirror::EngineDeviceMidiNoteDestinationNode>(getMidiNoteDestination()));
    node->syncOutputChains(nodeOf<mirror::PluginMultioutDeviceChainContainerNode>(getOutputChains()));
    // Only an instance that has already answered can be given here; otherwise onPluginLoaded()
    // posts it to the finished node.
    if (audioContext_ && proxy_)
        node->syncInstance(proxy_, audioContext_, sendsMidi_);
    // Parameters defined before the node existed are added here; later ones go through
    // insertParameter().
    createChildNodesFrom(*node, line::plugin_device_contents::relation::parameters, parametersCount(),
                         [this](std::int32_t i) { return parameterAt(i); });
    return node;
}

void PluginDeviceContents::loadPlugin()
{
    // A reload replaces the live instance: it is cancelled and destroyed before the next is asked
    // for, so that no host keeps an instance nobody addresses any more.
    if (instanceReady()) {
        // The id is cleared before the request goes out, so answers still on their way for the old
        // instance no longer count as current.
        const std::int32_t live = currentInstanceId_;
        currentInstanceId_ = noInstance;
        instanceIdToDestroy_ = noInstance;
        send([live](PluginHostProxy& proxy) { proxy.destroyPluginInstance(live); });
    }
    // A proxy that is already attached is used again; only a first load, or one after a failure or
    // a host's death, connects.
    if (!proxy_)
        connectToHost();
    if (!proxy_) {
        // Having no host is shown as crashed, not as a plug-in that could not be loaded, and
        // nothing is requested.
        setLoadState(crashed, noProxyText());
        return;
    }
    setLoadState(loading, String());
    // Renewed on each load, because the contents may by now belong to another manager or the old
    // one may have stopped.
    manager_ = ManagerLink::of(
        dynamic_cast<olvest::core::ObjectManager*>(olvest::core::TreeManager::of(this)), std::move(manager_));
    // Each load gets a listener of its own; the old one is silenced and no longer matches
    // listener_, so late notifications of the old instance change nothing.
    if (listener_)
        listener_->clear();
    listener_ = SmartPtr<NotificationListener>(new NotificationListener(this, manager_));
    // Made before the instance id exists, because the create request itself needs the handler.
    SmartPtr<ReplyHandler> handler =
        replyHandler(&PluginDeviceContents::onPluginLoaded, &PluginDeviceContents::onPluginLoadFailed);
    try {
        // A host process holds 1024 frames an instance; its plug-ins are told the engine's block.
        proxy_->announceBlockSize(formatOf(*this).blockSize);
        currentInstanceId_ = proxy_->createPluginInstance(
            getPluginLocation(), getVstDeviceId(), getEffectivePluginStateFile(), handler, listener_.get());
        // A second copy of the id, which disconnectFromDocument() leaves alone, so that
        // prepareForDeletion() can still destroy the instance.
        instanceIdToDestroy_ = currentInstanceId_;
        // The handler was made with the previous id; without this step the answer would be taken
        // for an outdated one.
        handler->setInstance(proxy_.get(), currentInstanceId_);
    } catch (const base::core::IOException&) {
        // "loading" until the host's death is reported.
    }
}

// Takes over a created instance on the model thread. The model gets its parameters, buses and
// programs first, then the node gets the instance, then the state turns to loaded, and last a
// window asked for meanwhile is opened.
void PluginDeviceContents::onPluginLoaded(const PluginHostReply& reply)
{
    const auto* created = dynamic_cast<const pluginhost::CreatePluginInstanceReply*>(&reply);
    if (!created)
        return;
    audioContext_ = created->audioContext();
    setHasEditor(created->hasEditor());
    setPluginLatency(created->latency());
    // A reply may come without a state; the instance then counts as not sending MIDI.
    const bool sendsMidi = created->state() && created->state()->sendsMidi;
    sendsMidi_ = sendsMidi;
    if (created->state())
        applyInstanceState(*created->state());
    if (engineNodeIfCreated()) {
        const mirror::EngineContext* context = EngineObject::engineContext();
        // Only when the plug-in manager asks for late slices: the queue holds its drains before
        // the instance is posted.
        if (context && context->queue() && context->pluginManager() &&
            context->pluginManager()->lateSlicesAfterLoad())
            context->queue()->holdDrainsForTest();
        // A node made later takes the instance as it is built.
        auto* handover = new message::InstanceHandover;
        // The handover carries its own references to the proxy and audio context, so it does not
        // depend on what these members hold when the node takes it.
        handover->proxy = proxy_;
        handover->audioContext = audioContext_;
        handover->sendsMidi = sendsMidi;
        line::plugin_device_contents::postInstance(*this, handover);
    }
    setLoadState(loaded, String());
    // Set by askEngineToShowPluginWindow() when no instance was ready; a handle of 0 means no
    // window is waiting.
    if (pendingWindowHandle_ > 0) {
        const std::int64_t handle = pendingWindowHandle_;
        const String title = pendingWindowTitle_;
        const std::int32_t id = currentInstanceId_;
        send([&](PluginHostProxy& proxy) { proxy.openGui(id, handle, true, title); });
    }
    // Cleared so that the next reload does not open the same window again.
    pendingWindowHandle_ = 0;
    pendingWindowTitle_ = String();
}

void PluginDeviceContents::onPluginLoadFailed(const String& error)
{
    setLoadState(couldNotLoadPlugin, error);
    // Detached while the provider is still held; afterwards everything returns to the unconnected
    // state, from which loadPlugin() starts with a new connection.
    if (provider_)
        provider_->detachDevice(this);
    currentInstanceId_ = noInstance;
    instanceIdToDestroy_ = noInstance;
    proxy_ = nullptr;
    provider_ = nullptr;
}

void PluginDeviceContents::defineIo(const pluginhost::PluginInstanceState& state)
{
    const auto inputs = static_cast<std::int32_t>(state.inputNames.size());
    const auto outputs = static_cast<std::int32_t>(state.outputNames.size());
    // The counts are announced first, then each bus is defined, and endDefineIo() closes the
    // definition.
    beginDefineIo(inputs, outputs);
    // The stereo flags may be fewer than the names: with three names and one flag, the second and
    // third bus are defined as not stereo.
    for (std::int32_t i = 0; i < inputs; ++i)
        defineAudioInputBus(state.inputNames[i], i,
                            i < std::int32_t(state.inputStereo.size()) && state.inputStereo[i]);
    for (std::int32_t i = 0; i < outputs; ++i)
        defineAudioOutputBus(state.outputNames[i],
                             i < std::int32_t(state.outputStereo.size()) && state.outputStereo[i]);
    endDefineIo();
}

// Copies a whole instance state into the model: buses, parameters, programs, key names, latency
// and MPE support. It serves both a fresh load and a plug-in that reports that all its parameters
// changed.
void PluginDeviceContents::applyInstanceState(const pluginhost::PluginInstanceState& state)
{
    defineIo(state);
    beginDefineParameters(static_cast<std::int32_t>(state.parameters.size()));
    for (std::size_t i = 0; i < state.parameters.size(); ++i) {
        // A missing entry is defined with default values instead of being skipped, so parameter i
        // of the model stays parameter i of the plug-in.
        static const pluginhost::ParameterInfo none;
        const pluginhost::ParameterInfo& p = state.parameters[i] ? *state.parameters[i] : none;
        defineParameter(static_cast<std::int32_t>(i), p.name, p.value, p.display, p.unit, p.canBeAutomated,
                        p.displayIndex, p.category, p.shortName, p.isSwitch, p.usesIntegerRange, p.minimum,
                        p.maximum);
    }
    endDefineParameters();
    beginDefinePrograms(static_cast<std::int32_t>(state.programs.size()));
    // A program without an entry keeps its place with an empty name.
    for (std::size_t i = 0; i < state.programs.size(); ++i)
        setProgramName(static_cast<std::int32_t>(i),
                       state.programs[i] ? state.programs[i]->name() : String());
    endDefinePrograms();
    // Names are joined only when the plug-in has them; otherwise the flag is false and the text
    // empty, which clears names set earlier.
    if (state.hasKeyNames) {
        base::core::StringBuilder names;
        for (const String& name : state.keyNames)
            appendKeyName(names, name);
        setKeyNames(true, names.toString());
    } else {
        setKeyNames(false, String());
    }
    setPluginLatency(state.latency);
    setSupportsMpe(state.supportsMpe);
    line::plugin_device_contents::postMpeSupport(*this, state.supportsMpe);
}

void PluginDeviceContents::onIoDefined(const PluginHostReply& reply)
{
    const auto* defined = dynamic_cast<const pluginhost::DefineIoReply*>(&reply);
    if (!defined || !defined->state())
        return;
    // Only buses and latency are taken from this answer; parameters and programs stay as they are.
    defineIo(*defined->state());
    setPluginLatency(defined->latency());
}

void PluginDeviceContents::onPresetLoaded(const PluginHostReply& reply)
{
    // A reply of another type gives null and is ignored.
    if (const auto* preset = dynamic_cast<const pluginhost::LoadPresetReply*>(&reply))
        engineLoadedPreset(preset->presetPath());
}

void PluginDeviceContents::onPluginStateSaved(const PluginHostReply& reply)
{
    if (const auto* preset = dynamic_cast<const pluginhost::SavePresetReply*>(&reply))
        engineSavedPluginState(preset->presetPath());
}

void PluginDeviceContents::onPluginStateSaveFailed(const String& error)
{
    engineFailedToSavePluginState(error);
}

void PluginDeviceContents::onParameterUpdated(std::int32_t index, float value)
{
    // -1.0 is what a plug-in reports for a value it does not know.
    if (value == -1.0f || std::isnan(value))
        return;
    // With four parameters, index 3 reaches its atom, while 4 or -1 falls through to
    // setParameterValue(), as does a place without an atom.
    if (index >= 0 && index < parametersCount()) {
        if (PluginDeviceParameterAtom* atom = parameterAt(index)) {
            atom->updateValueFromPlugin(value);
            return;
        }
    }
    setParameterValue(index, value);
}

void PluginDeviceContents::onEditBeganOrEnded(std::int32_t index, bool begin)
{
    // The atom is told of the gesture if there is one at this index; the begin or end of the edit
    // is reported in either case.
    if (index >= 0 && index < parametersCount()) {
        if (PluginDeviceParameterAtom* atom = parameterAt(index))
            atom->setEditGesture(begin);
    }
    if (begin)
        beginParameterEdit(index);
    else
        endParameterEdit(index);
}

void PluginDeviceContents::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    // Codes that the dispatch does not know go on to the base class.
    if (!line::plugin_device_contents::dispatchAction(*this, code, arguments))
        PluginDeviceContentsBase::handleEngineAction(code, arguments);
}

void PluginDeviceContents::onNoWorkerPipe()
{
    // Written to the console only; load state and error message stay untouched.
    base::core::standardOutput->writeLine(
        String("Plug-in device: a processing thread has no worker pipe to the plug-in host; the "
               "plug-in is silent in the slices that run there"));
}

void PluginDeviceContents::onNotFiniteOutput()
{
    // Once per instance: the application sees it as the device's error, the console with the
    // plug-in's library.
    const String text("The plug-in's output held a NaN or an infinity; it is silenced");
    setErrorMessage(text);
    base::core::StringBuilder line("Plug-in device ");
    line << getPluginLocation() << ": " << text;
    base::core::standardError->writeLine(line.toString());
}

void PluginDeviceContents::hostDied(PluginHostProxy* proxy, const String&)
{
    // With no proxy there is nothing left to lose, for instance when the death is reported a
    // second time.
    if (!proxy_)
        return;
    // "crashed" with an empty error: how the host ended is the console's line (its provider's),
    // which names the host.
    setLoadState(crashed, String());
    // All that belongs to the host is dropped at once, so instance requests stop, late answers
    // fail stillCurrent(), and the next load connects anew.
    proxy_ = nullptr;
    provider_ = nullptr;
    currentInstanceId_ = noInstance;
    instanceIdToDestroy_ = noInstance;
    audioContext_ = nullptr;
    if (engineNodeIfCreated()) {
        auto* death = new message::HostDeath;
        // Taken from the argument, because proxy_ is already null; the node learns which host has
        // gone.
        death->proxy = SmartPtr<PluginHostProxy>(proxy);
        line::plugin_device_contents::postHostDeath(*this, death);
    }
}

// Silences the instance without destroying it: notifications stop, pending requests are cancelled,
// and routines already queued are skipped. The destroy request follows in prepareForDeletion(),
// which uses instanceIdToDestroy_.
void PluginDeviceContents::disconnectFromDocument()
{
    if (listener_)
        listener_->clear();
    if (instanceReady()) {
        const std::int32_t id = currentInstanceId_;
        send([id](PluginHostProxy& proxy) { proxy.cancelRequestsFor(id); });
        currentInstanceId_ = noInstance;
    }
    // Tested by each queued action before it runs its routine.
    removed_ = true;
}

void PluginDeviceContents::detachedFromObserver(olvest::core::ModelObject* observer, bool deleted)
{
    PluginDeviceContentsBase::detachedFromObserver(observer, deleted);
    // Being detached without deletion, or from an observer other than the document, keeps the
    // instance running.
    if (deleted && dynamic_cast<KavelDocument*>(observer))
        disconnectFromDocument();
}

bool PluginDeviceContents::prepareForDeletion()
{
    if (provider_ && proxy_) {
        if (instanceIdToDestroy_ != noInstance) {
            // The id is cleared before sending, so a second call cannot ask for the same instance
            // to be destroyed again.
            const std::int32_t id = instanceIdToDestroy_;
            instanceIdToDestroy_ = noInstance;
            send([id](PluginHostProxy& proxy) { proxy.destroyPluginInstance(id); });
        }
        // Detached only after the destroy request, which still needs the proxy.
        provider_->detachDevice(this);
        proxy_ = nullptr;
    }
    // Also released when there was no proxy to detach from.
    provider_ = nullptr;
    return PluginDeviceContentsBase::prepareForDeletion();
}

// Settings the node reads.

void PluginDeviceContents::applySupportsMpe(bool value)
{
    // The store skips an equal value, but the message goes out on each call; applyForceMpe() and
    // applyTransportTimeAlignmentDelay() work the same way.
    olvest::core::storeIfChanged(supportsMpe_, value);
    line::plugin_device_contents::postMpeSupport(*this, supportsMpe_);
}

void PluginDeviceContents::applyForceMpe(bool value)
{
    olvest::core::storeIfChanged(forceMpe_, value);
    line::plugin_device_contents::postMpeForced(*this, forceMpe_);
}

void PluginDeviceContents::applyAutoSuspend(olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(autoSuspend_, value);
    // A null is stored but not posted, as it has no value id to send.
    if (autoSuspend_)
        line::plugin_device_contents::postSuspendMode(*this, autoSuspend_->getValueId());
}

void PluginDeviceContents::applyTransportTimeAlignmentDelay(std::int32_t value)
{
    olvest::core::storeIfChanged(transportTimeAlignmentDelay_, value);
    line::plugin_device_contents::postAlignmentDelay(*this, transportTimeAlignmentDelay_);
}

void PluginDeviceContents::setMidiNoteDestination(EngineDeviceMidiNoteDestination* target)
{
    PluginDeviceContentsBase::setMidiNoteDestination(target);
    if (!engineNodeIfCreated())
        return;
    // Read back from the base after the change; a cleared destination is posted as null.
    EngineDeviceMidiNoteDestination* held = getMidiNoteDestination();
    line::plugin_device_contents::postNoteDestination(*this, held ? nodeForInsert(*held) : nullptr);
}

void PluginDeviceContents::applySelectedProgramIndex(std::int32_t value)
{
    // Compared before the value is stored: the other way round the two would always be equal and
    // the plug-in would never hear of the new program.
    if (instanceReady() && value != selectedProgramIndex_) {
        const std::int32_t id = currentInstanceId_;
        send([id, value](PluginHostProxy& proxy) { proxy.setCurrentProgram(id, value); });
    }
    olvest::core::storeIfChanged(selectedProgramIndex_, value);
}

void PluginDeviceContents::insertParameter(PluginDeviceParameterAtom* item, std::int32_t index)
{
    PluginDeviceContentsBase::insertParameter(item, index);
    // The parameter's node is made before its insertion is posted; with no item, no node to post
    // to or no node made, only the model changes.
    if (item && postsToNode(*this) && nodeForInsert(*item))
        postChildInserted(line::plugin_device_contents::relation::parameters, item, index);
}

void PluginDeviceContents::removeParameter(PluginDeviceParameterAtom* item, std::int32_t index, bool deleted)
{
    // Posted before the base call, while the list can still be searched for the item that index
    // and pointer refer to.
    postChildRemoved(
        line::plugin_device_contents::relation::parameters,
        itemToRemove(parametersCount(), index, item, [this](std::int32_t i) { return parameterAt(i); }),
        index);
    PluginDeviceContentsBase::removeParameter(item, index, deleted);
}

void PluginDeviceContents::clearParameters()
{
    // Posted first here too, before the base drops the parameters.
    postRelationCleared(line::plugin_device_contents::relation::parameters);
    PluginDeviceContentsBase::clearParameters();
}

// What the application asks of the engine.

void PluginDeviceContents::askEngineToReloadPlugin()
{
    // Also serves as the first load when no instance is running.
    loadPlugin();
}

void PluginDeviceContents::askEngineToShowPluginWindow(std::int64_t parentWindowHandle, bool shouldActivate,
                                                       const String& windowTitle)
{
    if (instanceReady()) {
        const std::int32_t id = currentInstanceId_;
        send([&](PluginHostProxy& proxy) {
            proxy.openGui(id, parentWindowHandle, shouldActivate, windowTitle);
        });
        return;
    }
    // Kept until the plug-in has loaded; a second request before then replaces the first.
    pendingWindowHandle_ = parentWindowHandle;
    pendingWindowTitle_ = windowTitle;
}

void PluginDeviceContents::askEngineToHidePluginWindow()
{
    if (instanceReady()) {
        const std::int32_t id = currentInstanceId_;
        send([id](PluginHostProxy& proxy) { proxy.closeGui(id); });
    }
}

void PluginDeviceContents::askEngineToLoadPluginPreset(const String& presetPath)
{
    if (!instanceReady())
        return;
    // No error routine is given, so a failed load of the preset is not passed on to the
    // application.
    auto handler = replyHandler(&PluginDeviceContents::onPresetLoaded, nullptr);
    const std::int32_t id = currentInstanceId_;
    send([&](PluginHostProxy& proxy) { proxy.loadPreset(id, presetPath, handler); });
}

void PluginDeviceContents::askEngineToSavePluginState(const String& presetFilename)
{
    if (!instanceReady())
        return;
    // Both outcomes are passed on: the saved path through engineSavedPluginState(), or the error
    // through engineFailedToSavePluginState().
    auto handler = replyHandler(&PluginDeviceContents::onPluginStateSaved,
                                &PluginDeviceContents::onPluginStateSaveFailed);
    const std::int32_t id = currentInstanceId_;
    send([&](PluginHostProxy& proxy) { proxy.savePreset(id, presetFilename, handler); });
}

void PluginDeviceContents::askEngineToDefineIo()
{
    if (!instanceReady())
        return;
    // The buses are redefined only when the answer reaches onIoDefined(), not before this call
    // returns.
    auto handler = replyHandler(&PluginDeviceContents::onIoDefined, nullptr);
    const std::int32_t id = currentInstanceId_;
    send([&](PluginHostProxy& proxy) { proxy.updateIo(id, handler); });
}

} // namespace kvl::core
