/*
 * Hosts a single nested chain and makes it look like part of the slot: inputs are handed on to the
 * chain and the slot's virtual outputs forward to the chain's. A chain comes in through sync on
 * the model thread or through the chain message on the audio thread, and both end in hold, which
 * does the wiring. From then on process runs every slice, reports the input activity to the chain
 * and runs the chain's routine if it has one.
 */
#include "engine/mirror/chains/NestedDeviceChainSlotNode.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/mirror/chains/ChainRecords.h"
#include "engine/mirror/chains/NestedDeviceChainNode.h"

namespace kvl::mirror {

using chain_parts::forward;

NestedDeviceChainSlotNode::NestedDeviceChainSlotNode(core::EngineObject* object)
    : NestedDeviceChainContainerNode(object)
{
    // Nothing is connected yet, so this points the outputs at the silent outports.
    forwardOutputs();
}

NestedDeviceChainSlotNode::~NestedDeviceChainSlotNode()
{
    delete chain_;
}

void NestedDeviceChainSlotNode::sync(NestedDeviceChainNode* chain)
{
    if (chain_ && chain_ != chain) {
        NestedDeviceChainNode* old = chain_;
        // The new chain is held before the old one is deleted, so that neither chain_ nor the
        // virtual outputs refer to a freed node.
        hold(chain);
        delete old;
        return;
    }
    hold(chain);
}

// Swaps the chain without deleting the old one, which is left to the caller. Passing the chain
// already held just wires it again, and null returns the slot to passing its inputs through.
void NestedDeviceChainSlotNode::hold(NestedDeviceChainNode* chain)
{
    // A former chain that has been given another parent in the meantime keeps that parent.
    if (chain_ && chain_ != chain && chain_->parent() == this)
        chain_->attach(nullptr);
    chain_ = chain;
    if (chain_) {
        chain_->connectInport(0, audioInput_);
        chain_->connectInport(1, noteInput_);
        chain_->attach(this);
        chain_->refreshProcessFunction(nullptr);
    }
    forwardOutputs();
    // The slot's own override does nothing, so the base version is named to have the routine
    // cached again when a chain comes or goes.
    engine::EngineNode::refreshProcessFunction(nullptr);
}

void NestedDeviceChainSlotNode::forwardOutputs()
{
    if (chain_) {
        forward(audioOutput_, chain_->getOutport(0));
        forward(noteOutput_, chain_->getOutport(1));
        return;
    }
    // No chain: the inputs pass through.
    forward(audioOutput_, audioInput_ ? audioInput_ : &engine::silentStereoOutport());
    forward(noteOutput_, noteInput_ ? noteInput_ : &engine::emptyEventOutport());
}

const engine::Outport* NestedDeviceChainSlotNode::getOutport(std::int32_t port)
{
    if (port == 0)
        return &audioOutput_;
    return port == 1 ? &noteOutput_ : nullptr;
}

void NestedDeviceChainSlotNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port == 0)
        audioInput_ = outport;
    else if (port == 1)
        noteInput_ = outport;
    else
        return;
    if (chain_) {
        chain_->connectInport(port, outport);
        chain_->refreshProcessFunction(nullptr);
    }
    forwardOutputs();
}

void NestedDeviceChainSlotNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::nested_device_chain_slot::dispatchMessage(*this, messageId, arguments);
}

void NestedDeviceChainSlotNode::onChain(EngineObjectNode* node)
{
    // Null and a node of another class both give null here, and either one clears the slot.
    auto* chain = dynamic_cast<NestedDeviceChainNode*>(node);
    if (chain == chain_)
        return;
    // The model thread prepared the node before posting it.
    hold(chain);
}

engine::ProcessFunction NestedDeviceChainSlotNode::getProcessFunction()
{
    // The slot keeps its routine even while the chain is idle, because process is where the chain
    // learns that its inputs have become active; without it an idle chain would not wake.
    if (chain_)
        return engine::ProcessFunction::of<&NestedDeviceChainSlotNode::process>(this);
    // process no longer runs to update the flag, so it is cleared here.
    busy_ = false;
    return {};
}

void NestedDeviceChainSlotNode::refreshProcessFunction(engine::Processable*)
{
    // The chain's routine is looked at per slice.
}

void NestedDeviceChainSlotNode::process(const engine::BlockContext& context)
{
    // Told first, since the news can give the chain a routine or take it away, and the next line
    // tests for that.
    chain_->setInputActivity(audioInputActive(context.frames), notesPresent());
    if (!chain_->processFunction().isNone())
        chain_->processFunction()(context);
    // Asked again after the run, as the chain may have dropped its routine at the end of this
    // slice.
    busy_ = !chain_->processFunction().isNone();
}

void NestedDeviceChainSlotNode::prepare()
{
    if (chain_)
        chain_->prepare();
}

void NestedDeviceChainSlotNode::activate()
{
    ComponentNode::activate();
    if (chain_)
        chain_->activate();
}

void NestedDeviceChainSlotNode::deactivate()
{
    ComponentNode::deactivate();
    if (chain_)
        chain_->deactivate();
}

void NestedDeviceChainSlotNode::resetState()
{
    if (chain_)
        chain_->resetState();
}

} // namespace kvl::mirror
