#include "kavel_core/KavelDocument.h"
#include "kavel_core/DelayBounds.h"

#include "kavel_core/AudioRenderingSubTask.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/ControlScriptNoteSource.h"
#include "kavel_core/EngineHardwareAudioDestination.h"
#include "kavel_core/EngineHardwareAudioSource.h"
#include "kavel_core/EngineHardwareNoteDestination.h"
#include "kavel_core/EngineRecordedFileNameProvider.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/MonitoringAudioDestination.h"
#include "kavel_core/PerUserEngineSettings.h"
#include "kavel_core/PluginDeviceContents.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/Transport.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/runtime/MeterMemory.h"
#include "engine/core/runtime/OfflineRender.h"
#include "engine/core/runtime/devices/TestRenderingDevice.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/messages/kavel_core/KavelDocumentLine.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/HardwareAudioSourceNode.h"
#include "engine/mirror/routing/MonitoringRouterNode.h"
#include "engine/mirror/routing/NoteSourceNode.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/tracks/TrackOrTrackGroupNode.h"
#include "engine/mirror/transport/TransportNode.h"

#include "olvest/client/Client.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/types/EnumValue.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kvl::core {

namespace {

// The file format code of a task's bit depth: 16-bit, 24-bit, 32-bit float.
std::int32_t formatCodeOf(olvest::core::EnumValue* depth)
{
    switch (depth ? depth->getValueId() : 0) {
    case 1:
        return 2;
    case 2:
        return 4;
    default:
        return 1;
    }
}

} // namespace

// The range of one task: from the task's start beat to its end beat, measured on the root's
// transport. It starts the transport at the start, runs the model's actions after every slice and
// ends the render in the slice whose beat reaches the end; the render writes its progress, checks
// the cancel flag and gives up on a transport that no longer advances.
class KavelDocument::RenderRangeOfTask final : public engine::RenderRange
{
public:
    RenderRangeOfTask(KavelDocument& document, mirror::TransportNode& transport, double start, double end)
        : document_(document), transport_(transport), start_(start), end_(end)
    {
    }

    // The range starts from the state the document's nodes were built in (after the pre-roll,
    // which plays out what the stopped song still held): its first slice takes each parameter's
    // value at the start beat at once, as a render of a fresh engine does.
    void begin() override
    {
        if (mirror::KavelDocumentNode* root = document_.rootNode())
            root->resetState();
        transport_.beginOfflineRender(start_);
        previous_ = start_;
    }

    void end() override { transport_.endOfflineRender(); }

    double progress() const override { return (previous_ - start_) / (end_ - start_); }
    bool advanced() const override { return advanced_; }

    std::int32_t framesToRender() override
    {
        const engine::BlockContext& context = document_.engine_->blockContext();
        const std::int32_t frames = context.frames;
        const double now = transport_.transportPosition();
        const double perFrame = frames > 0 ? (now - previous_) / frames : 0;
        advanced_ = perFrame > 0;
        document_.engine_->commandQueue().runModelActions();
        // The first frame whose beat reaches the end ends the range. The positions add up
        // frame by frame (one rounding per frame), so a frame that lands on the end within a
        // thousandth of a frame counts as on it.
        const double reach = perFrame > 0 ? std::ceil((end_ - previous_) / perFrame - 1e-3) : frames + 1.0;
        const bool ends = reach < frames || previous_ >= end_;
        previous_ = now;
        return ends ? std::clamp(static_cast<std::int32_t>(reach), 0, frames) : frames;
    }

private:
    KavelDocument& document_;
    mirror::TransportNode& transport_;
    double start_;
    double end_;
    double previous_ = 0;
    bool advanced_ = true;
};

namespace {

// A test render's range: whole device blocks from where the transport stands until the block after
// which its beat is past the end.
class TestRenderRange final : public engine::RenderRange
{
public:
    TestRenderRange(const mirror::TransportNode& transport, double end, std::int32_t blockFrames)
        : transport_(transport), end_(end), blockFrames_(blockFrames), last_(transport.transportPosition())
    {
    }

    void begin() override {}
    void end() override {}
    bool advanced() const override { return advanced_; }

    std::int32_t framesToRender() override
    {
        if (past_)
            return 0;
        const double position = transport_.transportPosition();
        advanced_ = position != last_;
        last_ = position;
        past_ = position > end_;
        return blockFrames_;
    }

private:
    const mirror::TransportNode& transport_;
    double end_;
    std::int32_t blockFrames_;
    double last_;
    bool advanced_ = true;
    bool past_ = false;
};

} // namespace

KavelDocument::KavelDocument() = default;
KavelDocument::~KavelDocument() = default;

mirror::KavelDocumentNode* KavelDocument::rootNode() const noexcept
{
    return static_cast<mirror::KavelDocumentNode*>(engineNodeIfCreated());
}

mirror::EngineObjectNode* KavelDocument::createEngineNode()
{
    auto* node = new mirror::KavelDocumentNode(this, nodeModel_);
    node->setCompensatesRecordingLatency(compensatesLatencyForAudioRecording());
    return node;
}

void KavelDocument::afterRead(const olvest::core::ReadOptions& options)
{
    KavelDocumentBase::afterRead(options);
    setCompensateLatencySetting();
    postRecordingActionTimeSetting_ = clipLauncherPostRecordingActionTime_;
    postRecordingActionSetting_ =
        clipLauncherPostRecordingAction_ ? clipLauncherPostRecordingAction_->getValueId() : 0;
}

void KavelDocument::applyProjectDirPath(const base::core::String& value)
{
    KavelDocumentBase::applyProjectDirPath(value);
    line::kavel_document::postProjectDirectory(*this, projectDirPath_);
}

void KavelDocument::applySoloAsCue(bool value)
{
    KavelDocumentBase::applySoloAsCue(value);
    line::kavel_document::postSoloAsCue(*this, soloAsCue_);
}

void KavelDocument::applyTotalProcessingDelay(std::int32_t value)
{
    checkDelayFrames(*this, "total_processing_delay", value);
    KavelDocumentBase::applyTotalProcessingDelay(value);
    line::kavel_document::postProcessingDelay(*this, totalProcessingDelay_);
}

void KavelDocument::applyLaunchQuantization(olvest::core::EnumValue* value)
{
    KavelDocumentBase::applyLaunchQuantization(value);
    if (engineNodeIfCreated())
        line::kavel_document::postLaunchQuantization(*this, nodeModel_.launchQuantization());
}

void KavelDocument::applyCompensateLatencyForAudioRecording(bool value)
{
    KavelDocumentBase::applyCompensateLatencyForAudioRecording(value);
    setCompensateLatencySetting();
}

void KavelDocument::setCompensateLatencySetting()
{
    compensateLatencySetting_ = compensateLatencyForAudioRecording_;
    // An engine-wide switch, not a message: the running recorders read it at their next file.
    if (mirror::KavelDocumentNode* root = rootNode())
        root->setCompensatesRecordingLatency(compensatesLatencyForAudioRecording());
}

// A time outside the attribute's range is refused as a read refuses it (ValueOutOfRangeException),
// before anything is stored: the clip launcher never waits for a negative or endless time.
void KavelDocument::applyClipLauncherPostRecordingActionTime(double value)
{
    static_cast<KavelDocumentClass*>(getDefinition())
        ->clipLauncherPostRecordingActionTime->checkFromStream(value);
    KavelDocumentBase::applyClipLauncherPostRecordingActionTime(value);
    postRecordingActionTimeSetting_ = clipLauncherPostRecordingActionTime_;
    line::kavel_document::postPostRecordingActionTime(*this, postRecordingActionTimeSetting_);
}

void KavelDocument::applyClipLauncherPostRecordingAction(olvest::core::EnumValue* value)
{
    KavelDocumentBase::applyClipLauncherPostRecordingAction(value);
    postRecordingActionSetting_ =
        clipLauncherPostRecordingAction_ ? clipLauncherPostRecordingAction_->getValueId() : 0;
    line::kavel_document::postPostRecordingAction(*this, postRecordingActionSetting_);
}

void KavelDocument::applyIsAssigningPreset(bool value)
{
    KavelDocumentBase::applyIsAssigningPreset(value);
    assigningPresetSetting_ = isAssigningPreset_;
}

void KavelDocument::applyIsAssigningPluginPreset(bool value)
{
    KavelDocumentBase::applyIsAssigningPluginPreset(value);
    assigningPluginPresetSetting_ = isAssigningPluginPreset_;
}

// The relations the root node mirrors: the generated hook stores, the root node follows. A clear
// posts a clear, so the node never keeps released children listed.

void KavelDocument::insertEngineHardwareAudioSource(EngineHardwareAudioSource* item, std::int32_t index)
{
    KavelDocumentBase::insertEngineHardwareAudioSource(item, index);
    postChildInserted(line::kavel_document::relation::hardwareAudioSources, item, index);
}

void KavelDocument::removeEngineHardwareAudioSource(EngineHardwareAudioSource* item, std::int32_t index,
                                                    bool deleted)
{
    postChildRemoved(line::kavel_document::relation::hardwareAudioSources, item, index);
    KavelDocumentBase::removeEngineHardwareAudioSource(item, index, deleted);
}

void KavelDocument::clearEngineHardwareAudioSources()
{
    postRelationCleared(line::kavel_document::relation::hardwareAudioSources);
    KavelDocumentBase::clearEngineHardwareAudioSources();
}

void KavelDocument::insertEngineHardwareAudioDestination(EngineHardwareAudioDestination* item,
                                                         std::int32_t index)
{
    KavelDocumentBase::insertEngineHardwareAudioDestination(item, index);
    postChildInserted(line::kavel_document::relation::hardwareAudioDestinations, item, index);
}

void KavelDocument::removeEngineHardwareAudioDestination(EngineHardwareAudioDestination* item,
                                                         std::int32_t index, bool deleted)
{
    postChildRemoved(line::kavel_document::relation::hardwareAudioDestinations, item, index);
    KavelDocumentBase::removeEngineHardwareAudioDestination(item, index, deleted);
}

void KavelDocument::clearEngineHardwareAudioDestinations()
{
    postRelationCleared(line::kavel_document::relation::hardwareAudioDestinations);
    KavelDocumentBase::clearEngineHardwareAudioDestinations();
}

void KavelDocument::insertControlScriptNoteSource(ControlScriptNoteSource* item, std::int32_t index)
{
    KavelDocumentBase::insertControlScriptNoteSource(item, index);
    postChildInserted(line::kavel_document::relation::controlScriptNoteSources, item, index);
}

void KavelDocument::removeControlScriptNoteSource(ControlScriptNoteSource* item, std::int32_t index,
                                                  bool deleted)
{
    postChildRemoved(line::kavel_document::relation::controlScriptNoteSources, item, index);
    KavelDocumentBase::removeControlScriptNoteSource(item, index, deleted);
}

void KavelDocument::clearControlScriptNoteSources()
{
    postRelationCleared(line::kavel_document::relation::controlScriptNoteSources);
    KavelDocumentBase::clearControlScriptNoteSources();
}

void KavelDocument::insertEngineHardwareNoteDestination(EngineHardwareNoteDestination* item,
                                                        std::int32_t index)
{
    KavelDocumentBase::insertEngineHardwareNoteDestination(item, index);
    postChildInserted(line::kavel_document::relation::hardwareNoteDestinations, item, index);
}

void KavelDocument::removeEngineHardwareNoteDestination(EngineHardwareNoteDestination* item,
                                                        std::int32_t index, bool deleted)
{
    postChildRemoved(line::kavel_document::relation::hardwareNoteDestinations, item, index);
    KavelDocumentBase::removeEngineHardwareNoteDestination(item, index, deleted);
}

void KavelDocument::clearEngineHardwareNoteDestinations()
{
    postRelationCleared(line::kavel_document::relation::hardwareNoteDestinations);
    KavelDocumentBase::clearEngineHardwareNoteDestinations();
}

void KavelDocument::setTrackGroup(TrackGroup* target)
{
    TrackGroup* old = getTrackGroup();
    if (old == target || !postsToNode(*this)) {
        KavelDocumentBase::setTrackGroup(target);
        return;
    }
    // Before the setter: the release of the old group posts its removal after this.
    postChildRemoved(line::kavel_document::relation::mainTrackGroup, old, 0);
    KavelDocumentBase::setTrackGroup(target);
    if (!target)
        return;
    if (!target->engineNodeIfCreated()) {
        if (auto* group = dynamic_cast<mirror::TrackGroupNode*>(target->getEngineNode())) {
            group->setDocumentNode(rootNode());
            group->buildChildren(true);
        }
    }
    postChildInserted(line::kavel_document::relation::mainTrackGroup, target, 0);
}

void KavelDocument::setTransport(Transport* target)
{
    KavelDocumentBase::setTransport(target);
    mirror::KavelDocumentNode* root = rootNode();
    if (!root || !postsToNode(*this))
        return;
    mirror::TransportNode* node = nullptr;
    if (target) {
        const bool made = !target->engineNodeIfCreated();
        node = nodeModel_.transportNode();
        if (made && node)
            root->wireTransport(*node);
    }
    line::kavel_document::postTransport(*this, node);
    // A transport that played for the document before may hold the loop region of an arrangement
    // that went meanwhile.
    if (target && node)
        target->postLoopMarkers();
}

void KavelDocument::requiredTargetDropped(const olvest::core::OneToOneRelationshipDefinition& relationship)
{
    if (relationship.getName() == "transport" && postsToNode(*this))
        line::kavel_document::postTransport(*this, nullptr);
}

void KavelDocument::insertPerUserEngineSettings(PerUserEngineSettings* item, std::int32_t index)
{
    KavelDocumentBase::insertPerUserEngineSettings(item, index);
    postChildInserted(line::kavel_document::relation::perUserEngineSettings, item, index, true);
}

void KavelDocument::removePerUserEngineSettings(PerUserEngineSettings* item, std::int32_t index, bool deleted)
{
    postChildRemoved(line::kavel_document::relation::perUserEngineSettings, item, index);
    KavelDocumentBase::removePerUserEngineSettings(item, index, deleted);
}

void KavelDocument::clearPerUserEngineSettings()
{
    postRelationCleared(line::kavel_document::relation::perUserEngineSettings);
    KavelDocumentBase::clearPerUserEngineSettings();
}

void KavelDocument::insertRecordedFileNameProvider(EngineRecordedFileNameProvider* item, std::int32_t index)
{
    KavelDocumentBase::insertRecordedFileNameProvider(item, index);
    postChildInserted(line::kavel_document::relation::recordedFileNameProviders, item, index);
}

void KavelDocument::removeRecordedFileNameProvider(EngineRecordedFileNameProvider* item, std::int32_t index,
                                                   bool deleted)
{
    postChildRemoved(line::kavel_document::relation::recordedFileNameProviders, item, index);
    KavelDocumentBase::removeRecordedFileNameProvider(item, index, deleted);
}

void KavelDocument::clearRecordedFileNameProviders()
{
    postRelationCleared(line::kavel_document::relation::recordedFileNameProviders);
    KavelDocumentBase::clearRecordedFileNameProviders();
}

void KavelDocument::crashEngineAudioThread()
{
    if (!isTestConfiguration_) {
        base::core::standardError->writeLine("crash_engine_audio_thread ignored: not a test configuration");
        return;
    }
    line::kavel_document::postCrashAudioThread(*this);
}

void KavelDocument::askEngineToClearAllBuffers()
{
    line::kavel_document::postClearAllBuffers(*this);
}

engine::EngineNode* KavelDocument::getOrCreateEngineNode()
{
    return getEngineNode();
}

void KavelDocument::setRunningWithoutDevice()
{
    if (mirror::KavelDocumentNode* node = rootNode())
        node->setRunningWithoutDevice(true);
}

double KavelDocument::transportPosition()
{
    const mirror::KavelDocumentNode* node = rootNode();
    return node ? node->transportPosition() : 0;
}

void KavelDocument::setOverloadCountdown(std::int32_t meterUpdates)
{
    if (mirror::KavelDocumentNode* node = rootNode())
        node->setOverloadCountdown(meterUpdates);
}

void KavelDocument::deviceStoppedResponding()
{
    KavelDocumentBase::deviceStoppedResponding();
}

void KavelDocument::runDeferredCallbacks()
{
    if (olvest::core::ObjectManager* manager = olvest::core::ObjectManager::forObject(this))
        manager->runDeferredCallbacks();
}

mirror::EngineContext& KavelDocument::engineContext()
{
    mirror::EngineContext* context = EngineObject::engineContext();
    if (!context)
        throw base::core::IOException("The document has no engine context: its manager holds none");
    return *context;
}

const engine::Outport* KavelDocument::renderOutport(EngineObject* source)
{
    if (!source)
        return nullptr;
    mirror::EngineObjectNode* node = source->engineNodeIfCreated();
    // Only nodes that have outports are asked for one: asking any other node is fatal.
    if (auto* atom = dynamic_cast<mirror::AbstractAtomNode*>(node))
        return atom->getOutport(0);
    // A track group renders its master, a track its mixer's output.
    if (auto* channel = dynamic_cast<mirror::TrackOrTrackGroupNode*>(node))
        return channel->getOutport(0);
    if (auto* destination = dynamic_cast<mirror::AudioDestinationNode*>(node))
        return destination->getOutport(0);
    if (auto* hardware = dynamic_cast<mirror::HardwareAudioSourceNode*>(node))
        return hardware->getOutport(0);
    if (auto* router = dynamic_cast<mirror::MonitoringRouterNode*>(node))
        return router->getOutport(0);
    return nullptr;
}

void KavelDocument::flushClientChanges()
{
    if (olvest::client::Client* client = olvest::client::Client::forObject(this))
        client->flushChanges(nullptr);
}

void KavelDocument::disconnectPluginDevices()
{
    std::vector<olvest::core::ModelObject*> pending{this};
    while (!pending.empty()) {
        olvest::core::ModelObject* object = pending.back();
        pending.pop_back();
        if (auto* contents = dynamic_cast<PluginDeviceContents*>(object))
            contents->disconnectFromDocument();
        object->getChildren(pending);
    }
}

void KavelDocument::askEngineToProcessRenderQueue()
{
    std::vector<RenderingTask*> tasks;
    for (std::int32_t i = 0; i < queuedRenderingTasksCount(); ++i) {
        if (RenderingTask* task = queuedRenderingTaskAt(i); task && !task->isFinished())
            tasks.push_back(task);
    }
    if (tasks.empty())
        return;

    setIsProcessingRenderingQueue(true);
    rendering_ = true;
    mirror::KavelEngine* engine = engine_;
    mirror::EngineCommandQueue* queue = engine ? &engine->commandQueue() : nullptr;
    if (queue)
        queue->setOfflineRender(true);
    // Only a running engine is stopped, and only what was stopped is resumed.
    const bool wasRunning = engine && engine->state() == engine::Engine::running;
    const bool stopped = wasRunning && engine->stopProcessing(stopTimeoutMillis);
    const bool canRender =
        engine && rootNode() && (!wasRunning || stopped) &&
        (engine->state() == engine::Engine::idle || engine->state() == engine::Engine::stopped);
    // The device thread drains the committed batches only at the start of a slice it runs, and the
    // render's slices drain none: a batch committed just before the render was asked for (a
    // plug-in device's instance, handed over as the device reported "loaded") and not yet taken
    // when the thread stopped would miss the whole render. No slice runs now: it applies here.
    if (canRender)
        queue->drainStopped();
    if (canRender && mediaQueueSwitch_)
        mediaQueueSwitch_(false);
    // The model thread renders now: the workers that help it run at its priority.
    if (canRender)
        engine->lowerWorkersForRenderQueue();

    for (RenderingTask* task : tasks) {
        flushClientChanges();
        task->startedRendering();
        const bool success = canRender && !renderAbandoned() && renderTask(*task);
        task->finishedRendering(success);
        flushClientChanges();
    }

    if (canRender)
        engine->restoreWorkersAfterRenderQueue();
    if (canRender && mediaQueueSwitch_)
        mediaQueueSwitch_(true);
    if (stopped)
        engine->resumeProcessing();
    if (queue)
        queue->setOfflineRender(false);
    setIsProcessingRenderingQueue(false);
    rendering_ = false;
}

namespace {

// The render's report of samples it played as silence: finished_rendering carries only success, so
// the console gets one line per task that held samples which could not be loaded (each of them was
// logged with its path and reason when it failed).
void reportSamplesNotLoaded(const std::vector<engine::RenderOutput>& outputs,
                            const engine::MediaManager* media)
{
    const std::int32_t failed = media ? media->failedSamplesInUse() : 0;
    if (failed < 1 || outputs.empty())
        return;
    base::core::StringBuilder line("Render of ");
    line << outputs.front().path << ": " << std::to_string(failed).c_str()
         << (failed == 1 ? " sample could not be loaded and rendered as silence"
                         : " samples could not be loaded and rendered as silence");
    base::core::standardOutput->writeLine(line.toString());
}

} // namespace

bool KavelDocument::renderTask(RenderingTask& task)
{
    const RenderProgressCell cell = task.progressCell();
    if (cell.isCancelled())
        return false;
    const double start = task.getStartBeatTime();
    const double end = task.getEndBeatTime();
    if (!std::isfinite(start) || !std::isfinite(end) || !(end > start))
        return false;

    std::vector<engine::RenderOutput> outputs;
    for (std::int32_t i = 0; i < task.subTasksCount(); ++i) {
        auto* sub = dynamic_cast<AudioRenderingSubTask*>(task.subTaskAt(i));
        if (!sub)
            continue;
        const engine::Outport* outport = renderOutport(sub->getSourceObject());
        if (!outport)
            return false;
        outputs.push_back({sub->getOutputFile(), outport, sub->getOutputLatency()});
    }

    mirror::KavelDocumentNode& root = *rootNode();
    mirror::TransportNode* transport = root.transport();
    if (!transport)
        return false;
    // A render starts from the stopped song, whatever the transport did when it was asked for: one
    // that plays is stopped as its stop request stops it, and the application hears of it.
    if (transport->isPlaying())
        transport->stopPlaybackAndReport();
    RenderRangeOfTask range(*this, *transport, start, end);
    engine::OfflineRender::Settings settings;
    settings.format = formatCodeOf(task.getBitDepth());
    settings.dither = task.getDither();
    settings.stalledSlices = stalledSlicesLimit;
    engine::OfflineRender render(*engine_, std::move(settings));
    render.setProgress([&cell](double share) { cell.writeProgress(share); });
    // The application is asked after every slice: a cancel or its absence stops the render there.
    render.setCancelCheck([&] { return cell.isCancelled() || renderAbandoned(); });
    engine::OfflineRender::Outcome outcome = engine::OfflineRender::Outcome::cancelled;
    try {
        outcome = render.run(outputs, range);
    } catch (const base::core::Exception& e) {
        base::core::StringBuilder line("Exception throw: ");
        line << e.getMessage();
        base::core::standardOutput->writeLine(line.toString());
        root.resetState();
        return false;
    }
    engine_->runFinalOfflineSlice();
    root.resetState();
    const mirror::EngineContext* context = EngineObject::engineContext();
    reportSamplesNotLoaded(outputs, context ? context->mediaManager() : nullptr);
    return outcome == engine::OfflineRender::Outcome::completed;
}

// The engine's device plays the document into the file until the transport passes the end beat.
// Only a device that can write what it plays does it (the dummy device of a test configuration);
// with any other, or when the transport stops advancing, the render ends with a line on the
// console. The application hears the end either way, so that it never waits for ever.
void KavelDocument::askEngineToRenderForTest(const base::core::String& outputFile, double startBeatTime,
                                             double endBeatTime)
{
    static_cast<void>(startBeatTime); // the render starts where the transport stands
    mirror::KavelEngine* engine = engine_;
    auto* device = engine ? dynamic_cast<engine::TestRenderingDevice*>(engine->device()) : nullptr;
    mirror::KavelDocumentNode* root = rootNode();
    mirror::TransportNode* transport = root ? root->transport() : nullptr;
    const auto refuse = [&](const char* why) {
        base::core::StringBuilder line("ask_engine_to_render_for_test refused: ");
        line << why << " (" << outputFile << ")";
        base::core::standardError->writeLine(line.toString());
    };
    if (!device || !transport) {
        refuse(device ? "the document has no transport" : "the audio device cannot write to a file");
    } else if (!std::isfinite(endBeatTime)) {
        refuse("the end beat is not a number");
    } else {
        mirror::EngineCommandQueue& queue = engine->commandQueue();
        queue.setOfflineRender(true);
        TestRenderRange range(*transport, endBeatTime, engine->deviceBlockSize());
        try {
            // What the application changed with its request goes to the engine once the device's
            // thread is held, so that the file's first frame carries it: committed before, it could
            // be played in a last block that the file never sees.
            const engine::OfflineRender::Outcome outcome = device->renderToFile(
                outputFile, [&] { queue.commitBatch(); }, range);
            // A transport that stands still never reaches the end: the render fails and its file is
            // removed.
            if (outcome == engine::OfflineRender::Outcome::stalled)
                base::core::standardOutput->writeLine(
                    "Exception throw: The transport stopped advancing before the end beat.");
        } catch (const base::core::Exception& e) {
            base::core::StringBuilder line("Exception throw: ");
            line << e.getMessage();
            base::core::standardOutput->writeLine(line.toString());
        }
        queue.commitBatch();
        queue.setOfflineRender(false);
    }
    engineFinishedTestRendering();
}

} // namespace kvl::core
