#include "engine/mirror/chains/DeviceChainNode.h"

#include "base/core/Assertion.h"
#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EventRoomSwap.h"
#include "engine/mirror/chains/ChainRecords.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"

#include <algorithm>

namespace kvl::mirror {

using chain_parts::forward;
using chain_parts::recordOf;
using chain_parts::runIfAny;
using engine::PortKind;

namespace {

// Whether a buffer is the constant zero: nothing is heard from it.
bool isSilentBuffer(const engine::AudioBuffer* buffer) noexcept
{
    if (!buffer)
        return true;
    if (buffer->stride != 0)
        return false;
    for (std::uint32_t i = 0; i < engine::AudioBuffer::constantFloats; ++i)
        if (buffer->data()[i] != 0.0f)
            return false;
    return true;
}

const engine::Outport* endOf(const engine::Outport* port) noexcept
{
    while (port && port->link())
        port = port->link();
    return port;
}

} // namespace

DeviceChainNode::DeviceChainNode(core::EngineObject* object, const DeviceChainSetup& setup)
    : ModuleNode(object), format_(setup.format), devices_(false),
      merge_(2, setup.noteRoomLater ? 1 : engine::NoteMergeProcessor::outputCapacity),
      noteMute_(recordOf<engine::NoteMuteProcessor>({PortKind::note, PortKind::boolParameter},
                                                    {PortKind::note}, setup.format)),
      audioDelay_(recordOf<engine::FixedDelayProcessor>({PortKind::audioStereo}, {PortKind::audioStereo},
                                                        setup.format)),
      noteDelay_(recordOf<engine::NotePdcDelayProcessor>({PortKind::note}, {PortKind::note}, setup.format)),
      inputMeter_(setup.inputMeter), previewNotes_(setup.previewNotes), preFxSource_(setup.preFx),
      queue_(setup.queue), actionTarget_(setup.actionTarget),
      firstInstrument_(setup.positionOfFirstInstrument), observeInputEvents_(setup.observeInputEvents),
      ownsParts_(setup.ownsParts), noteRoomPrepared_(!setup.noteRoomLater)
{
    preFx_.setLink(&engine::silentStereoOutport());
    runningAudio_.setLink(&engine::silentStereoOutport());
    runningNotes_.setLink(merge_.getOutport(0));
    if (preFxSource_)
        preFxSource_->setForwardedOutport(&preFx_);
    if (previewNotes_) {
        previewNotes_->attach(this);
        merge_.connectInport(0, previewNotes_->getOutport(0));
    }
    if (inputMeter_)
        inputMeter_->attach(this);
    for (engine::Processable* part :
         std::initializer_list<engine::Processable*>{&merge_, &noteMute_, &audioDelay_, &noteDelay_})
        part->attach(this);
    rewire();
}

// The device list owns nothing: a device may play in chains that do not own it (a preview, a chain
// still naming a device that moved), and one that lives on keeps no parent pointing here. The chain
// deletes the nodes of the devices it owns, after the node tree being deleted where a collector
// runs (the engine's end, a removed component), so that every device still listed by a chain
// deleted with it is alive as that chain goes.
DeviceChainNode::~DeviceChainNode()
{
    for (ComponentNode* device : devices_)
        if (device->parent() == this)
            device->attach(nullptr);
    for (EngineObjectNode* device : ownedDevices_)
        if (!EngineObjectNode::collectOrphan(device))
            delete device;
    if (ownsParts_) {
        delete inputMeter_;
        delete previewNotes_;
        delete preFxSource_;
    }
}

std::unique_ptr<PreparedSwap> DeviceChainNode::prepareNoteRoom()
{
    return EventRoomSwap::once(noteRoomPrepared_, merge_.outputRoom(), PortKind::note,
                               engine::NoteMergeProcessor::outputCapacity);
}

void DeviceChainNode::ownDevice(EngineObjectNode* device)
{
    if (device && !ownsDevice(device))
        ownedDevices_.push_back(device);
}

void DeviceChainNode::disownDevice(EngineObjectNode* device) noexcept
{
    std::erase(ownedDevices_, device);
}

bool DeviceChainNode::ownsDevice(const EngineObjectNode* device) const noexcept
{
    return std::find(ownedDevices_.begin(), ownedDevices_.end(), device) != ownedDevices_.end();
}

DeviceNode* DeviceChainNode::deviceAt(std::size_t i) const noexcept
{
    return static_cast<DeviceNode*>(devices_[i]);
}

const engine::Outport* DeviceChainNode::getOutport(std::int32_t port)
{
    if (port == 0)
        return &runningAudio_;
    return port == 1 ? noteMute_.getOutport(0) : nullptr;
}

const engine::Outport* DeviceChainNode::audioInputOrSilence() const noexcept
{
    return audioInput_ ? audioInput_ : &engine::silentStereoOutport();
}

void DeviceChainNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    switch (port) {
    case 0:
        audioInput_ = outport;
        break;
    case 1:
        noteInput_ = outport;
        merge_.connectInport(1, outport);
        break;
    case 2:
        select_ = outport;
        // Made once, as the select is first connected (model thread: the owner wires the chain
        // before it is reachable), or before by prepareSelect.
        prepareSelect();
        switch_->connectInport(2, outport);
        switch_->refreshProcessFunction(nullptr);
        break;
    case 3:
        alternativeInput_ = outport;
        break;
    default:
        return;
    }
    rewire();
}

void DeviceChainNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::device_chain::dispatchMessage(*this, messageId, arguments);
}

void DeviceChainNode::onPositionOfFirstInstrument(std::int64_t value)
{
    firstInstrument_ = static_cast<std::int32_t>(value);
    rewire();
}

void DeviceChainNode::rewire()
{
    forward(runningNotes_, merge_.getOutport(0));
    forward(runningAudio_, &engine::silentStereoOutport());
    if (inputMeter_) {
        inputMeter_->connectInport(0, &runningAudio_);
        inputMeter_->connectInport(1, &runningNotes_);
    }
    if (switch_) {
        switch_->connectInport(1, alternativeInput_ ? alternativeInput_ : audioInputOrSilence());
        switch_->connectInport(0, &runningAudio_);
    }
    for (ComponentNode* node : devices_)
        wireDevice(*static_cast<DeviceNode*>(node));
    if (previewNotes_)
        previewNotes_->refreshProcessFunction(nullptr);
    merge_.refreshProcessFunction(nullptr);
    refreshOwn();
}

void DeviceChainNode::wireDevice(DeviceNode& device)
{
    device.connectInport(0, &runningAudio_);
    device.connectInport(1, &runningNotes_);
    if (device.effectiveActive())
        device.refreshProcessFunction(nullptr);
    // A meter reads whatever the running outports lead to when it runs: the device's outputs.
    if (ComponentNode* meter = device.outputMeter()) {
        meter->connectInport(0, &runningAudio_);
        meter->connectInport(1, &runningNotes_);
        meter->refreshProcessFunction(nullptr);
    }
    device.setWiredBy(this);
}

void DeviceChainNode::refreshOwn()
{
    engine::EngineNode::refreshProcessFunction(nullptr);
}

void DeviceChainNode::refreshProcessFunction(engine::Processable*)
{
    refreshOwn();
}

bool DeviceChainNode::idle() const noexcept
{
    for (ComponentNode* node : devices_) {
        auto* device = static_cast<DeviceNode*>(node);
        if (device->effectiveActive() && !device->processFunction().isNone())
            return false;
    }
    return (!inputMeter_ || inputMeter_->processFunction().isNone()) &&
           (!previewNotes_ || previewNotes_->processFunction().isNone()) && !audioInputActive_ &&
           !noteInputActive_ && noteDelay_.processFunction().isNone() && !audioDelay_.inputActive() &&
           audioDelay_.processFunction().isNone() && !noteMute_.tracker().anySounding();
}

engine::ProcessFunction DeviceChainNode::getProcessFunction()
{
    if (!idle())
        return engine::ProcessFunction::of<&DeviceChainNode::process>(this);
    // Idle: the output is the input itself.
    forward(runningAudio_, audioInputOrSilence());
    return {};
}

void DeviceChainNode::prepare()
{
    for (ComponentNode* device : devices_)
        device->prepare();
}

void DeviceChainNode::activate()
{
    ComponentNode::activate();
    if (inputMeter_)
        inputMeter_->activate();
}

void DeviceChainNode::deactivate()
{
    ComponentNode::deactivate();
    if (inputMeter_)
        inputMeter_->deactivate();
}

void DeviceChainNode::resetState()
{
    audioDelay_.reset();
    noteDelay_.reset();
    for (ComponentNode* device : devices_)
        device->resetState();
}

bool DeviceChainNode::acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    if (relation != core::line::device_chain::relation::playbackDevices)
        BASE_FATAL(base::core::String("Illegal state: Unknown child type"));
    return dynamic_cast<DeviceNode*>(child) != nullptr;
}

void DeviceChainNode::insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation != core::line::device_chain::relation::playbackDevices)
        BASE_FATAL(base::core::String("Illegal state: Unknown child type"));
    devices_.insert(index, static_cast<ComponentNode*>(child));
    rewire();
}

void DeviceChainNode::removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    if (relation != core::line::device_chain::relation::playbackDevices)
        BASE_FATAL(base::core::String("Illegal state: Unknown child type"));
    devices_.remove(static_cast<ComponentNode*>(child));
    rewire();
}

void DeviceChainNode::clearChildren(std::int32_t relation)
{
    if (relation != core::line::device_chain::relation::playbackDevices)
        BASE_FATAL(base::core::String("Illegal state: Unknown child type"));
    devices_.clear();
    rewire();
}

void DeviceChainNode::setInputActive(std::int32_t port, bool active)
{
    setInputActivity(port == 0 ? active : audioInputActive_, port == 1 ? active : noteInputActive_);
}

void DeviceChainNode::setInputActivity(bool audio, bool notes)
{
    if (audio == audioInputActive_ && notes == noteInputActive_)
        return;
    audioInputActive_ = audio;
    noteInputActive_ = notes;
    refreshOwn();
}

void DeviceChainNode::prepareSelect()
{
    if (switch_)
        return;
    switch_ = std::make_unique<engine::AudioSwitcherProcessor>(recordOf<engine::AudioSwitcherProcessor>(
        {PortKind::audioStereo, PortKind::audioStereo, PortKind::boolParameter}, {PortKind::audioStereo},
        format_));
    switch_->attach(this);
}

void DeviceChainNode::initInputDelay(std::int32_t frames)
{
    audioDelay_.initDelay(frames);
    noteDelay_.initDelay(frames);
}

void DeviceChainNode::setInputDelay(std::int32_t frames, std::unique_ptr<engine::DelayLine>* line,
                                    std::unique_ptr<engine::NoteDelayQueue>* queue) noexcept
{
    audioDelay_.setDelay(frames, line);
    noteDelay_.setDelay(frames, queue);
    audioDelay_.refreshProcessFunction(nullptr);
    noteDelay_.refreshProcessFunction(nullptr);
    refreshOwn();
}

void DeviceChainNode::runSwitch(const engine::BlockContext& context, bool& audioActive)
{
    switch_->connectInport(0, const_cast<engine::Outport*>(endOf(&runningAudio_)));
    runIfAny(switch_.get(), context);
    const engine::Outport* out = switch_->getOutport(0);
    audioActive = !isSilentBuffer(engine::resolvedAudioBuffer(out));
    forward(runningAudio_, out);
}

void DeviceChainNode::process(const engine::BlockContext& context)
{
    runIfAny(previewNotes_, context);
    runIfAny(&merge_, context);

    const engine::Outport* input = audioInputOrSilence();
    audioDelay_.connectInport(0, input);
    noteDelay_.connectInport(0, merge_.getOutport(0));
    audioDelay_.setInputActive(audioInputActive_);
    noteDelay_.setInputActive(noteInputActive_ || merge_.output().count() > 0);
    audioDelay_.refreshProcessFunction(nullptr);
    noteDelay_.refreshProcessFunction(nullptr);
    runIfAny(&audioDelay_, context);
    runIfAny(&noteDelay_, context);
    forward(runningAudio_, audioDelay_.getOutport(0));
    forward(runningNotes_, noteDelay_.getOutport(0));

    bool audioActive = audioDelay_.delay() == 0 ? audioInputActive_ : !audioDelay_.processFunction().isNone();
    const engine::EventBufferBase* notes = engine::resolvedEventBuffer(&runningNotes_);
    bool notesPresent = notes && notes->count() != 0;
    forward(preFx_, input);
    runIfAny(inputMeter_, context);

    if (firstInstrument_ == -1 && switch_)
        runSwitch(context, audioActive);

    bool deviceRan = false;
    const auto count = std::int32_t(devices_.size());
    for (std::int32_t i = 0; i < count; ++i) {
        auto* device = static_cast<DeviceNode*>(devices_[std::size_t(i)]);
        // A device that plays in two chains (one still naming it after it moved) runs in the one
        // that claims it first in a slice; the other passes it over, neither wiring nor running it
        // (the two may run at once). It leads to the running outports of whichever rewired last,
        // which may be a chain deleted since: it is wired to this one before it runs here. One
        // that two chains in the tree take turns at is wired back and forth, its note mute
        // releasing its notes at each switch; its sound is no longer one chain's anyway.
        if (!device->claimForSlice(this, context.sliceCounter))
            continue;
        if (device->wiredBy() != this)
            wireDevice(*device);
        if (device->effectiveActive())
            deviceRan |= runDevice(*device, i, context, audioActive, notesPresent);
        // The device's meter runs whether or not the device takes part.
        runIfAny(device->outputMeter(), context);
    }

    noteMute_.connectInport(0, const_cast<engine::Outport*>(endOf(&runningNotes_)));
    runIfAny(&noteMute_, context);
    if (observeInputEvents_)
        reportVelocity();
    if (!deviceRan)
        refreshOwn();
}

bool DeviceChainNode::runDevice(DeviceNode& device, std::int32_t index, const engine::BlockContext& context,
                                bool& audioActive, bool& notesPresent)
{
    device.setInputActive(0, audioActive);
    device.setInputActive(1, notesPresent);
    const bool runs = !device.processFunction().isNone();
    if (runs)
        device.processFunction()(context);
    // A device without a routine is idle: nothing came in, its contents are silent and its bypass
    // delays are empty, so its outputs are silence (its switches did not run this slice).
    if (device.hasNoteOutput() || device.contentsDelay() > 0) {
        notesPresent = runs;
        forward(runningNotes_, runs ? device.getOutport(1) : &engine::emptyEventOutport());
    }
    if (device.hasAudioOutput()) {
        const engine::Outport* out = runs ? device.getOutport(0) : &engine::silentStereoOutport();
        audioActive = runs && !isSilentBuffer(engine::resolvedAudioBuffer(out));
        forward(runningAudio_, out);
    }
    if (index == firstInstrument_ && switch_) {
        runSwitch(context, audioActive);
        forward(preFx_, switch_->getOutport(0));
    }
    return runs;
}

void DeviceChainNode::reportVelocity()
{
    float loudest = 0;
    for (const engine::NoteEvent& event : merge_.output())
        if (event.kind == 0 && event.value > loudest)
            loudest = event.value;
    if (loudest > 0 && queue_ && actionTarget_)
        core::line::device_chain::postEventPlayed(*queue_, actionTarget_, loudest);
}

} // namespace kvl::mirror
