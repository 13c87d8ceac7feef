/*
 * Runs the document as the root of the audio graph and keeps it in step with the model. On the
 * model thread the constructor pulls nodes and values out of the DocumentModel, in an order where
 * later nodes find earlier ones in place. After that, commands drained at the start of a slice
 * change the child lists, the transport and the settings, and processBlock then carries one slice
 * from the transport through inputs, tracks and outputs to the load figures. The steps of a slice
 * share context_, which is refilled in place. The transport pointer is atomic because other
 * threads read it while the audio thread swaps it.
 */
#include "engine/mirror/document/KavelDocumentNode.h"

#include "base/core/Assertion.h"
#include "base/core/Clock.h"
#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/memory/RecordingChunkPool.h"
#include "engine/core/processors/delay/DelayLine.h"
#include "engine/core/processors/routing/BoolAttributeProcessor.h"
#include "engine/core/runtime/CrashDump.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/core/runtime/devices/IoDevice.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/KavelEngine.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/document/DocumentModel.h"
#include "engine/mirror/document/PerUserEngineSettingsNode.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/HardwareAudioSourceNode.h"
#include "engine/mirror/routing/HardwareNoteDestinationNode.h"
#include "engine/mirror/routing/MonitoringRouterNode.h"
#include "engine/mirror/routing/NoteSourceNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/transport/GrooveNode.h"
#include "engine/mirror/transport/MetronomeNode.h"
#include "engine/mirror/transport/TransportNode.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kvl::mirror {

namespace {

namespace documentRelation = core::line::kavel_document::relation;

// lists_ has six entries, 0 to 5, and this relation is 6, one past its end. The child methods
// therefore test for it before their range check, which would otherwise refuse it.
constexpr std::int32_t mainGroupList = documentRelation::mainTrackGroup;
// Sizes the stack buffer in writeToDevice. A longer slice goes out without the preview mixed in.
constexpr std::int32_t longestSliceFrames = 1024;
// Start value, in microseconds, of the search for the shortest interval. While no interval has
// been measured it stays above the largest (0), which makes the jitter 0.
constexpr std::int64_t noSmallestInterval = 100000000;

// The model's hook refuses a longer delay; one read with the document reaches the node unchecked,
// and the block contexts double it for each rate shift.
std::int32_t boundedProcessingDelay(std::int32_t frames)
{
    // The range is symmetric, so negative delays pass too. With a bound of B, B + 5 becomes B and
    // -B - 5 becomes -B.
    const std::int32_t bound = engine::maxDelayFrames(engine::maxDelaySampleRate);
    return std::clamp(frames, -bound, bound);
}

// The model's getters may answer null, so an absent node is skipped here and not at each call.
template <class T> void attachTo(T* node, engine::Processable* parent)
{
    if (node)
        node->attach(parent);
}

} // namespace

// meter_ is set before the sync because connectTransport hands it on to the transport during it.
// The references are resolved last, when the nodes they may point to have been created.
KavelDocumentNode::KavelDocumentNode(core::EngineObject* object, DocumentModel& model)
    : ModuleNode(object), model_(&model), meter_(&engine::meterMemoryOf(nullptr))
{
    statusRecord_.reset(model.statusRecordNode());
    syncFromModel();
    model.resolveDescendantReferences();
}

KavelDocumentNode::~KavelDocumentNode()
{
    // The transport sits in a raw atomic pointer and not in a unique_ptr, so it needs its own
    // delete. Only the one held now goes: those that onTransport replaced stay with their model
    // objects.
    delete transport_.load(std::memory_order_relaxed);
}

// May run again on a built node: plain values are read anew, while nodes are fetched only where
// none is held yet. The order matters, since connectTransport uses the engine, the queue, the
// launch quantization and the arrangement read before it.
void KavelDocumentNode::syncFromModel()
{
    DocumentModel& model = *model_;
    engine_ = model.engine();
    mediaStatistics_ = model.mediaStatistics();
    recordingChunks_ = model.recordingChunkPool();
    auto* kavelEngine = dynamic_cast<KavelEngine*>(engine_);
    // An engine that is no KavelEngine has no command queue. queue_ is then null and beginBlock
    // drains nothing.
    queue_ = kavelEngine ? &kavelEngine->commandQueue() : nullptr;
    if (!documentState_)
        documentState_.reset(model.documentStateNode());
    if (!previewDocumentState_)
        previewDocumentState_.reset(model.previewDocumentStateNode());

    launchQuantization_ = model.launchQuantization();
    postRecordingAction_ = model.postRecordingAction();
    postRecordingActionTime_ = model.postRecordingActionTime();
    if (!metronome_) {
        metronome_.reset(model.metronomeNode());
        attachTo(metronome_.get(), this);
    }
    projectDirectory_ = model.projectDirectory();

    // The omni source stands for all three: the keyboards are fetched and attached only together
    // with it.
    if (!omni_) {
        omni_.reset(model.omniSourceNode());
        computerKeyboard_.reset(model.computerKeyboardNode());
        onscreenKeyboard_.reset(model.onscreenKeyboardNode());
        attachTo(omni_.get(), this);
        attachTo(computerKeyboard_.get(), this);
        attachTo(onscreenKeyboard_.get(), this);
    }

    // Made here and not by the model, so it exists after the first sync whatever the document
    // holds. processBlock relies on that and uses it without a null test.
    if (!soloAsCue_) {
        engine::ProcessorCreationRecord record;
        engine::makeCreationRecord(
            record, &engine::ProcessorCreatorSingleton<engine::BoolAttributeProcessor>::instance(), {},
            {engine::PortKind::boolParameter}, 0);
        soloAsCue_ = std::make_unique<engine::BoolAttributeProcessor>(record, getCreationParameters());
        soloAsCue_->attach(this);
    }
    soloAsCue_->setValue(model.soloAsCue());

    // The sources are created before the main track group. A list that already has planned
    // children is skipped, so a second sync does not create them twice.
    for (std::int32_t relation :
         {documentRelation::hardwareAudioSources, documentRelation::controlScriptNoteSources,
          documentRelation::recordedFileNameProviders}) {
        if (lists_[std::size_t(relation)].planned().empty())
            model.createChildNodes(relation, *this);
    }

    // The group is put into the list directly, without a command, because the audio thread cannot
    // reach the root yet. It is given this node first, and its own children are built only further
    // down.
    TrackGroupNode* group = mainTrackGroup();
    if (!group && (group = model.mainTrackGroupNode())) {
        group->setDocumentNode(this);
        planChildInserted(mainGroupList, group, 0);
        mainGroup_.insert(0, group);
        group->attach(this);
    }
    arrangement_ = model.arrangementNode();
    // The release store pairs with the acquire load in transport(): a thread that sees the pointer
    // also sees the node as it was built.
    if (!transport())
        transport_.store(model.transportNode(), std::memory_order_release);
    if (TransportNode* transport = this->transport())
        connectTransport(*transport);
    // Built after the transport is stored and connected, so transport() already answers when the
    // tracks are made.
    if (group)
        group->buildChildren(false);
    // The groups' nodes, built now, hold their arrangements' cue markers; later changes of the
    // current arrangement come as the transport's own message.
    if (TransportNode* transport = this->transport())
        transport->setLoopRegion(model.loopMarkersNode());

    totalProcessingDelay_ = boundedProcessingDelay(model.totalProcessingDelay());
    if (!router_)
        router_.reset(model.monitoringRouterNode());

    // The second batch of relations waits until the tracks and the router have been fetched.
    for (std::int32_t relation :
         {documentRelation::perUserEngineSettings, documentRelation::hardwareAudioDestinations,
          documentRelation::hardwareNoteDestinations}) {
        if (lists_[std::size_t(relation)].planned().empty())
            model.createChildNodes(relation, *this);
    }

    // Preparing comes after the six lists and the main group are filled. The group goes first,
    // then the users' settings, the same order as in runList.
    if (group)
        group->prepare();
    for (ComponentNode* settings : lists_[documentRelation::perUserEngineSettings])
        settings->prepare();

    if (!preview_)
        preview_.reset(model.previewDestinationNode());
    if (!cue_)
        cue_.reset(model.cueDestinationNode());
    if (!loadBuffer_)
        loadBuffer_.reset(model.loadBufferNode());
}

// Needs engine_, queue_, arrangement_ and launchQuantization_ to have been read. The loop region
// is left to the callers, because during the first sync the cue marker nodes do not exist yet.
void KavelDocumentNode::connectTransport(TransportNode& transport)
{
    auto* kavelEngine = dynamic_cast<KavelEngine*>(engine_);
    transport.setArrangementNode(arrangement_);
    transport.connectEngine(engine_, queue_, kavelEngine ? &kavelEngine->midiRealtimeRequests() : nullptr);
    transport.setMeterMemory(meter_);
    transport.setLaunchQuantization(launchQuantization_);
    // An engine without a sample rate so far reports 0, and the transport's history rate is then
    // left alone.
    if (engine_ && engine_->blockContext().sampleRate > 0)
        transport.setHistoryRate(engine_->blockContext().sampleRate);
}

// The track groups are already built when this is used, so the loop markers can be asked for at
// once, unlike in syncFromModel.
void KavelDocumentNode::wireTransport(TransportNode& transport)
{
    connectTransport(transport);
    transport.setLoopRegion(model_->loopMarkersNode());
}

// A null node, or one that is no transport, leaves the document without a transport. processBlock
// loads the pointer once at its start, so a swap made while commands are drained holds for the
// whole slice.
void KavelDocumentNode::onTransport(EngineObjectNode* node)
{
    // Let go without deleting: the transport's model object keeps its node.
    auto* transport = dynamic_cast<TransportNode*>(node);
    // The tracks followed a playing transport: the next slice tells them it stopped (or, when the
    // new one plays, to resynchronise to it), as a stop of that transport would have.
    if (const TransportNode* old = this->transport(); old && old != transport && old->isPlaying())
        leftPlayingTransport_ = true;
    if (transport) {
        // What changed while another transport played.
        transport->setLaunchQuantization(launchQuantization_);
        transport->setMeterMemory(meter_);
    }
    transport_.store(transport, std::memory_order_release);
    // Only the root the engine has installed may steer the device's sync; a node that is not
    // installed leaves it as it is.
    if (engine_ && engine_->root() == this)
        engine_->setTransportSync(transport);
}

TrackGroupNode* KavelDocumentNode::mainTrackGroup() const noexcept
{
    return mainGroup_.empty() ? nullptr : static_cast<TrackGroupNode*>(mainGroup_[0]);
}

// Loads the pointer once and tests that copy, since a swap could come between two loads. Without a
// transport the position is 0.
double KavelDocumentNode::transportPosition() const noexcept
{
    const TransportNode* transport = this->transport();
    return transport ? transport->transportPosition() : 0.0;
}

engine::ProcessFunction KavelDocumentNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&KavelDocumentNode::processBlock>(this);
}

void KavelDocumentNode::beginBlock()
{
    // The commands come through the engine that runs this node; without one there are none.
    if (queue_)
        queue_->drainBatches();
}

// Answers null for an unknown index, while the insert, remove and clear commands end fatally on
// one.
ChildList* KavelDocumentNode::childList(std::int32_t i)
{
    if (i >= 0 && i < std::int32_t(lists_.size()))
        return &lists_[std::size_t(i)];
    return i == mainGroupList ? &mainGroup_ : nullptr;
}

// The index here is a place in the run order, not a relation: 1 gives the users' settings, whose
// relation is 4.
ChildList* KavelDocumentNode::runList(std::int32_t i)
{
    switch (i) {
    case 0:
        return &mainGroup_;
    case 1:
        return &lists_[documentRelation::perUserEngineSettings];
    default:
        return nullptr;
    }
}

void KavelDocumentNode::insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    // The index is ignored, as there is at most one main group.
    if (relation == mainGroupList) {
        // Built, given this node and prepared on the model thread.
        mainGroup_.insert(0, static_cast<ComponentNode*>(child));
        return;
    }
    if (relation < 0 || relation >= std::int32_t(lists_.size()))
        BASE_FATAL(base::core::String("Illegal state: Unknown track type"));
    auto* node = static_cast<ComponentNode*>(child);
    lists_[std::size_t(relation)].insert(index, node);
    // A user's settings get their document node before their process function is refreshed, so the
    // refresh can already rely on it.
    if (relation == documentRelation::perUserEngineSettings) {
        static_cast<PerUserEngineSettingsNode*>(node)->setDocumentNode(this);
        node->refreshProcessFunction(nullptr);
    }
}

// Matches the child by pointer and leaves the index unused, so a position that has shifted
// meanwhile does no harm.
void KavelDocumentNode::removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    if (relation == mainGroupList) {
        mainGroup_.remove(static_cast<ComponentNode*>(child));
        return;
    }
    if (relation < 0 || relation >= std::int32_t(lists_.size()))
        BASE_FATAL(base::core::String("Illegal state: verboten"));
    lists_[std::size_t(relation)].remove(static_cast<ComponentNode*>(child));
}

void KavelDocumentNode::clearChildren(std::int32_t relation)
{
    if (relation == mainGroupList) {
        mainGroup_.clear();
        return;
    }
    if (relation < 0 || relation >= std::int32_t(lists_.size()))
        BASE_FATAL(base::core::String("Illegal state: verboten"));
    lists_[std::size_t(relation)].clear();
}

// Reaches the main track group only; the users' settings and the destinations are not reset. The
// message to clear all buffers ends up here too.
void KavelDocumentNode::resetState()
{
    if (TrackGroupNode* group = mainTrackGroup())
        group->resetState();
}

// The line table turns the message id into a call of one of the private on... handlers, so a new
// message needs its handler there and not a case here.
void KavelDocumentNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::kavel_document::dispatchMessage(*this, messageId, arguments);
}

// The old directory goes back with the record, to be freed on the model thread.
void KavelDocumentNode::onProjectDirectory(base::core::String& directory)
{
    std::swap(projectDirectory_, directory);
}

void KavelDocumentNode::onLaunchQuantization(std::int32_t ordinal)
{
    // Kept in the node as well as passed on, so a transport that comes in later can be brought up
    // to date by onTransport.
    launchQuantization_ = ordinal;
    if (TransportNode* transport = this->transport())
        transport->setLaunchQuantization(launchQuantization_);
}

void KavelDocumentNode::onProcessingDelay(std::int32_t frames)
{
    // Stored only: the next processBlock puts it into the slice's context, with or without a
    // transport.
    totalProcessingDelay_ = boundedProcessingDelay(frames);
}

// Raises the failure on purpose, on the thread that handles the message, whatever state the
// document is in.
void KavelDocumentNode::onCrashAudioThread()
{
    engine::raiseAssertionFailure();
}

void KavelDocumentNode::onSoloAsCue(bool on)
{
    if (soloAsCue_)
        soloAsCue_->setValue(on);
}

RecordingLatency KavelDocumentNode::recordingLatency() const noexcept
{
    // No engine counts as offline, which also keeps the next lines from asking a null engine for
    // its device. While running live the device can still be null.
    const bool offline = !engine_ || engine_->state() == engine::Engine::renderingOffline;
    return {compensatesRecordingLatency_.load(std::memory_order_relaxed),
            offline ? nullptr : engine_->device()};
}

// Both time stamps of a slice come through here, so their difference is taken on one clock.
std::uint64_t KavelDocumentNode::now() const noexcept
{
    return engine_ ? engine_->clock().micros() : base::core::currentTimeMicros();
}

void KavelDocumentNode::processBlock(const engine::BlockContext& engineContext)
{
    const std::uint64_t t0 = now();
    TransportNode* transport = this->transport();
    if (transport) {
        // The groove gets the engine's context because context_ still holds the previous slice
        // until fillBlockTiming has run.
        if (GrooveNode* groove = transport->grooveNode())
            groove->processBlock(engineContext);
        transport->advancePosition(engineContext);
        transport->fillBlockTiming(context_, engineContext, totalProcessingDelay_);
        // The flag is cleared as it is read, so a single slice carries the resync or stop mark.
        if (std::exchange(leftPlayingTransport_, false)) {
            if (context_.isPlaying)
                context_.resyncRequested = true;
            else
                context_.stopped = true;
        }
    } else {
        context_.copyFrom(engineContext);
        // Set after the copy, which would otherwise overwrite it with the engine's own delay.
        context_.processingDelay = totalProcessingDelay_;
    }
    // The copies for the higher rates are derived from context_, so every change to it above has
    // to come first. A mark set later would be missing from them.
    context_.makeRateContexts(rateContexts_, engine::BlockContext::maxRateShift);

    engine::IoDevice* device = engine_ ? engine_->device() : nullptr;
    // The device is handed a pointer to the member, which is refilled in place each slice, and not
    // a temporary.
    if (device)
        device->setBlockContext(&context_);
    if (metronome_)
        metronome_->processFunction()(context_);

    // Without an engine the slice counts as live: the note sources are still read, but there is no
    // device to read audio from.
    const bool offline = engine_ && engine_->state() == engine::Engine::renderingOffline;
    if (!offline) {
        if (device) {
            for (ComponentNode* source : lists_[documentRelation::hardwareAudioSources])
                static_cast<HardwareAudioSourceNode*>(source)->readInput(*device, context_);
        }
        readNoteSources();
    }

    // Goes ahead of the children, so tracks that use this parameter get the value of this slice
    // and not of the last.
    soloAsCue_->processFunction()(context_);
    // Checked before the children run, so that a group that wakes can take part in this same
    // slice.
    if (TrackGroupNode* group = mainTrackGroup())
        group->wakeIfDue(context_);
    processChildren(context_);

    // Follows the children, because it sends out the events of the slice they have just processed.
    for (ComponentNode* destination : lists_[documentRelation::hardwareNoteDestinations])
        static_cast<HardwareNoteDestinationNode*>(destination)->sendEvents(context_);
    writeOutputs(offline, device);
    if (TrackGroupNode* group = mainTrackGroup())
        group->postProcess(context_);
    // Emptied only now, after the omni merge and the tracks have had the chance to read the notes.
    // Clearing earlier would lose them for this slice.
    if (computerKeyboard_)
        computerKeyboard_->notes().clear();
    // Uses the pointer loaded at the start, so the transport that advanced is also the one that
    // finishes.
    if (transport)
        transport->finishBlock(context_);
    // The second time stamp is taken here, so the measured load covers all steps above but not
    // this bookkeeping.
    updateDspLoad(engineContext, t0, now(), offline);
}

void KavelDocumentNode::useServices(engine::EngineServices& services)
{
    setMeterMemory(&services.meterMemory());
}

// Passes the memory to the current transport only; one that arrives later receives meter_ from
// connectTransport or onTransport. Null turns off the load ring and the status record.
void KavelDocumentNode::setMeterMemory(const engine::MeterMemory* memory) noexcept
{
    meter_ = memory;
    if (TransportNode* transport = this->transport())
        transport->setMeterMemory(memory);
}

// Processes each source first and merges afterwards, so the omni source gets the buffers of this
// slice. Without an omni source the others are still processed.
void KavelDocumentNode::readNoteSources()
{
    if (onscreenKeyboard_)
        onscreenKeyboard_->processBlock(context_);
    if (computerKeyboard_)
        computerKeyboard_->processBlock(context_);
    for (ComponentNode* source : lists_[documentRelation::controlScriptNoteSources])
        static_cast<NoteSourceNode*>(source)->processBlock(context_);
    if (!omni_)
        return;
    std::size_t count = 0;
    // Collects into a fixed array so that the audio thread need not allocate. The keyboards are
    // added first and so keep their place when it overflows: with both of them and 1023 script
    // sources, 1025 buffers meet 1024 slots, the last script source is left out and the counter
    // rises by one per slice.
    auto add = [&](NoteSourceNode* source) {
        if (count < noteBuffers_.size())
            noteBuffers_[count++] = source->noteBuffer();
        else
            ++droppedNoteBuffers_;
    };
    if (computerKeyboard_)
        add(computerKeyboard_.get());
    if (onscreenKeyboard_)
        add(onscreenKeyboard_.get());
    for (ComponentNode* source : lists_[documentRelation::controlScriptNoteSources])
        add(static_cast<NoteSourceNode*>(source));
    // Only the first count entries belong to this slice; those behind them may be left over from
    // earlier ones.
    omni_->merge({noteBuffers_.data(), count});
}

// The mixes run in any case, even offline or without a device; only the writing to the device
// depends on those. Preview and cue must be mixed before writeToDevice, which reads their buffers.
void KavelDocumentNode::writeOutputs(bool offline, engine::IoDevice* device)
{
    if (router_)
        router_->processBlock(context_);
    for (ComponentNode* destination : lists_[documentRelation::hardwareAudioDestinations])
        static_cast<AudioDestinationNode*>(destination)->mixDown(context_);
    if (preview_)
        preview_->mixDown(context_);
    if (cue_)
        cue_->mixDown(context_);
    if (!device)
        return;
    // The flag can be set while a device object exists. That object then gets the router's output
    // on channels 0 and 1, offline too, in place of the hardware destinations.
    if (!withoutDevice_) {
        if (offline)
            return;
        for (ComponentNode* destination : lists_[documentRelation::hardwareAudioDestinations])
            writeToDevice(*static_cast<AudioDestinationNode*>(destination), *device);
    } else if (router_) {
        static constexpr std::int32_t stereo[2] = {0, 1};
        device->writeOutputs(router_->outputBuffer(), stereo, 2, context_.frames, context_.offset);
    }
}

void KavelDocumentNode::writeToDevice(AudioDestinationNode& destination, engine::IoDevice& device)
{
    if (!destination.isInUse())
        return;
    namespace ops = engine::AudiobufferOperations;
    const bool monitored = destination.usedForCueAndPreview();
    const engine::AudioBuffer* buffer = destination.outputBuffer();
    // The cue mix replaces the destination's own buffer, whereas the preview is added on top of
    // whichever buffer was chosen.
    if (monitored && cue_ && cue_->hasOutput())
        buffer = cue_->outputBuffer();
    // Taken from the chosen buffer, because the cue mix may have another channel count than the
    // destination.
    const std::int32_t n = buffer->channels;
    const std::int32_t frames = context_.frames;

    // The sum with the preview lives on the stack for the slice. Wider layouts than stereo get the
    // buffer without the preview.
    alignas(32) std::byte scratch[engine::AudioBuffer::byteSize(longestSliceFrames, 2)];
    // These limits keep the sum inside the stack buffer and the reads inside the source. A slice
    // of 2048 frames fails the test and goes out without the preview.
    if (monitored && preview_ && preview_->hasOutput() && n <= 2 && frames <= longestSliceFrames &&
        frames <= buffer->frames) {
        const engine::AudioBuffer* preview = preview_->outputBuffer();
        const auto count = std::uint32_t(frames);
        engine::AudioBuffer* sum = nullptr;
        // Covers equal layouts, a stereo preview on a mono output and a mono preview on a stereo
        // one. Any other preview layout leaves sum null, and the buffer goes out as it was.
        if (preview->channels == n) {
            sum = engine::AudioBuffer::placeAt(scratch, frames, n);
            ops::add(sum, buffer, preview, count);
        } else if (n == 1 && preview->channels == 2) {
            // The scratch memory starts uninitialised, so the converted preview has to fill it
            // before the buffer is added in place.
            sum = engine::AudioBuffer::placeAt(scratch, frames, 1);
            ops::stereoToMono(sum, preview, count);
            ops::addInPlace(sum, buffer, count);
        } else if (n == 2 && preview->channels == 1) {
            sum = engine::AudioBuffer::placeAt(scratch, frames, 2);
            ops::monoToStereo(sum, preview, count);
            ops::addInPlace(sum, buffer, count);
        }
        if (sum)
            buffer = sum;
    }
    const auto routing = destination.channelRouting();
    // The smaller count wins: two channels with one routing entry write one channel, and two
    // channels with four entries write two.
    const auto channels = std::int32_t(std::min<std::size_t>(std::size_t(n), routing.size()));
    device.writeOutputs(buffer, routing.data(), channels, frames, context_.offset);
}

void KavelDocumentNode::updateDspLoad(const engine::BlockContext& engineContext, std::uint64_t t0,
                                      std::uint64_t t1, bool offline)
{
    // The time stamps are unsigned, so a clock that stepped back would give a huge difference; it
    // counts as 0 instead.
    const std::int64_t elapsed = t1 > t0 ? std::int64_t(t1 - t0) : 0;
    if (loadBuffer_ && loadBuffer_->offset() >= 0 && loadBuffer_->mode() == 1)
        writeLoadRing(elapsed);

    // The time the slice lasts when played. For example, 480 frames at 48000 Hz last 10000
    // microseconds, so 2500 microseconds of work are a load of 0.25. A missing sample rate gives a
    // load of 0.
    const double sliceMicros =
        context_.sampleRate > 0 ? context_.frames * 1000000.0 / context_.sampleRate : 0.0;
    const auto slot = std::size_t(historyIndex_);
    loadHistory_[slot] = sliceMicros > 0 ? float(double(elapsed) / sliceMicros) : 0.0f;
    // Measured from start to start. The first slice has no predecessor and stores 0, which the
    // search below does not take as the smallest.
    intervalHistory_[slot] = previousStart_ != 0 ? std::int64_t(t0 - previousStart_) : 0;
    previousStart_ = t0;
    historyIndex_ = (historyIndex_ + 1) % historyLength;

    std::int64_t smallest = noSmallestInterval;
    std::int64_t largest = 0;
    for (const std::int64_t interval : intervalHistory_) {
        if (interval != 0 && interval < smallest)
            smallest = interval;
        largest = std::max(largest, interval);
    }
    float sum = 0;
    for (const float load : loadHistory_)
        sum += load;
    // How much longer the longest interval is than the shortest, capped at 1. With 10000 and 12500
    // microseconds it is 0.25; with 10000 and 30000 it would be 2 and becomes 1. Equal intervals
    // give 0.
    jitter_ =
        smallest < largest && smallest != 0 ? std::min(float(largest) / float(smallest) - 1.0f, 1.0f) : 0.0f;
    // Divides by the full length even while the history is still filling: a first slice with a
    // load of 0.8 is reported as 0.05.
    const float load = sum / float(historyLength);
    if (engine_)
        engine_->setDspLoad(load);

    // The record is written before the countdown drops, so a countdown of 3 shows the overload in
    // three records. Offline rendering neither writes nor counts down.
    if (engineContext.meterUpdate && !offline) {
        if (statusRecord_ && statusRecord_->hasOffset())
            writeStatusRecord(load);
        const std::int32_t countdown = overloadCountdown_.load(std::memory_order_relaxed);
        if (countdown > 0)
            overloadCountdown_.store(countdown - 1, std::memory_order_relaxed);
    }
}

void KavelDocumentNode::writeLoadRing(std::int64_t micros)
{
    const std::int32_t capacity = loadBuffer_->capacity();
    if (capacity < 1 || !meter_)
        return;
    const std::int64_t offset = loadBuffer_->offset();
    // The ring starts with a 32-bit index, followed from byte 4 by the 16-bit values.
    auto* index = meter_->cells<std::int32_t>(offset, 1);
    auto* values = meter_->cells<std::int16_t>(offset + 4, capacity);
    if (!index || !values)
        return;
    // The capacity is read anew on each call, so an index kept from a larger ring has to be
    // brought back into range before it is used.
    if (loadRingIndex_ >= capacity)
        loadRingIndex_ = 0;
    // Capped to fit 16 bits: 40000 microseconds are stored as 32767. The index written after it
    // names the slot just filled, not the next one.
    values[loadRingIndex_] = std::int16_t(std::min<std::int64_t>(micros, maxLoadRingValue));
    *index = loadRingIndex_;
    loadRingIndex_ = (loadRingIndex_ + 1) % capacity;
}

void KavelDocumentNode::writeStatusRecord(float load)
{
    if (!meter_)
        return;
    // Words: 0 load, 1 overload, 2 jitter, 3-4 streaming read (bytes per statistics period / 5),
    // 5-6 stream memory in bytes, 7 read underrun, 8 recording buffer use (blocks in use / 1024),
    // 9 write underrun. Without a media manager or a chunk pool their words are 0. The media
    // figures are plain counters of other threads: a stale value is fine.
    std::byte record[statusRecordBytes] = {};
    const std::int32_t overload = overloadCountdown_.load(std::memory_order_relaxed) > 0 ? 1 : 0;
    // Copied bytewise because the record has no padding: the 64-bit words start at bytes 12 and
    // 20, which are not multiples of 8.
    std::memcpy(record + 0, &load, 4);
    std::memcpy(record + 4, &overload, 4);
    std::memcpy(record + 8, &jitter_, 4);
    if (const engine::MediaStatistics* media = mediaStatistics_) {
        const std::int64_t loadRate = std::int64_t(media->loadRate.load(std::memory_order_relaxed));
        const std::int64_t cached = std::int64_t(media->cachedSampleBytes.load(std::memory_order_relaxed));
        const std::int32_t readUnderrun =
            media->readUnderrunCounter.load(std::memory_order_relaxed) > 0 ? 1 : 0;
        const std::int32_t writeUnderrun =
            media->writeUnderrunCounter.load(std::memory_order_relaxed) > 0 ? 1 : 0;
        std::memcpy(record + 12, &loadRate, 8);
        std::memcpy(record + 20, &cached, 8);
        std::memcpy(record + 28, &readUnderrun, 4);
        std::memcpy(record + 36, &writeUnderrun, 4);
    }
    if (recordingChunks_) {
        const float use = float(recordingChunks_->used()) / float(engine::RecordingChunkPool::capacity);
        std::memcpy(record + 32, &use, 4);
    }
    // The record is assembled locally and handed over in one write. Its last word starts at byte
    // 36 and ends at 40, so a further word needs a larger statusRecordBytes.
    meter_->write(statusRecord_->offset(), record, statusRecordBytes);
}

} // namespace kvl::mirror
