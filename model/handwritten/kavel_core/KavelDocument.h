#pragma once

#include "kavel_core/KavelDocumentBase.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/plugins/PluginManager.h"
#include "kavel_core/DocumentNodeModel.h"

#include "olvest/core/objects/RequiredTargetObserver.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace engine {
class Outport;
}

namespace kvl::mirror {
class KavelDocumentNode;
class MonitoringAudioDestinationNode;
} // namespace kvl::mirror

namespace kvl::core {

class RenderingTask;

// The root of the mirrored document, as the engine sees it. It builds the document's root node
// (KavelDocumentNode, through DocumentModel), is the document that a KavelEngine runs
// (EngineDocument), turns a few attribute changes into root-node messages or document-wide
// settings, forwards the changes of six relations to the root node, and runs what the application
// asks of the engine: the render queue, the test render, the plug-in windows, the buffers' clear
// and the audio thread's crash.
//
// Model thread ("Object Manager") only, inside the document's change transactions.
class KavelDocument : public KavelDocumentBase,
                      public mirror::EngineDocument,
                      public olvest::core::RequiredTargetObserver
{
public:
    // How long the render queue waits for the audio thread to stop.
    static constexpr std::uint32_t stopTimeoutMillis = 2000;
    // Offline slices in a row over which the transport may stay put before a render gives up.
    static constexpr std::int32_t stalledSlicesLimit = 64;

    KavelDocument();
    ~KavelDocument() override;

    // What the engine process lends the document: its engine (null when there is none), whether
    // the configuration is a test one, and the switch of the "Media Queue" thread. Set by the
    // document client.
    void setEngine(mirror::KavelEngine* engine) noexcept { engine_ = engine; }
    // Every plug-in device of the tree lets go of its host's requests (as it does when it leaves
    // the document): a request still unanswered holds its device, which must go with the document
    // and its engine context, not later with the host's shut-down. Model thread, before the
    // document is released.
    void disconnectPluginDevices();
    mirror::KavelEngine* kavelEngine() const noexcept { return engine_; }
    void setTestConfiguration(bool isTest) noexcept { isTestConfiguration_ = isTest; }
    void setMediaQueueSwitch(std::function<void(bool)> running) { mediaQueueSwitch_ = std::move(running); }
    // Asked once per offline slice while the render queue runs (model thread): true when the
    // application is gone (a connection of the engine's has broken), which stops the render at
    // that slice, closes its files as they are and leaves the queue's other tasks unrendered.
    void setRenderAbandoned(std::function<bool()> abandoned) { renderAbandoned_ = std::move(abandoned); }

    // The root node, or null before the engine started.
    mirror::KavelDocumentNode* rootNode() const noexcept;

    // Document-wide settings, read by the recording and clip-launcher sides.
    bool compensatesLatencyForAudioRecording() const noexcept { return compensateLatencySetting_; }
    std::int32_t postRecordingAction() const noexcept { return postRecordingActionSetting_; }
    double postRecordingActionTime() const noexcept { return postRecordingActionTimeSetting_; }
    bool isAssigningPresetSetting() const noexcept { return assigningPresetSetting_; }
    bool isAssigningPluginPresetSetting() const noexcept { return assigningPluginPresetSetting_; }
    bool isRendering() const noexcept { return rendering_; }

    // The model object's side.
    mirror::EngineObjectNode* createEngineNode() override;
    // The root hears every object that comes to lie below it.
    bool observesDescendants() const override { return true; }
    void afterRead(const olvest::core::ReadOptions& options) override;

    void applyProjectDirPath(const base::core::String& value) override;
    void applySoloAsCue(bool value) override;
    void applyTotalProcessingDelay(std::int32_t value) override;
    void applyLaunchQuantization(olvest::core::EnumValue* value) override;
    void applyCompensateLatencyForAudioRecording(bool value) override;
    void applyClipLauncherPostRecordingActionTime(double value) override;
    void applyClipLauncherPostRecordingAction(olvest::core::EnumValue* value) override;
    void applyIsAssigningPreset(bool value) override;
    void applyIsAssigningPluginPreset(bool value) override;

    void insertEngineHardwareAudioSource(EngineHardwareAudioSource* item, std::int32_t index) override;
    void removeEngineHardwareAudioSource(EngineHardwareAudioSource* item, std::int32_t index,
                                         bool deleted) override;
    void clearEngineHardwareAudioSources() override;
    void insertEngineHardwareAudioDestination(EngineHardwareAudioDestination* item,
                                              std::int32_t index) override;
    void removeEngineHardwareAudioDestination(EngineHardwareAudioDestination* item, std::int32_t index,
                                              bool deleted) override;
    void clearEngineHardwareAudioDestinations() override;
    void insertControlScriptNoteSource(ControlScriptNoteSource* item, std::int32_t index) override;
    void removeControlScriptNoteSource(ControlScriptNoteSource* item, std::int32_t index,
                                       bool deleted) override;
    void clearControlScriptNoteSources() override;
    void insertEngineHardwareNoteDestination(EngineHardwareNoteDestination* item,
                                             std::int32_t index) override;
    void removeEngineHardwareNoteDestination(EngineHardwareNoteDestination* item, std::int32_t index,
                                             bool deleted) override;
    void clearEngineHardwareNoteDestinations() override;
    // The main track group: the old group's node leaves the root's run (and comes back with the
    // group), the new group's node, built, handed the root and prepared here, comes in.
    void setTrackGroup(TrackGroup* target) override;
    // The document's transport: the root node takes the new one's node (made and wired here when
    // missing), or none, and lets go of the old one in the same batch as the old one's removal,
    // ahead of it. The transport emptied with its deleted track comes through
    // requiredTargetDropped.
    void setTransport(Transport* target) override;
    void requiredTargetDropped(const olvest::core::OneToOneRelationshipDefinition& relationship) override;
    void insertPerUserEngineSettings(PerUserEngineSettings* item, std::int32_t index) override;
    void removePerUserEngineSettings(PerUserEngineSettings* item, std::int32_t index, bool deleted) override;
    void clearPerUserEngineSettings() override;
    void insertRecordedFileNameProvider(EngineRecordedFileNameProvider* item, std::int32_t index) override;
    void removeRecordedFileNameProvider(EngineRecordedFileNameProvider* item, std::int32_t index,
                                        bool deleted) override;
    void clearRecordedFileNameProviders() override;

    // What the application invokes.
    void askEngineToProcessRenderQueue() override;
    void askEngineToRenderForTest(const base::core::String& outputFile, double startBeatTime,
                                  double endBeatTime) override;
    // The plug-in windows of every host, and the application's activation, reach every provider.
    void askEngineToHidePluginWindows() override { toPlugins(&mirror::PluginManager::hideAllGuis); }
    void askEngineToShowPluginWindows() override { toPlugins(&mirror::PluginManager::showAllGuis); }
    void applicationHasBecomeActive() override { toPlugins(&mirror::PluginManager::activateAppGui); }
    void applicationWillBecomeInactive() override { toPlugins(&mirror::PluginManager::deactivateAppGui); }
    // Message 3 to the root node, in a test configuration only (a controlled abort there).
    void crashEngineAudioThread() override;
    void askEngineToClearAllBuffers() override;

    // EngineDocument.
    engine::EngineNode* getOrCreateEngineNode() override;
    void setRunningWithoutDevice() override;
    double transportPosition() override;
    void setOverloadCountdown(std::int32_t meterUpdates) override;
    void deviceStoppedResponding() override;
    void runDeferredCallbacks() override;
    mirror::EngineContext& engineContext() override;

    // The outport a render sub-task takes from source: outport 0 of its node; null when the
    // source has no node or the node no outport 0.
    const engine::Outport* renderOutport(EngineObject* source);

private:
    class RenderRangeOfTask;

    void toPlugins(void (mirror::PluginManager::*call)())
    {
        if (mirror::PluginManager* plugins = engineContext().pluginManager())
            (plugins->*call)();
    }

    // One task of the queue; true when it rendered every sub-task.
    bool renderTask(RenderingTask& task);
    bool renderAbandoned() const { return renderAbandoned_ && renderAbandoned_(); }
    void flushClientChanges();

    mirror::KavelEngine* engine_ = nullptr;
    bool isTestConfiguration_ = false;
    std::function<void(bool)> mediaQueueSwitch_;
    std::function<bool()> renderAbandoned_;
    bool rendering_ = false;
    // What the root node reads of the document.
    void setCompensateLatencySetting();

    DocumentNodeModel nodeModel_{*this};

    bool compensateLatencySetting_ = false;
    std::int32_t postRecordingActionSetting_ = 0;
    double postRecordingActionTimeSetting_ = 0;
    bool assigningPresetSetting_ = false;
    bool assigningPluginPresetSetting_ = false;
};

} // namespace kvl::core
