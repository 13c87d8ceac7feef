/*
 * Runs a hosted plug-in as a node of the device graph, slice by slice. Each full slice claims the
 * shared block from the host, runs the parameters, fills the audio inputs, MIDI events and time
 * record, calls the plug-in, then turns its outputs into the device's audio and notes. A missing,
 * dead or late host gives a silent slice instead. Messages swap the instance or its parts between
 * slices, and long silence disables the node until an input, a child or a new instance wakes it.
 * The audio context is the state nearly every step shares, so code that clears it must also clear
 * the converter's pointer to it.
 */
#include "engine/mirror/plugins/PluginDeviceContentsNode.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/runtime/SliceScope.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/PreparedSwap.h"
#include "engine/mirror/chains/PluginMultioutDeviceChainContainerNode.h"
#include "engine/mirror/plugins/PluginDeviceMessages.h"
#include "engine/mirror/routing/NoteDestinationNode.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace kvl::mirror {

namespace {

// A call into an instance that runs inside this process executes the plug-in's own code on the
// slice thread: what it allocates or locks there is the plug-in's, not ours, so a program that
// watches its slice threads (the test builds' allocation trap) lets it be for that call.
class ForeignCall
{
public:
    explicit ForeignCall(bool inProcess) noexcept
    {
        if (inProcess)
            suspension_.emplace();
    }

private:
    // Empty for a plug-in outside this process, so nothing is suspended then. Otherwise the
    // suspension lasts as long as the ForeignCall object, which is why callers open a small block
    // around the one call it should cover.
    std::optional<engine::SliceScope::Suspension> suspension_;
};

} // namespace

namespace message = plugin_device_messages;
namespace ops = engine::AudiobufferOperations;
using plugin_output::makeSilent;
using pluginhost::PluginAudioContext;

namespace {

// The type of the value decides how many bytes are written, so callers cast to the exact width the
// record needs: a std::uint16_t at offset 84 fills bytes 84 and 85 and leaves 86 for the next
// field. memcpy spares the byte buffer any alignment demand.
template <typename T> void put(std::uint8_t* record, std::size_t offset, T value) noexcept
{
    std::memcpy(record + offset, &value, sizeof value);
}

} // namespace

PluginDeviceContentsNode::PluginDeviceContentsNode(core::EngineObject* object,
                                                   engine::ProcessingFormat format, const Settings& settings,
                                                   EngineCommandQueue* queue, ModelActionTarget* actionTarget)
    : ModuleNode(object), format_(format), alignmentDelay_(std::max(settings.alignmentDelay, 0)),
      deviceType_(settings.deviceType), autoSuspendMode_(settings.autoSuspend),
      supportsMpe_(settings.supportsMpe), forceMpe_(settings.forceMpe), queue_(queue),
      actionTarget_(actionTarget)
{
    // Both lists get their storage up front, so that inserts on the slice thread find room;
    // prepareRoom supplies larger storage when a batch plans more parameters.
    parameters_.reserve(parameterRoom);
    parameterList_.reserve(parameterRoom);
    converter_.updateMpeMode(supportsMpe_, forceMpe_);
}

// The node owns its parts through plain pointers. removeChild and clearChildren only unlink
// parameters, so what is still listed here at the end is deleted here, and a node already removed
// is not.
PluginDeviceContentsNode::~PluginDeviceContentsNode()
{
    for (ComponentNode* parameter : parameters_)
        delete parameter;
    delete noteDestination_;
    delete outputEffects_;
    delete outputChains_;
    delete sidechain_;
}

// Replaces the parts directly. A part is deleted only if the pointer differs, so passing the
// current one again is harmless and merely attaches it anew. The note destination comes last,
// through attachNoteDestination, because the converter keeps a plain pointer that must move on
// from a deleted node; null clears it.
void PluginDeviceContentsNode::syncParts(ComponentNode* sidechain, ComponentNode* outputEffects,
                                         EngineDeviceMidiNoteDestinationNode* noteDestination)
{
    if (sidechain_ != sidechain)
        delete std::exchange(sidechain_, sidechain);
    if (sidechain_)
        sidechain_->attach(this);
    if (outputEffects_ != outputEffects)
        delete std::exchange(outputEffects_, outputEffects);
    wireOutputEffects();
    if (noteDestination_ != noteDestination)
        delete std::exchange(noteDestination_, noteDestination);
    attachNoteDestination(noteDestination_);
}

void PluginDeviceContentsNode::syncOutputChains(PluginMultioutDeviceChainContainerNode* outputChains)
{
    if (outputChains_ != outputChains)
        delete std::exchange(outputChains_, outputChains);
    if (outputChains_)
        outputChains_->attach(this);
}

// Puts the new references in place directly, where onInstance hands the old ones back in its
// message. The converter holds only a plain pointer, so it is told of every change of context, and
// the parameter flags live in the context, so a new one needs them written again.
void PluginDeviceContentsNode::syncInstance(base::core::SmartPtr<pluginhost::PluginHostProxy> proxy,
                                            base::core::SmartPtr<pluginhost::PluginAudioContext> context,
                                            bool sendsMidi)
{
    proxy_ = std::move(proxy);
    audioContext_ = std::move(context);
    sendsMidi_ = sendsMidi;
    disconnected_ = false;
    converter_.setAudioContext(audioContext_.get());
    refreshParameterFlags();
}

// The effects read this node's own two outputs, audio on inport 0 and notes on inport 1. That is
// why runSlice calls them only after writeOutput and writeNotes have filled both.
void PluginDeviceContentsNode::wireOutputEffects()
{
    if (!outputEffects_)
        return;
    outputEffects_->connectInport(0, &audioOutput_);
    outputEffects_->connectInport(1, &noteOutput_);
    outputEffects_->attach(this);
}

void PluginDeviceContentsNode::attachNoteDestination(
    EngineDeviceMidiNoteDestinationNode* destination) noexcept
{
    noteDestination_ = destination;
    if (noteDestination_)
        noteDestination_->attach(this);
    converter_.setMidiNoteDestination(noteDestination_);
}

// With output effects present, whoever connects to the device reads their outports, not the
// plug-in's raw output. Without them, port 0 is audio, port 1 is notes and any other port gives
// null.
const engine::Outport* PluginDeviceContentsNode::getOutport(std::int32_t port)
{
    if (outputEffects_)
        return outputEffects_->getOutport(port);
    if (port == 0)
        return &audioOutput_;
    if (port == 1)
        return &noteOutput_;
    return nullptr;
}

void PluginDeviceContentsNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port == 0) {
        if (outport)
            audioInput_.connect(outport);
        else
            audioInput_.disconnect();
    } else if (port == 1) {
        // Notes do not pass through a port of this node: the converter reads the source itself.
        // The flag beside it lets runSlice skip the conversion when there is no source and nothing
        // is held back.
        converter_.setNoteSource(outport);
        noteSourceConnected_ = outport != nullptr;
    }
}

void PluginDeviceContentsNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::plugin_device_contents::dispatchMessage(*this, messageId, arguments);
}

// Swapping rather than assigning keeps the last references from being released on the slice
// thread. An object of another type is ignored.
void PluginDeviceContentsNode::onInstance(engine::OwnedObject* object)
{
    auto* handover = dynamic_cast<message::InstanceHandover*>(object);
    if (!handover)
        return;
    // The references held before leave with the message, to be released on the model thread.
    std::swap(proxy_, handover->proxy);
    std::swap(audioContext_, handover->audioContext);
    // After dropInstance the old context sits in retiredContext_ and audioContext_ is null, so the
    // swap above leaves the message's slot empty and the retired context can travel in it. If the
    // slot is taken, the retired one waits for a later message.
    if (retiredContext_ && !handover->audioContext)
        std::swap(retiredContext_, handover->audioContext);
    sendsMidi_ = handover->sendsMidi;
    converter_.setAudioContext(audioContext_.get());
    disconnected_ = false;
    notFiniteReported_ = false; // a new instance is reported on its own
    // A node that lost its instance suspends itself in process, so without this wake-up the new
    // instance would never be run.
    if (isSuspended())
        resume();
    refreshParameterFlags();
}

void PluginDeviceContentsNode::onHostDeath(engine::OwnedObject* object)
{
    auto* death = dynamic_cast<message::HostDeath*>(object);
    // The death must name the proxy in use. A late message about an earlier host would otherwise
    // silence the instance that has already replaced it.
    if (!death || !proxy_ || death->proxy.get() != proxy_.get())
        return;
    std::swap(proxy_, death->proxy);
    std::swap(audioContext_, death->audioContext);
    if (retiredContext_ && !death->audioContext)
        std::swap(retiredContext_, death->audioContext);
    converter_.setAudioContext(nullptr);
    // From here process gives silence and suspends the node, until onInstance or syncInstance
    // clears the flag.
    disconnected_ = true;
    processingStarted_ = false;
}

void PluginDeviceContentsNode::onAlignmentDelay(std::int32_t frames)
{
    alignmentDelay_ = std::max(frames, 0);
}

// A node of another type, or null, ends up as no destination, because the cast then yields null.
// Only the pointers change here; syncParts is the place where a replaced node is deleted.
void PluginDeviceContentsNode::onNoteDestination(EngineObjectNode* destination)
{
    attachNoteDestination(dynamic_cast<EngineDeviceMidiNoteDestinationNode*>(destination));
}

void PluginDeviceContentsNode::onMpeSupport(bool on)
{
    supportsMpe_ = on;
    converter_.updateMpeMode(supportsMpe_, forceMpe_);
}

void PluginDeviceContentsNode::onMpeForced(bool on)
{
    forceMpe_ = on;
    converter_.updateMpeMode(supportsMpe_, forceMpe_);
}

void PluginDeviceContentsNode::onSuspendMode(std::int32_t mode)
{
    autoSuspendMode_ = mode;
    if (autoSuspendMode_ == suspendOff && isSuspended())
        resume();
}

// Called when a child's process function may have changed. The list is only marked here and
// rebuilt in the next slice that gets the block, so several changes cost one rebuild. A child that
// now has work to do also wakes a suspended node, since its function runs only from runSlice.
void PluginDeviceContentsNode::refreshProcessFunction(engine::Processable* child)
{
    rebuildParameterList_ = true;
    if (child && !child->isDisabled() && !child->getProcessFunction().isNone() && isSuspended())
        resume();
}

engine::ProcessFunction PluginDeviceContentsNode::getProcessFunction()
{
    return engine::ProcessFunction::of<&PluginDeviceContentsNode::process>(this);
}

void PluginDeviceContentsNode::prepare()
{
    for (ComponentNode* parameter : parameters_)
        parameter->prepare();
    if (sidechain_)
        sidechain_->prepare();
    if (outputChains_)
        outputChains_->prepare();
    if (outputEffects_)
        outputEffects_->prepare();
}

void PluginDeviceContentsNode::deactivate()
{
    ComponentNode::deactivate();
    stopPlugin();
}

void PluginDeviceContentsNode::resetState()
{
    stopPlugin();
    if (outputChains_)
        outputChains_->resetState();
    if (outputEffects_)
        outputEffects_->resetState();
}

// Asks the plug-in to stop only if it was started, so deactivate followed by resetState stops it
// once. The flag falls before the call, and a connection that breaks during it is handled as a
// lost instance instead of reaching the caller.
void PluginDeviceContentsNode::stopPlugin()
{
    if (audioContext_ && !disconnected_ && processingStarted_) {
        processingStarted_ = false;
        try {
            const ForeignCall call(audioContext_->runsInThisProcess());
            audioContext_->stopProcessing();
        } catch (const base::core::IOException&) {
            dropInstance();
        }
    }
}

// Larger storage for both parameter lists: the swap moves the entries over (within the new
// capacity, so nothing is allocated) and the old storage goes back with the batch.
class PluginDeviceContentsNode::ParameterRoom final : public PreparedSwap
{
public:
    ParameterRoom(PluginDeviceContentsNode* node, std::size_t capacity) : node_(node)
    {
        parameters_.reserve(capacity);
        list_.reserve(capacity);
    }
    // The vectors reserved in the constructor receive copies of the current entries and then trade
    // places with the node's. Afterwards this object holds the smaller old storage, which is freed
    // with it, and the node's entries and their order are unchanged.
    void swapIn() noexcept override
    {
        parameters_.assign(node_->parameters_.begin(), node_->parameters_.end());
        node_->parameters_.swap(parameters_);
        list_.assign(node_->parameterList_.begin(), node_->parameterList_.end());
        node_->parameterList_.swap(list_);
    }

private:
    PluginDeviceContentsNode* node_;
    std::vector<ComponentNode*> parameters_;
    std::vector<engine::ProcessFunction> list_;
};

void PluginDeviceContentsNode::planChildInserted(std::int32_t relation, EngineObjectNode* child,
                                                 std::int64_t index)
{
    ModuleNode::planChildInserted(relation, child, index);
    if (relation != core::line::plugin_device_contents::relation::parameters ||
        !dynamic_cast<ComponentNode*>(child))
        return;
    // The peak is tracked, not just the final count: a batch that inserts ten parameters and then
    // removes ten ends where it began, but needs room for all ten in between.
    plannedParameterPeak_ = std::max(plannedParameterPeak_, ++plannedParameters_);
}

void PluginDeviceContentsNode::planChildRemoved(std::int32_t relation, EngineObjectNode* child,
                                                std::int64_t index)
{
    ModuleNode::planChildRemoved(relation, child, index);
    if (relation == core::line::plugin_device_contents::relation::parameters && plannedParameters_ > 0)
        --plannedParameters_;
}

void PluginDeviceContentsNode::planRelationCleared(std::int32_t relation)
{
    ModuleNode::planRelationCleared(relation);
    if (relation == core::line::plugin_device_contents::relation::parameters)
        plannedParameters_ = 0;
}

// Grows at least twofold, so a long run of inserts seldom needs new storage: with room for 64, a
// peak of 65 gives 128 and a peak of 200 gives 200. The peak then restarts from the current
// planned count, ready for the next batch.
void PluginDeviceContentsNode::prepareRoom(EngineCommandBatch& batch)
{
    ModuleNode::prepareRoom(batch);
    if (plannedParameterPeak_ > parameterRoom_) {
        parameterRoom_ = std::max(plannedParameterPeak_, 2 * parameterRoom_);
        batch.swapBefore(std::make_unique<ParameterRoom>(this, parameterRoom_));
    }
    plannedParameterPeak_ = plannedParameters_;
}

void PluginDeviceContentsNode::insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    auto* node = dynamic_cast<ComponentNode*>(child);
    if (relation != core::line::plugin_device_contents::relation::parameters || !node)
        return;
    // An index outside the list is clamped, so a negative one inserts at the front and one too
    // large appends.
    const auto at = std::size_t(std::clamp<std::int64_t>(index, 0, std::int64_t(parameters_.size())));
    // Only a node that is not reachable yet (its children made directly on the model thread) gets
    // here without room: a prepared room comes ahead of every posted insert.
    parameters_.insert(parameters_.begin() + std::ptrdiff_t(at), node);
    if (parameterList_.capacity() < parameters_.capacity())
        parameterList_.reserve(parameters_.capacity());
    // The indexes of the nodes behind it moved on.
    for (std::size_t i = at; i < parameters_.size(); ++i) {
        // Parameters know their own index, and the context's flags are addressed by it. Inserting
        // at 2 into a list of five moves the old 2, 3 and 4 to 3, 4 and 5, so everything from 2 on
        // is told its place and has its flag written.
        if (auto* parameter = dynamic_cast<PluginParameterNode*>(parameters_[i])) {
            parameter->joinContents(this, std::int32_t(i));
            writeParameterFlag(std::int32_t(i), parameter->isObserved());
        }
    }
    rebuildParameterList_ = true;
}

void PluginDeviceContentsNode::removeChild(std::int32_t relation, EngineObjectNode*, std::int64_t index)
{
    if (relation != core::line::plugin_device_contents::relation::parameters || index < 0 ||
        index >= std::int64_t(parameters_.size()))
        return;
    // The leaving parameter is detached before the erase, while its index is still valid; the ones
    // behind it then move down by one and are told so. Index -1 with null contents means it
    // belongs to no list.
    if (auto* parameter = dynamic_cast<PluginParameterNode*>(parameters_[std::size_t(index)]))
        parameter->joinContents(nullptr, -1);
    parameters_.erase(parameters_.begin() + std::ptrdiff_t(index));
    for (std::size_t i = std::size_t(index); i < parameters_.size(); ++i) {
        if (auto* parameter = dynamic_cast<PluginParameterNode*>(parameters_[i]))
            parameter->joinContents(this, std::int32_t(i));
    }
    rebuildParameterList_ = true;
}

void PluginDeviceContentsNode::clearChildren(std::int32_t relation)
{
    if (relation != core::line::plugin_device_contents::relation::parameters)
        return;
    for (ComponentNode* node : parameters_) {
        if (auto* parameter = dynamic_cast<PluginParameterNode*>(node))
            parameter->joinContents(nullptr, -1);
    }
    parameters_.clear();
    rebuildParameterList_ = true;
}

// Port 0 is audio and port 1 is notes. Only a change has an effect, and one active input is enough
// to wake the node; going inactive does not suspend it, since the plug-in may still be sounding
// and autoSuspend decides that by the silence counted.
void PluginDeviceContentsNode::setInputActive(std::int32_t port, bool active) noexcept
{
    if (port != 0 && port != 1)
        return;
    bool& flag = port == 0 ? audioInputActive_ : noteInputActive_;
    if (flag == active)
        return;
    flag = active;
    if (isSuspended() && (audioInputActive_ || noteInputActive_))
        resume();
}

void PluginDeviceContentsNode::suspend() noexcept
{
    if (isDisabled())
        return;
    setDisabled(true);
    // The qualified call goes past this class's own refreshProcessFunction, which deals with
    // changes in the children, to the base handling for a change of this node itself.
    Processable::refreshProcessFunction(nullptr);
}

void PluginDeviceContentsNode::resume() noexcept
{
    setDisabled(false);
    Processable::refreshProcessFunction(nullptr);
}

// Sets or clears both display bits together and leaves the other bits of the byte alone. Without a
// context, or with an index beyond its parameter count, nothing is written; refreshParameterFlags
// makes up for the first case when a context arrives.
void PluginDeviceContentsNode::writeParameterFlag(std::int32_t index, bool observed) noexcept
{
    if (!audioContext_ || index < 0 || index >= audioContext_->parameterCount())
        return;
    constexpr std::uint8_t both = PluginAudioContext::displayWanted | PluginAudioContext::displayPending;
    std::uint8_t& flag = audioContext_->parameterFlags()[index];
    flag = observed ? std::uint8_t(flag | both) : std::uint8_t(flag & ~both);
}

void PluginDeviceContentsNode::refreshParameterFlags() noexcept
{
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        if (auto* parameter = dynamic_cast<PluginParameterNode*>(parameters_[i]))
            writeParameterFlag(std::int32_t(i), parameter->isObserved());
    }
}

// Both outputs are cleared because the buffers outlive the slice: a reader would otherwise get the
// previous slice's audio and notes again.
void PluginDeviceContentsNode::silenceSlice() noexcept
{
    makeSilent(audioOutput_.buffer());
    noteOutput_.writableBuffer().clear();
}

void PluginDeviceContentsNode::silenceAndSuspend() noexcept
{
    silenceSlice();
    suspend();
}

void PluginDeviceContentsNode::dropInstance() noexcept
{
    // The contents hold the context too, so this is not its last reference; it still leaves the
    // audio thread only with the next instance message.
    if (!retiredContext_)
        retiredContext_ = std::move(audioContext_);
    audioContext_ = nullptr;
    converter_.setAudioContext(nullptr);
    processingStarted_ = false;
    disconnected_ = true;
}

// The one place where a broken connection during a slice is caught. Whatever runSlice had done by
// then, the instance is dropped and both outputs are silenced, so no half-written slice goes on.
void PluginDeviceContentsNode::process(const engine::BlockContext& context)
{
    if (!audioContext_ || disconnected_) {
        silenceAndSuspend();
        return;
    }
    try {
        runSlice(context);
    } catch (const base::core::IOException&) {
        dropInstance();
        silenceAndSuspend();
    }
}

void PluginDeviceContentsNode::runSlice(const engine::BlockContext& context)
{
    PluginAudioContext& plugin = *audioContext_;
    if (activityRequest_ != processingStarted_) {
        processingStarted_ = activityRequest_;
        if (processingStarted_) {
            const ForeignCall call(plugin.runsInThisProcess());
            plugin.startProcessing();
            silenceCounter_ = 0;
        }
    }
    // Without a queue the slice counts as realtime; only an offline render turns the flag off.
    const bool realtime = !(queue_ && queue_->isOfflineRender());
    std::int32_t claim;
    {
        const ForeignCall call(plugin.runsInThisProcess());
        // The claim has to succeed before anything is written to the shared block, so the
        // parameters, inputs, events and time record all come after it.
        claim = plugin.claimBlock(realtime);
    }
    if (claim == PluginAudioContext::hostGone) {
        dropInstance();
        silenceAndSuspend();
        return;
    }
    if (claim == PluginAudioContext::noWorkerPipe)
        reportNoWorkerPipe();
    if (claim == PluginAudioContext::hostLate || claim == PluginAudioContext::noWorkerPipe) {
        // The host is still at an earlier slice and may be reading the block (or this thread has
        // no pipe to it): nothing is written into it, and the slice's notes wait for the next
        // slice it can take. The parameters keep their changes until they run again.
        if (noteSourceConnected_)
            converter_.holdBack(context);
        silenceSlice();
        return;
    }
    plugin.clearCounts();

    // Disabled parameters and those without a process function are left out, so the slice loop
    // calls only those with work. The capacity check keeps push_back from allocating on the slice
    // thread.
    if (rebuildParameterList_) {
        rebuildParameterList_ = false;
        parameterList_.clear();
        for (ComponentNode* parameter : parameters_) {
            if (!parameter->isDisabled() && !parameter->processFunction().isNone() &&
                parameterList_.size() < parameterList_.capacity())
                parameterList_.push_back(parameter->processFunction());
        }
    }
    for (const engine::ProcessFunction& function : parameterList_)
        function(context);

    fillInputs(context);
    // If the conversion below is skipped, the plug-in must still see an event count of zero.
    std::memset(plugin.eventInCount(), 0, 4);
    // Messages held back from a slice the host could not take are still delivered after the note
    // source has been disconnected.
    if (noteSourceConnected_ || converter_.heldMessages() > 0)
        converter_.convert(context);
    writeTime(context);

    // An active input restarts the silence count before the plug-in runs, so only silence after
    // the input has ended counts towards suspension.
    if (audioInputActive_ || noteInputActive_)
        silenceCounter_ = 0;
    const std::int32_t frames = std::min(context.frames, plugin.frameCapacity());
    std::int32_t result;
    {
        const ForeignCall call(plugin.runsInThisProcess());
        result = plugin.process(frames, audioInputActive_ || noteInputActive_, realtime);
    }
    if (result == PluginAudioContext::hostGone) {
        // The host died in the call; its death reaches the model from the host's reply side.
        dropInstance();
        silenceAndSuspend();
        return;
    }
    if (result == PluginAudioContext::hostLate || result == PluginAudioContext::noWorkerPipe) {
        // The host has not answered within the slice: the slice is silent, the device stays
        // active, and a later slice collects the result and goes on (the proxy kills a host that
        // stays silent for the round-trip limit, which then reads as hostGone).
        silenceSlice();
        return;
    }
    if (result == 1)
        silenceCounter_ = 0;

    writeOutput(context);
    writeNotes(context);
    if (outputEffects_ && !outputEffects_->processFunction().isNone())
        outputEffects_->processFunction()(context);
    autoSuspend(context);
}

void PluginDeviceContentsNode::reportNoWorkerPipe() noexcept
{
    // The flag takes the result of the post, so a failed post is tried again in a later slice and
    // a successful one is not repeated.
    if (!noWorkerPipeReported_ && queue_ && actionTarget_)
        noWorkerPipeReported_ = core::line::plugin_device_contents::postNoWorkerPipe(*queue_, actionTarget_);
}

// Channels lie one after another, channel c starting at c times the stride. The first pair takes
// the main input and, with four or more inputs, channels 2 and 3 take the sidechain, whose chain
// is run here first. A source that is absent or not stereo is written as zeros, so old samples do
// not stay in the block.
void PluginDeviceContentsNode::fillInputs(const engine::BlockContext& context) noexcept
{
    PluginAudioContext& plugin = *audioContext_;
    const std::int32_t frames = std::min(context.frames, plugin.frameCapacity());
    const std::int32_t inputs = plugin.inputCount();
    float* in = plugin.inputs();
    const std::int32_t stride = plugin.channelStride();
    if (inputs >= 4 && sidechain_) {
        if (!sidechain_->processFunction().isNone())
            sidechain_->processFunction()(context);
        const engine::AudioBuffer* side = engine::resolvedAudioBuffer(sidechain_->getOutport(0));
        inputChannels_ = {in + 2 * stride, in + 3 * stride};
        if (side && side->channels == 2) {
            ops::deinterleave(side, inputChannels_.data(), std::uint32_t(frames));
        } else {
            std::fill_n(inputChannels_[0], frames, 0.0f);
            std::fill_n(inputChannels_[1], frames, 0.0f);
        }
    }
    const engine::AudioBuffer* main =
        audioInput_.isConnected() ? engine::resolvedAudioBuffer(audioInput_.source()) : nullptr;
    if (main && main->channels != 2)
        main = nullptr;
    if (inputs >= 2) {
        inputChannels_ = {in, in + stride};
        if (main) {
            ops::deinterleave(main, inputChannels_.data(), std::uint32_t(frames));
        } else {
            std::fill_n(in, frames, 0.0f);
            std::fill_n(in + stride, frames, 0.0f);
        }
    } else if (inputs == 1) {
        if (main) {
            const float* data = main->data();
            // Samples are interleaved in pairs. A constant buffer is read with step 0, so its
            // first pair serves for every frame; otherwise frame i is at 2i and 2i + 1. The mono
            // input is their mean: 0.5 and 1.0 give 0.75.
            const std::int32_t step = main->isConstant() ? 0 : 2;
            for (std::int32_t i = 0; i < frames; ++i)
                in[i] = (data[i * step] + data[i * step + 1]) * 0.5f;
        } else {
            std::fill_n(in, frames, 0.0f);
        }
    }
}

// Records the transport state of this slice in a ring and gives the plug-in the record that
// matches its delayed audio. With slices of 32 frames and an alignment delay of 64, a record
// enters at time 0, is at -32 in the next slice and at -64 in the one after, where it first lies
// below the limit of 32 - 64 = -32 and is copied.
void PluginDeviceContentsNode::writeTime(const engine::BlockContext& context) noexcept
{
    const std::int32_t frames = context.frames;
    TimeEntry& entry = timeRing_[std::size_t(timeWrite_)];
    entry.time = 0;
    std::uint8_t* r = entry.record.data();
    put(r, 0, context.sampleRate);
    put(r, 8, context.tempo);
    put(r, 16, context.beatPosition);
    put(r, 24, context.timeSeconds);
    put(r, 32, double(context.timeNanos));
    put(r, 40, 0.0);
    put(r, 48, context.loopStart);
    put(r, 56, context.loopEnd);
    put(r, 64, alignmentDelay_);
    // Each part is held at zero or above on its own, so a shortfall in one cannot reduce the
    // other. An output latency of 512, slices of 32, a processing delay of 100 and an alignment
    // delay of 40 give 480 + 60 = 540.
    const std::int32_t outputLatency =
        std::max(context.outputLatency - frames, 0) + std::max(context.processingDelay - alignmentDelay_, 0);
    put(r, 68, outputLatency);
    put(r, 72, context.samplePosition);
    // One bit for each state, so playing inside an enabled loop gives 1 + 16 = 17.
    std::uint32_t flags = 0;
    flags |= context.isPlaying ? 1u : 0u;
    flags |= context.jumped ? 2u : 0u;
    flags |= context.started ? 4u : 0u;
    flags |= context.stopped ? 8u : 0u;
    flags |= context.loopEnabled ? 16u : 0u;
    flags |= context.isRecording ? 32u : 0u;
    flags |= context.automationWriteMode != 0 ? 64u : 0u;
    put(r, 80, flags);
    put(r, 84, std::uint16_t(context.numerator));
    put(r, 86, std::uint16_t(context.denominator));
    put(r, 88, std::uint16_t(context.tickRate));
    timeWrite_ = (timeWrite_ + 1) % timeRingSize;
    // A full ring lets its oldest record go rather than overrun the reader.
    if (timeWrite_ == timeRead_)
        timeRead_ = (timeRead_ + 1) % timeRingSize;

    std::uint8_t* target = audioContext_->timeInformation();
    const std::int32_t due = frames - alignmentDelay_;
    // When several records are due at once, as after the delay has been shortened, each overwrites
    // the one before and the latest stays. When none is due, the target is left as it was.
    while (timeRead_ != timeWrite_) {
        const TimeEntry& next = timeRing_[std::size_t(timeRead_)];
        // Floor division: times of earlier slices are negative.
        if ((next.time >> 8) >= due)
            break;
        std::memcpy(target, next.record.data(), next.record.size());
        timeRead_ = (timeRead_ + 1) % timeRingSize;
    }
    // Times count in 1/256 of a frame from the start of the current slice, so the waiting records
    // move back by one slice length.
    for (std::int32_t i = timeRead_; i != timeWrite_; i = (i + 1) % timeRingSize)
        timeRing_[std::size_t(i)].time -= frames * 256;
}

void PluginDeviceContentsNode::writeOutput(const engine::BlockContext& context) noexcept
{
    PluginAudioContext& plugin = *audioContext_;
    const std::int32_t frames = std::min(context.frames, plugin.frameCapacity());
    engine::AudioBuffer* out = audioOutput_.buffer();
    if (outputChains_ && outputChains_->chainCount() > 0 && !outputChains_->processFunction().isNone()) {
        // The output chains take the plug-in's channels and mix into the device's output.
        outputChains_->handOver(&plugin, out);
        outputChains_->processFunction()(context);
        if (outputChains_->tookNotFinite())
            reportNotFiniteOutput();
        if (outputChains_->allSilent()) {
            silenceCounter_ += context.frames;
            makeSilent(out);
        } else {
            silenceCounter_ = 0;
        }
        return;
    }
    const std::int32_t outputs = plugin.outputCount();
    // A plug-in without audio outputs lets the device's stereo input through unchanged, or gives
    // silence if there is none. The silence counter is not advanced on this path.
    if (outputs <= 0) {
        const engine::AudioBuffer* input =
            audioInput_.isConnected() ? engine::resolvedAudioBuffer(audioInput_.source()) : nullptr;
        if (input && input->channels == 2)
            ops::copy(out, input, std::uint32_t(frames));
        else
            makeSilent(out);
        return;
    }
    const float* left = plugin.outputs();
    // A mono plug-in plays on both sides, because the right channel reads the left one's samples.
    const float* right = outputs > 1 ? left + plugin.channelStride() : left;
    bool notFinite = false;
    if (plugin_output::takeOutputPair(out, left, right, frames, &notFinite))
        silenceCounter_ = 0;
    else
        silenceCounter_ += context.frames;
    if (notFinite)
        reportNotFiniteOutput();
}

void PluginDeviceContentsNode::reportNotFiniteOutput() noexcept
{
    if (!notFiniteReported_ && queue_ && actionTarget_)
        notFiniteReported_ = core::line::plugin_device_contents::postNotFiniteOutput(*queue_, actionTarget_);
}

void PluginDeviceContentsNode::writeNotes(const engine::BlockContext& context) noexcept
{
    auto& notes = noteOutput_.writable<engine::NoteEvent>();
    notes.clear();
    const PluginAudioContext& plugin = *audioContext_;
    const std::int32_t used = plugin.eventOutUsed();
    for (std::int32_t i = 0; i < used; ++i) {
        const PluginAudioContext::MidiRecord event = plugin.eventOut(i);
        if (event.kind != 0)
            continue;
        // Packs the message with the status in the lowest byte: 0x90, 60, 64 becomes 0x403C90.
        // Frames are scaled to 1/256 steps as note events expect, so frame 5 becomes 1280.
        const std::uint32_t word =
            std::uint32_t(event.status) | std::uint32_t(event.data1) << 8 | std::uint32_t(event.data2) << 16;
        midiToNotes_.addMidiMessage(notes, std::int32_t(event.frame) * 256, word);
    }
    // Runs even when the plug-in sent no MIDI, once all records of the slice have been added.
    midiToNotes_.render(notes, context, false);
}

// Suspends after more than two seconds of counted silence: at 48000 Hz the limit is 96000 frames,
// first passed by the 3001st silent slice of 32. Parameters with a process function keep the node
// awake, since suspending would stop them too, and in suspendFromPlugin mode so does a plug-in
// that sends MIDI, whose notes the audio silence says nothing about.
void PluginDeviceContentsNode::autoSuspend(const engine::BlockContext& context) noexcept
{
    const auto threshold = std::int64_t(context.sampleRate * 2.0);
    if (autoSuspendMode_ == suspendOff || (autoSuspendMode_ == suspendFromPlugin && sendsMidi_) ||
        silenceCounter_ <= threshold || !parameterList_.empty())
        return;
    if (processingStarted_) {
        processingStarted_ = false;
        const ForeignCall call(audioContext_->runsInThisProcess());
        audioContext_->stopProcessing();
    }
    suspend();
}

} // namespace kvl::mirror
