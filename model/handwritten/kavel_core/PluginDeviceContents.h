#pragma once

#include "kavel_core/PluginDeviceContentsBase.h"

#include "engine/mirror/messages/kavel_core/PluginDeviceContentsLine.h"
#include "engine/mirror/plugins/PluginManager.h"

#include "pluginhost/lib/PluginAudioContext.h"
#include "pluginhost/lib/PluginHostProxy.h"

#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>
#include <functional>

namespace pluginhost {
class CreatePluginInstanceReply;
class DefineIoReply;
class PluginHostReply;
class PluginInstanceState;
} // namespace pluginhost

namespace olvest::core {
class ObjectManager;
}

namespace kvl::core {

// The engine's side of a plug-in device's contents: it picks the host the plug-in runs in (through
// the document's plug-in manager), creates the instance there and follows it, turns the host's
// replies and notifications into the operations the application hears, runs what the application
// asks (reload, editor window, presets, state, buses), and tells its node of the instance, the
// host's death and the settings the audio path reads.
//
// Model thread ("Object Manager") only. Replies and notifications arrive on the host's reply
// thread; they come here as actions queued with the contents' object manager, each one change
// transaction, and do nothing once the contents have left the document.
class PluginDeviceContents : public PluginDeviceContentsBase,
                             public mirror::PluginHostDevice,
                             private line::plugin_device_contents::Actions
{
public:
    // What an instance id is while there is none.
    static constexpr std::int32_t noInstance = -1;

    PluginDeviceContents();
    ~PluginDeviceContents() override;

    // Starts loading the plug-in when a location is set (the instance reaches the node later, by
    // message), then makes the node that runs the instance, with its sidechain, output effect chain,
    // MIDI note destination and parameters.
    mirror::EngineObjectNode* createEngineNode() override;

    // Obtains a host when none is held, records "loading" and asks for a new instance; without a
    // host, records "crashed" with "Couldn't aquire proxy.". A live instance is cancelled and
    // destroyed first.
    void loadPlugin();
    // The contents left the document: later replies and notifications are dropped, no request is
    // sent for the instance any more; it is destroyed at deletion.
    void disconnectFromDocument();
    // PluginHostDevice: "crashed", with the empty string as its error, when a host is held;
    // nothing otherwise. The reason goes to the console only (the provider's line names the host).
    void hostDied(pluginhost::PluginHostProxy* proxy, const base::core::String& reason) override;
    // The node's reports: its plug-in went silent on a processing thread without a worker pipe to
    // the host (one line on the console); the plug-in's output held a NaN or an infinity (the
    // device's error message and a line on the console).
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;

    // A proxy is held and an instance was asked for.
    bool instanceReady() const noexcept { return proxy_ && currentInstanceId_ != noInstance; }
    std::int32_t currentInstanceId() const noexcept { return currentInstanceId_; }
    pluginhost::PluginHostProxy* proxy() const noexcept { return proxy_.get(); }

    // Settings the node reads.
    void applySupportsMpe(bool value) override;
    void applyForceMpe(bool value) override;
    void applyAutoSuspend(olvest::core::EnumValue* value) override;
    void applyTransportTimeAlignmentDelay(std::int32_t value) override;
    void setMidiNoteDestination(EngineDeviceMidiNoteDestination* target) override;
    // A program change goes to the instance before it is stored.
    void applySelectedProgramIndex(std::int32_t value) override;
    void insertParameter(PluginDeviceParameterAtom* item, std::int32_t index) override;
    void removeParameter(PluginDeviceParameterAtom* item, std::int32_t index, bool deleted = true) override;
    void clearParameters() override;

    // What the application asks of the engine.
    void askEngineToReloadPlugin() override;
    void askEngineToShowPluginWindow(std::int64_t parentWindowHandle, bool shouldActivate,
                                     const base::core::String& windowTitle) override;
    void askEngineToHidePluginWindow() override;
    void askEngineToLoadPluginPreset(const base::core::String& presetPath) override;
    void askEngineToSavePluginState(const base::core::String& presetFilename) override;
    void askEngineToDefineIo() override;

    // Leaving the document (its root observes every descendant) disconnects the contents.
    void detachedFromObserver(olvest::core::ModelObject* observer, bool deleted) override;
    // Destroys the instance and lets go of the host before the node rule of every engine object.
    bool prepareForDeletion() override;

private:
    class ReplyHandler;
    class NotificationListener;
    class Action;
    class ManagerLink;
    // Work for the model thread, run on these contents unless they have left the document.
    using Routine = std::function<void(PluginDeviceContents&)>;
    using ReplyRoutine = void (PluginDeviceContents::*)(const pluginhost::PluginHostReply& reply);
    using ErrorRoutine = void (PluginDeviceContents::*)(const base::core::String& error);

    // The node's actions.
    void onNoWorkerPipe() override;
    void onNotFiniteOutput() override;

    void connectToHost();
    void setLoadState(std::int32_t state, const base::core::String& error);
    // A handler whose reply and error reach the routines on the model thread, while the contents
    // still use the proxy it was made for; a null routine drops what it would get.
    base::core::SmartPtr<ReplyHandler> replyHandler(ReplyRoutine onReply, ErrorRoutine onError);
    // Hands `routine` to the model thread through `link`; dropped without one, or once its
    // manager has stopped. Any thread.
    static void queue(ManagerLink* link, base::core::SmartPtr<PluginDeviceContents> contents,
                      Routine routine);
    // Runs `request` on the proxy; an I/O failure (the host is gone) is dropped: the host's death
    // corrects the state when it is reported.
    template <class Request> void send(Request request);

    void onPluginLoaded(const pluginhost::PluginHostReply& reply);
    void onPluginLoadFailed(const base::core::String& error);
    void onIoDefined(const pluginhost::PluginHostReply& reply);
    void onPresetLoaded(const pluginhost::PluginHostReply& reply);
    void onPluginStateSaved(const pluginhost::PluginHostReply& reply);
    void onPluginStateSaveFailed(const base::core::String& error);
    void onParameterUpdated(std::int32_t index, float value);
    void onEditBeganOrEnded(std::int32_t index, bool begin);

    void applyInstanceState(const pluginhost::PluginInstanceState& state);
    void defineIo(const pluginhost::PluginInstanceState& state);

    std::int32_t currentInstanceId_ = noInstance;
    std::int32_t instanceIdToDestroy_ = noInstance;
    base::core::SmartPtr<mirror::PluginHostProxyProvider> provider_;
    base::core::SmartPtr<pluginhost::PluginHostProxy> proxy_;
    base::core::SmartPtr<pluginhost::PluginAudioContext> audioContext_;
    base::core::SmartPtr<NotificationListener> listener_;
    // Where replies and notifications are queued: the link to the manager of the contents' tree
    // when the instance was asked for. An answer that comes after that manager has stopped (the
    // document closed) finds the link cleared and is dropped.
    base::core::SmartPtr<ManagerLink> manager_;
    bool removed_ = false;
    bool sendsMidi_ = false; // the live instance's, for a node made after it arrived
    // An editor window asked for before the instance existed: opened, activated, once it does.
    std::int64_t pendingWindowHandle_ = 0;
    base::core::String pendingWindowTitle_;
};

} // namespace kvl::core
