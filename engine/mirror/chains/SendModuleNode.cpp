/*
 * Carries one send of a channel: the pre-fader or post-fader input passes through an alignment
 * delay, is multiplied by the amount, then muted or not, and appears at the output part, which
 * forwards to the mute's outport. The constructor wires these parts once; later changes only
 * choose the delay's input, resize the delay or switch the send on and off. A send that is
 * switched off keeps its routine until the delay has none left.
 */
#include "engine/mirror/chains/SendModuleNode.h"

#include "engine/mirror/chains/ChainRecords.h"
#include "engine/mirror/routing/SourceBusNodes.h"

namespace kvl::mirror {

using chain_parts::recordOf;
using chain_parts::runIfAny;
using engine::PortKind;

// Builds the fixed path from delay to multiplier to mute. The amount and the output may be null,
// and each is then left out of the wiring.
SendModuleNode::SendModuleNode(core::EngineObject* object, const SendSetup& setup)
    : ModuleNode(object), amount_(setup.amount), output_(setup.output),
      mute_(recordOf<engine::MuteProcessor>({PortKind::audioStereo, PortKind::boolParameter},
                                            {PortKind::audioStereo}, setup.format)),
      multiply_(recordOf<engine::MultiplicationProcessor21>({PortKind::audioStereo, PortKind::audioMono},
                                                            {PortKind::audioStereo}, setup.format)),
      delay_(recordOf<engine::FixedDelayProcessor>({PortKind::audioStereo}, {PortKind::audioStereo},
                                                   setup.format)),
      preFader_(setup.preFader), ownsParts_(setup.ownsParts)
{
    // A send first runs when its channel's sound starts (the mixer switches it with the chain's
    // input), so its mute takes the channel's state at once rather than fading the sound in.
    mute_.takeFirstStateAtOnce();
    if (output_)
        output_->setForwardedOutport(mute_.getOutport(0));
    delay_.initDelay(setup.outputAlignmentDelay);
    multiply_.connectInport(0, delay_.getOutport(0));
    if (amount_)
        multiply_.connectInport(1, amount_->getOutport(0));
    mute_.connectInport(0, multiply_.getOutport(0));
    for (engine::Processable* part :
         std::initializer_list<engine::Processable*>{amount_, &mute_, &multiply_, output_, &delay_})
        if (part)
            part->attach(this);
    // An amount that arrives active is switched off, and setActive(true) switches it on again when
    // the send starts.
    if (amount_ && amount_->isActive())
        amount_->deactivate();
}

void SendModuleNode::resetState()
{
    if (amount_)
        amount_->resetState();
    mute_.reset();
    delay_.reset();
}

SendModuleNode::~SendModuleNode()
{
    // The amount and the output come from the setup and are deleted only if it gave them away; the
    // other parts are members and go with this node.
    if (ownsParts_) {
        delete amount_;
        delete output_;
    }
}

// Both fader inputs are remembered whichever is in use, so that a later switch between them needs
// no new connection. Port 2 goes to the mute's bool parameter.
void SendModuleNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port == 0)
        preFaderInput_ = outport;
    else if (port == 1)
        postFaderInput_ = outport;
    else if (port == 2)
        mute_.connectInport(1, outport);
    else
        return;
    chooseInput();
}

void SendModuleNode::chooseInput()
{
    const engine::Outport* input = preFader_ ? preFaderInput_ : postFaderInput_;
    // If the chosen side has not been connected, the delay keeps the input it had.
    if (input)
        delay_.connectInport(0, input);
    delay_.refreshProcessFunction(nullptr);
}

void SendModuleNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::send_module::dispatchMessage(*this, messageId, arguments);
}

void SendModuleNode::onPreFaderResult(bool value)
{
    preFader_ = value;
    chooseInput();
}

void SendModuleNode::onOutputAlignmentDelay(std::int32_t frames, engine::OwnedObject* line)
{
    // The delay takes its new length together with the line that came in the message, then caches
    // its own routine before this node does, because getProcessFunction reads the delay's.
    delay_.setDelay(frames, chain_parts::handedOver<engine::DelayLine>(line));
    delay_.refreshProcessFunction(nullptr);
    engine::EngineNode::refreshProcessFunction(nullptr);
}

void SendModuleNode::setActive(bool active)
{
    // The delay is told first, and on every call, so that its routine is current when this node's
    // is chosen below.
    delay_.setInputActive(active);
    delay_.refreshProcessFunction(nullptr);
    // The amount's own state is compared, not active_, so it is neither activated nor deactivated
    // twice in a row.
    if (amount_ && amount_->isActive() != active) {
        if (active)
            amount_->activate();
        else
            amount_->deactivate();
    }
    if (active != active_) {
        active_ = active;
        engine::EngineNode::refreshProcessFunction(nullptr);
    }
}

engine::ProcessFunction SendModuleNode::getProcessFunction()
{
    // Switching off does not end the routine at once: it stays as long as the delay still has
    // something to run.
    return active_ || !delay_.processFunction().isNone()
               ? engine::ProcessFunction::of<&SendModuleNode::process>(this)
               : engine::ProcessFunction{};
}

void SendModuleNode::prepare()
{
    if (amount_)
        amount_->prepare();
    if (output_)
        output_->prepare();
}

void SendModuleNode::process(const engine::BlockContext& context)
{
    // Runs in signal order, so that each part reads what the one before it made in this slice; the
    // amount goes first because the multiplier reads it.
    for (engine::Processable* part :
         std::initializer_list<engine::Processable*>{amount_, &delay_, &multiply_, &mute_})
        runIfAny(part, context);
    // Once the send is off and the delay has no routine left, caching again makes
    // getProcessFunction return none, and this node stops running.
    if (!active_ && delay_.processFunction().isNone())
        engine::EngineNode::refreshProcessFunction(nullptr);
}

} // namespace kvl::mirror
