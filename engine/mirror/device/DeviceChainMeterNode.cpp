/*
 * Joins a VU meter and a note LED into one node that an enclosing chain can feed and run.
 * Connections go to the inner node for the port, and the combined routine exists while at least
 * one half has a routine of its own. Either half may be absent, so each forwarded call checks for
 * it first.
 */
#include "engine/mirror/device/DeviceChainMeterNode.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"
#include "engine/mirror/analysis/VuMeterNode.h"

namespace kvl::mirror {

DeviceChainMeterNode::DeviceChainMeterNode(core::EngineObject* object, VuMeterNode* vuMeter,
                                           NoteLedAtomNode* noteLed)
    : ComponentNode(object), vuMeter_(vuMeter), noteLed_(noteLed)
{
    if (vuMeter_)
        vuMeter_->attach(this);
    if (noteLed_)
        noteLed_->attach(this);
}

// Defined here because the header just declares the two inner types, and the owning pointers need
// them complete to delete them.
DeviceChainMeterNode::~DeviceChainMeterNode() = default;

void DeviceChainMeterNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    // Null for another port as well as for an absent half, so both cases end at the one check
    // below.
    ComponentNode* inner = port == 0   ? static_cast<ComponentNode*>(vuMeter_.get())
                           : port == 1 ? static_cast<ComponentNode*>(noteLed_.get())
                                       : nullptr;
    // Each inner node re-caches its routine on a connection and tells this meter when it changed.
    if (inner)
        inner->connectInport(0, outport);
}

engine::PortKind DeviceChainMeterNode::inportKind(std::int32_t port)
{
    if (port == 0)
        return engine::PortKind::audioStereo;
    return port == 1 ? engine::PortKind::note : engine::PortKind::none;
}

engine::ProcessFunction DeviceChainMeterNode::getProcessFunction()
{
    const bool measures = vuMeter_ && !vuMeter_->processFunction().isNone();
    const bool lights = noteLed_ && !noteLed_->processFunction().isNone();
    if (measures || lights)
        return engine::ProcessFunction::of<&DeviceChainMeterNode::process>(this);
    return {};
}

void DeviceChainMeterNode::process(const engine::BlockContext& context)
{
    for (ComponentNode* inner :
         {static_cast<ComponentNode*>(vuMeter_.get()), static_cast<ComponentNode*>(noteLed_.get())}) {
        // Checked per node because one active half is enough for this routine to run: with the VU
        // meter idle and the LED active, just the LED is called.
        if (inner && !inner->processFunction().isNone())
            inner->processFunction()(context);
    }
}

void DeviceChainMeterNode::activate()
{
    // The base comes first here and last in deactivate, so the inner nodes are active within the
    // span in which this node is.
    ComponentNode::activate();
    if (vuMeter_)
        vuMeter_->activate();
    if (noteLed_)
        noteLed_->activate();
}

void DeviceChainMeterNode::deactivate()
{
    if (vuMeter_)
        vuMeter_->deactivate();
    if (noteLed_)
        noteLed_->deactivate();
    ComponentNode::deactivate();
}

void DeviceChainMeterNode::resetState()
{
    if (vuMeter_)
        vuMeter_->resetState();
    if (noteLed_)
        noteLed_->resetState();
}

} // namespace kvl::mirror
