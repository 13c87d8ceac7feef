/*
 * Joins a macro's knob to its modulation source and presents the pair to the device as one
 * routine, the knob's. A routine change in either node arrives at refreshProcessFunction, which
 * caches the macro's own again.
 */
#include "engine/mirror/device/DeviceMacroNode.h"

#include "engine/mirror/ComponentNode.h"

namespace kvl::mirror {

DeviceMacroNode::DeviceMacroNode(core::EngineObject* object, ComponentNode* source, ComponentNode* amount)
    : EngineObjectNode(object), source_(source), amount_(amount)
{
    if (source_ && amount_)
        source_->connectInport(0, amount_->getOutport(0));
    // The nodes' routines are cached as they attach.
    if (source_)
        source_->attach(this);
    if (amount_)
        amount_->attach(this);
    // Comes last because getProcessFunction reads the routine that the amount cached while
    // attaching.
    engine::Processable::refreshProcessFunction(nullptr);
}

engine::ProcessFunction DeviceMacroNode::getProcessFunction()
{
    return amount_ ? amount_->processFunction() : engine::ProcessFunction{};
}

void DeviceMacroNode::refreshProcessFunction(engine::Processable*)
{
    engine::Processable::refreshProcessFunction(nullptr);
}

DeviceMacroNode::~DeviceMacroNode() = default;

void DeviceMacroNode::prepare()
{
    if (source_)
        source_->prepare();
    if (amount_)
        amount_->prepare();
}

} // namespace kvl::mirror
