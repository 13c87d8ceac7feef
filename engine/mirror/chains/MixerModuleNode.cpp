/*
 * Runs a mixer channel slice by slice: the input passes gain and pan, then the mute, then the
 * alignment delay, while the meter and the sends tap the signal on the way. The mute is a boolean
 * expression over small value processors, so solo changes only set values. Wiring is separate from
 * construction, because the mute logic is virtual and the track variant adds an input to it.
 * Whether the node runs at all is derived from its switch and from what its delay, meter and sends
 * still have to do, so changes to these end in refreshOwn.
 */
#include "engine/mirror/chains/MixerModuleNode.h"

#include "engine/core/port/EventOutport.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/mirror/chains/ChainRecords.h"
#include "engine/mirror/chains/SendModuleNode.h"

namespace kvl::mirror {

using chain_parts::recordOf;
using chain_parts::runIfAny;
using engine::PortKind;

// Builds the processors but wires nothing. A virtual call from here would reach this class's
// buildMuteLogic even for a track mixer, so the concrete constructor must call syncParts itself.
MixerModuleNode::MixerModuleNode(core::EngineObject* object, const MixerSetup& setup)
    : ModuleNode(object), format_(setup.format), volume_(setup.volume), pan_(setup.pan),
      muteAtom_(setup.mute), meter_(setup.meter),
      mixer_(recordOf<engine::MixerModuleProcessor>(
          {PortKind::audioStereo, PortKind::audioMono, PortKind::audioMono}, {PortKind::audioStereo},
          format_)),
      mute_(recordOf<engine::MuteProcessor>({PortKind::audioStereo, PortKind::boolParameter},
                                            {PortKind::audioStereo}, format_)),
      delay_(recordOf<engine::FixedDelayProcessor>({PortKind::audioStereo}, {PortKind::audioStereo}, format_))
{
    solo_.setValue(setup.solo);
    mutedBySolo_.setValue(setup.mutedBySoloInPlace);
    delay_.initDelay(setup.outputAlignmentDelay);
    ownsParts_ = setup.ownsParts;
}

// When ownsParts_ is false the four parts belong to someone else and must outlive their use here;
// when it is true, absent parts are null and deleting them does nothing.
MixerModuleNode::~MixerModuleNode()
{
    if (ownsParts_) {
        delete volume_;
        delete pan_;
        delete muteAtom_;
        delete meter_;
    }
}

void MixerModuleNode::syncParts()
{
    // The mixer gets the shared silent outport in place of a null input, while preFader_ itself
    // stays null and is passed on to the sends as it is.
    mixer_.connectInport(0, preFader_ ? preFader_ : &engine::silentStereoOutport());
    if (volume_)
        mixer_.connectInport(1, volume_->getOutport(0));
    if (pan_)
        mixer_.connectInport(2, pan_->getOutport(0));
    if (meter_)
        meter_->connectInport(0, mixer_.getOutport(0));
    mute_.connectInport(0, mixer_.getOutport(0));
    delay_.connectInport(0, mute_.getOutport(0));
    // Virtual: this makes the expression and connects it to the mute processor's input 1.
    buildMuteLogic();
    for (ComponentNode* part : {meter_, volume_, pan_, muteAtom_})
        if (part)
            part->attach(this);
    for (engine::Processable* part :
         std::initializer_list<engine::Processable*>{&solo_, &mutedBySolo_, &mixer_, &mute_, &delay_})
        part->attach(this);
    // The channel starts with active_ false, so volume and pan are brought into line with it;
    // setActive(true) wakes them later.
    for (ComponentNode* part : {volume_, pan_})
        if (part && part->isActive())
            part->deactivate();
    refreshOwn();
}

// The first three inputs are a, b and c in the text, in inport order. A count other than 4 gives
// three inputs; with 4, the caller has to connect the last one itself.
void MixerModuleNode::makeExpression(const char* text, std::int32_t inputs)
{
    expression_ = std::make_unique<engine::BoolExpressionProcessor>(
        inputs == 4
            ? recordOf<engine::BoolExpressionProcessor>({PortKind::boolParameter, PortKind::boolParameter,
                                                         PortKind::boolParameter, PortKind::boolParameter},
                                                        {PortKind::boolParameter}, format_)
            : recordOf<engine::BoolExpressionProcessor>(
                  {PortKind::boolParameter, PortKind::boolParameter, PortKind::boolParameter},
                  {PortKind::boolParameter}, format_));
    expression_->connectInport(0, muteAtom_ ? muteAtom_->getOutport(0) : nullptr);
    expression_->connectInport(1, solo_.getOutport(0));
    expression_->connectInport(2, mutedBySolo_.getOutport(0));
    expression_->setExpression(text);
    expression_->attach(this);
    // The assignment above frees any earlier expression, so the mute processor must be pointed at
    // the new outport before the next slice.
    mute_.connectInport(1, expression_->getOutport(0));
}

void MixerModuleNode::buildMuteLogic()
{
    // With the mute atom on (a = 1) and no solo (b = 0) the result is 1 & 1, muted; with solo on
    // it is 0 & 1, audible. Another channel's solo (c = 1) mutes only while b is 0.
    makeExpression("!b&(a|c)", 3);
}

const engine::Outport* MixerModuleNode::getOutport(std::int32_t port)
{
    if (port == 0)
        return delay_.getOutport(0);
    return port == 1 ? mute_.getOutport(0) : nullptr;
}

void MixerModuleNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port != 0)
        return;
    // Kept for sends inserted later, which wireSend connects to it; those already held are
    // reconnected below.
    preFader_ = outport;
    mixer_.connectInport(0, outport ? outport : &engine::silentStereoOutport());
    inputChanged();
    for (ComponentNode* send : sends_)
        send->connectInport(0, outport);
}

void MixerModuleNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::mixer_module::dispatchMessage(*this, messageId, arguments);
}

void MixerModuleNode::onOutputAlignmentDelay(std::int32_t frames, engine::OwnedObject* line)
{
    delay_.setDelay(frames, chain_parts::handedOver<engine::DelayLine>(line));
    // The delay must be refreshed first, because refreshOwn depends on whether the delay still has
    // a process function.
    delay_.refreshProcessFunction(nullptr);
    refreshOwn();
}

// The cast relies on acceptsChild turning away other node types. The index is not checked here, so
// it must be below sendCount().
SendModuleNode* MixerModuleNode::sendAt(std::size_t i) const noexcept
{
    return static_cast<SendModuleNode*>(sends_[i]);
}

// An inactive channel keeps running while its delay, its meter or at least one send still has a
// process function. Without this, the tail in the delay would be cut when the switch goes off.
engine::ProcessFunction MixerModuleNode::getProcessFunction()
{
    bool running =
        active_ || !delay_.processFunction().isNone() || (meter_ && !meter_->processFunction().isNone());
    for (ComponentNode* send : sends_)
        running = running || !send->processFunction().isNone();
    return running ? engine::ProcessFunction::of<&MixerModuleNode::process>(this) : engine::ProcessFunction{};
}

void MixerModuleNode::refreshOwn()
{
    // The qualified name calls the EngineNode version directly, so an override of
    // refreshProcessFunction further down is not entered.
    engine::EngineNode::refreshProcessFunction(nullptr);
}

void MixerModuleNode::prepare()
{
    for (ComponentNode* send : sends_)
        send->prepare();
    for (ComponentNode* part : {volume_, pan_, muteAtom_})
        if (part)
            part->prepare();
}

// Passes the call to the meter alone; volume and pan follow the channel's switch in setActive.
void MixerModuleNode::activate()
{
    ComponentNode::activate();
    if (meter_)
        meter_->activate();
}

void MixerModuleNode::deactivate()
{
    ComponentNode::deactivate();
    if (meter_)
        meter_->deactivate();
}

// Leaves solo_, mutedBySolo_ and expression_ alone, so the settings of the mute logic outlast a
// reset.
void MixerModuleNode::resetState()
{
    for (ComponentNode* atom : {volume_, pan_, muteAtom_, meter_})
        if (atom)
            atom->resetState();
    mixer_.reset();
    mute_.reset();
    delay_.reset();
    for (ComponentNode* send : sends_)
        send->resetState();
}

bool MixerModuleNode::acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    return relation == core::line::mixer_module::relation::sends &&
           dynamic_cast<SendModuleNode*>(child) != nullptr;
}

void MixerModuleNode::wireSend(SendModuleNode& send)
{
    send.connectInport(0, preFader_);
    // This tap lies after gain and pan but before the mute processor, so the send needs the mute
    // value on inport 2 to follow it.
    send.connectInport(1, mixer_.getOutport(0));
    send.connectInport(2, muteSource());
    send.setActive(active_);
    send.refreshProcessFunction(nullptr);
}

void MixerModuleNode::insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation != core::line::mixer_module::relation::sends)
        return;
    auto* send = static_cast<SendModuleNode*>(child);
    sends_.insert(index, send);
    wireSend(*send);
    // A send with work to do can make an inactive channel run, so the process function is derived
    // again.
    refreshOwn();
}

void MixerModuleNode::removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    if (relation == core::line::mixer_module::relation::sends &&
        sends_.remove(static_cast<ComponentNode*>(child)))
        refreshOwn();
}

void MixerModuleNode::clearChildren(std::int32_t relation)
{
    if (relation != core::line::mixer_module::relation::sends)
        return;
    sends_.clear();
    refreshOwn();
}

// Gives the atom's value, not the expression's result: with mute and solo both on, the channel is
// audible while this outport still says muted. Null without a mute atom.
const engine::Outport* MixerModuleNode::muteSource()
{
    return muteAtom_ ? muteAtom_->getOutport(0) : nullptr;
}

void MixerModuleNode::setActive(bool active)
{
    if (active == active_)
        return;
    // Set before anything is refreshed, since getProcessFunction reads it. The delay, meter and
    // sends are switched next, and refreshOwn comes last because it depends on them all.
    active_ = active;
    delay_.setInputActive(active);
    delay_.refreshProcessFunction(nullptr);
    if (meter_) {
        if (active)
            meter_->activate();
        else
            meter_->deactivate();
    }
    for (ComponentNode* send : sends_)
        static_cast<SendModuleNode*>(send)->setActive(active);
    for (ComponentNode* part : {volume_, pan_}) {
        // Parts already in the wanted state are skipped, so none is activated or deactivated
        // twice.
        if (!part || part->isActive() == active)
            continue;
        if (active)
            part->activate();
        else
            part->deactivate();
    }
    refreshOwn();
}

void MixerModuleNode::process(const engine::BlockContext& context)
{
    // The order is the signal flow: value atoms before the mixer, boolean inputs before the
    // expression, the expression before the mute, and the mute before the delay. Moving a part
    // ahead of its source would make it read the previous slice's value. Entries may be null.
    for (engine::Processable* part :
         std::initializer_list<engine::Processable*>{volume_, pan_, muteAtom_, &solo_, &mutedBySolo_, &mixer_,
                                                     meter_, extraBool(), expression_.get(), &mute_, &delay_})
        runIfAny(part, context);
    // Sends run after the mixer because they read its output of this slice.
    for (ComponentNode* send : sends_)
        runIfAny(send, context);
    // A drained delay, meter and send list with the switch off: stop being called.
    if (!active_ && getProcessFunction().isNone())
        refreshOwn();
}

TrackMixerModuleNode::TrackMixerModuleNode(core::EngineObject* object, const MixerSetup& setup,
                                           ComponentNode* crossfadeMode)
    : MixerModuleNode(object, setup), crossfadeMode_(crossfadeMode)
{
    ownsParts_ = setup.ownsParts;
    // By now noCue_ exists and virtual calls reach this class, so the four-input expression is the
    // one that gets built.
    syncParts();
    if (crossfadeMode_) {
        crossfadeMode_->attach(this);
        mixer_.connectInport(3, crossfadeMode_->getOutport(0));
    }
}

TrackMixerModuleNode::~TrackMixerModuleNode()
{
    if (ownsParts_)
        delete crossfadeMode_;
}

void TrackMixerModuleNode::buildMuteLogic()
{
    // With mute and solo on (a = b = 1), d = 0 gives 0 & 1, audible as in the plain logic, and d =
    // 1 gives 1 & 1, muted.
    makeExpression("(!b|d)&(a|c)", 4);
    expression_->connectInport(3, noCue_.getOutport(0));
    noCue_.attach(this);
}

// Needs the expression made by the constructor. Only input d is reconnected; the other inputs and
// the mute processor's connection stay as they are.
void TrackMixerModuleNode::bindSoloAsCue(const engine::Outport* soloAsCue)
{
    if (!soloAsCue)
        noCue_.setValue(false); // d back to false at the next slice
    expression_->connectInport(3, soloAsCue ? soloAsCue : noCue_.getOutport(0));
    expression_->refreshProcessFunction(nullptr);
}

void TrackMixerModuleNode::prepare()
{
    MixerModuleNode::prepare();
    if (crossfadeMode_)
        crossfadeMode_->prepare();
}

// The base decides whether to run, but its answer is bound to its own process, which is not
// virtual. The function is therefore bound anew, or the crossfade mode would never be run.
engine::ProcessFunction TrackMixerModuleNode::getProcessFunction()
{
    return MixerModuleNode::getProcessFunction().isNone()
               ? engine::ProcessFunction{}
               : engine::ProcessFunction::of<&TrackMixerModuleNode::process>(this);
}

void TrackMixerModuleNode::process(const engine::BlockContext& context)
{
    // Runs ahead of the base's process so that the mixer finds this slice's crossfade mode.
    runIfAny(crossfadeMode_, context);
    MixerModuleNode::process(context);
}

} // namespace kvl::mirror
