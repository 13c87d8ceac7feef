/*
 * Runs a device chain and then its mixer channel as one unit with two inputs and two outputs. Both
 * outputs are virtual: whenever the routine is cached again, getProcessFunction either points them
 * at the parts' outports and returns process, or points them at the inputs and returns no routine.
 * Changes to the wiring, the on/off state or the input activity therefore end in refreshOwn. A
 * refresh that a part asks for during process is held back until the slice's output has been
 * resolved.
 */
#include "engine/mirror/chains/NestedDeviceChainNode.h"

#include "engine/core/port/SilentOutports.h"
#include "engine/mirror/chains/ChainRecords.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/chains/MixerModuleNode.h"

#include <algorithm>

namespace kvl::mirror {

using chain_parts::forward;
using chain_parts::runIfAny;

// Both outputs start on the shared silent outports, so a reader finds silence and no events before
// sync has supplied any parts.
NestedDeviceChainNode::NestedDeviceChainNode(core::EngineObject* object, bool active)
    : ComponentNode(object), active_(active)
{
    audioOutput_.setLink(&engine::silentStereoOutport());
    noteOutput_.setLink(&engine::emptyEventOutport());
}

NestedDeviceChainNode::~NestedDeviceChainNode()
{
    delete mixer_;
    delete chain_;
}

void NestedDeviceChainNode::sync(const NestedDeviceChainParts& parts)
{
    isForDrums_ = parts.isForDrums;
    // The pointers are compared first, so a part that is passed in again is kept and only a
    // replaced one is deleted.
    if (chain_ != parts.chain)
        delete chain_;
    if (mixer_ != parts.mixer)
        delete mixer_;
    chain_ = parts.chain;
    if (chain_) {
        chain_->attach(this);
        // A negative latency counts as none: -32 frames reaches the chain as 0.
        chain_->initInputDelay(std::max(parts.compensationLatency, 0));
        chain_->connectInport(0, audioInput_);
    }
    mixer_ = parts.mixer;
    if (mixer_)
        mixer_->attach(this);
    playNote_ = parts.playNote;
    // Made for every nested chain, so that the is-for-drums message never allocates on the audio
    // thread.
    drumNotes_ = std::make_unique<engine::EventOutport>(engine::PortKind::note, drumNoteRoom);
    rewire();
}

const engine::Outport* NestedDeviceChainNode::getOutport(std::int32_t port)
{
    if (port == 0)
        return &audioOutput_;
    return port == 1 ? &noteOutput_ : nullptr;
}

engine::PortKind NestedDeviceChainNode::inportKind(std::int32_t port)
{
    if (port == 0)
        return engine::PortKind::audioStereo;
    return port == 1 ? engine::PortKind::note : engine::PortKind::none;
}

// New audio goes straight to the chain, while new notes need a full rewire, because drum mode
// decides whether the chain reads this input at all.
void NestedDeviceChainNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port == 0) {
        audioInput_ = outport;
        if (chain_)
            chain_->connectInport(0, outport);
        refreshOwn();
    } else if (port == 1) {
        noteInput_ = outport;
        rewire();
    }
}

// Reconnects whatever depends on the parts held and on drum mode. The chain takes its notes from
// the drum note outport once sync has made it and drum mode is on, otherwise from inport 1; the
// mixer takes the chain's audio or, without a chain, the audio input. The parts refresh before
// refreshOwn, since getProcessFunction asks them whether they have work.
void NestedDeviceChainNode::rewire()
{
    if (chain_)
        chain_->connectInport(1, isForDrums_ && drumNotes_ ? drumNotes_.get() : noteInput_);
    if (mixer_) {
        mixer_->connectInport(0, chain_ ? chain_->getOutport(0) : audioInput_);
        mixer_->refreshProcessFunction(nullptr);
    }
    if (chain_)
        chain_->refreshProcessFunction(nullptr);
    refreshOwn();
}

void NestedDeviceChainNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::nested_device_chain::dispatchMessage(*this, messageId, arguments);
}

void NestedDeviceChainNode::onIsForDrums(bool value)
{
    isForDrums_ = value;
    rewire();
}

void NestedDeviceChainNode::onActive(bool value)
{
    if (value == active_)
        return;
    active_ = value;
    if (!active_) {
        // setInputActivity is ignored while the chain is off, so the remembered pair has to be
        // cleared here and in the chain. After switching on, a first (true, false) then differs
        // from (false, false) and is passed on; with the old pair kept it could look unchanged and
        // the chain would not hear of it.
        resetState();
        lastAudioActivity_ = lastNoteActivity_ = false;
        if (chain_)
            chain_->setInputActivity(false, false);
        if (mixer_)
            mixer_->setActive(false);
    }
    refreshOwn();
}

// The lines the chain lets go go back in the handovers, to be freed with the message.
void NestedDeviceChainNode::onCompensationLatencyInSamples(std::int32_t frames, engine::OwnedObject* line,
                                                           engine::OwnedObject* queue)
{
    if (chain_)
        chain_->setInputDelay(std::max(frames, 0), chain_parts::handedOver<engine::DelayLine>(line),
                              chain_parts::handedOver<engine::NoteDelayQueue>(queue));
}

void NestedDeviceChainNode::replacePart(Part part, EngineObjectNode* node) noexcept
{
    if (part == Part::chain) {
        if (chain_)
            chain_->attach(nullptr);
        chain_ = dynamic_cast<DeviceChainNode*>(node);
        if (chain_) {
            chain_->attach(this);
            chain_->connectInport(0, audioInput_);
            // The container's activity is passed on only when it changes, so a new chain has to be
            // given the current pair here.
            chain_->setInputActivity(lastAudioActivity_, lastNoteActivity_);
        }
    } else if (part == Part::mixer) {
        if (mixer_)
            mixer_->attach(nullptr);
        mixer_ = dynamic_cast<MixerModuleNode*>(node);
        if (mixer_)
            mixer_->attach(this);
    } else {
        return;
    }
    rewire();
}

// Names the base version on purpose: the override calls this method, so a plain virtual call would
// recurse without end.
void NestedDeviceChainNode::refreshOwn()
{
    engine::EngineNode::refreshProcessFunction(nullptr);
}

void NestedDeviceChainNode::refreshProcessFunction(engine::Processable*)
{
    // A part that changes its routine while this one runs is looked at once the slice's output
    // is known, so the output does not move to the input in the middle of a slice.
    if (processing_)
        refreshPending_ = true;
    else
        refreshOwn();
}

engine::ProcessFunction NestedDeviceChainNode::getProcessFunction()
{
    // A mixer that still has work keeps this node running even when its chain is idle or switched
    // off.
    const bool mixerRuns = mixer_ && !mixer_->processFunction().isNone();
    const bool chainRuns = active_ && chain_ && !chain_->processFunction().isNone();
    if (mixerRuns || chainRuns) {
        // Without a mixer this branch is reached only through chainRuns, so chain_ is not null
        // here.
        const engine::Outport* audio = mixer_ ? mixer_->getOutport(0) : chain_->getOutport(0);
        forward(audioOutput_, audio);
        forward(noteOutput_, chain_ ? chain_->getOutport(1) : noteInput_);
        return engine::ProcessFunction::of<&NestedDeviceChainNode::process>(this);
    }
    // Nothing to do: the input passes through unchanged.
    forward(audioOutput_, audioInput_ ? audioInput_ : &engine::silentStereoOutport());
    forward(noteOutput_, noteInput_ ? noteInput_ : &engine::emptyEventOutport());
    return {};
}

void NestedDeviceChainNode::process(const engine::BlockContext& context)
{
    processing_ = true;
    refreshPending_ = false;
    // An inactive chain is not run even while its mixer drains.
    bool chainRan = false;
    if (active_ && chain_ && !chain_->processFunction().isNone()) {
        chain_->processFunction()(context);
        chainRan = true;
    }
    if (mixer_) {
        // The mixer hears every slice whether the chain ran, and still gets its turn when it did
        // not, so that it can drain.
        mixer_->setActive(chainRan);
        runIfAny(mixer_, context);
    }
    // Resolved before the pending refresh, which may point audioOutput_ back at the input;
    // output() would then give the input instead of what was just produced.
    output_ = engine::resolvedAudioBuffer(&audioOutput_);
    processing_ = false;
    if (refreshPending_)
        refreshOwn();
}

void NestedDeviceChainNode::setInputActivity(bool audio, bool notes)
{
    if (!active_ || (audio == lastAudioActivity_ && notes == lastNoteActivity_))
        return;
    lastAudioActivity_ = audio;
    lastNoteActivity_ = notes;
    if (chain_)
        chain_->setInputActivity(audio, notes);
    // Comes after the chain has been told, because the chain's routine decides whether this node
    // needs one.
    refreshOwn();
}

void NestedDeviceChainNode::prepare()
{
    if (chain_)
        chain_->prepare();
    if (mixer_)
        mixer_->prepare();
}

void NestedDeviceChainNode::activate()
{
    ComponentNode::activate();
    // Only the mixer is switched here, and only while the nested chain is on.
    if (mixer_ && active_)
        mixer_->activate();
}

void NestedDeviceChainNode::deactivate()
{
    ComponentNode::deactivate();
    if (mixer_ && active_)
        mixer_->deactivate();
}

void NestedDeviceChainNode::resetState()
{
    if (chain_)
        chain_->resetState();
    if (mixer_)
        mixer_->resetState();
}

} // namespace kvl::mirror
