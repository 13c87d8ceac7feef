/*
 * Measures the level of one mono or stereo input and stops its own routine once the meter is
 * silent. Connecting, activating or setting the option wakes the meter and re-caches the routine;
 * process asks for another re-cache when the meter reports that one is due. Losing the routine,
 * deactivation and reset all put the meter and its record to rest.
 */
#include "engine/mirror/analysis/VuMeterNode.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

namespace kvl::mirror {

VuMeterNode::VuMeterNode(const AnalysisNodeSetup& setup, std::int32_t channelSetting)
    : SharedMemoryAnalysisAtomNode(setup), meter_(channelSetting)
{
}

void VuMeterNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port != 0)
        return;
    if (outport)
        input_.connect(outport);
    else
        input_.disconnect();
    wake();
}

void VuMeterNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::vu_meter_atom::dispatchMessage(*this, messageId, arguments))
        SharedMemoryAnalysisAtomNode::applyAttribute(messageId, arguments);
}

void VuMeterNode::onResetPeakHold()
{
    meter_.resetPeakHold(record(engine::VuMeter::recordBytes));
}

void VuMeterNode::onChannelSetting(std::int32_t setting)
{
    meter_.setChannelSetting(setting);
}

void VuMeterNode::onShouldBeUpdated(bool on)
{
    // Woken first, so that a routine chosen from here on does not find the meter still silent from
    // earlier.
    meter_.wake();
    SharedMemoryAnalysisAtomNode::onShouldBeUpdated(on);
}

engine::ProcessFunction VuMeterNode::getProcessFunction()
{
    // A connected, updated meter that has gone silent gets no routine unless
    // keepRunningWhenSilent_ is set.
    if (shouldBeUpdated() && input_.isConnected() && (keepRunningWhenSilent_ || !meter_.isSilent()))
        return engine::ProcessFunction::of<&VuMeterNode::process>(this);
    return {};
}

void VuMeterNode::refreshProcessFunction(engine::Processable* child)
{
    // Taken before the refresh so that rest() runs only on the step from running to stopped, which
    // includes stopping because of silence.
    const bool wasRunning = !processFunction().isNone();
    SharedMemoryAnalysisAtomNode::refreshProcessFunction(child);
    if (wasRunning && processFunction().isNone())
        rest();
}

void VuMeterNode::activate()
{
    SharedMemoryAnalysisAtomNode::activate();
    wake();
}

void VuMeterNode::deactivate()
{
    SharedMemoryAnalysisAtomNode::deactivate();
    rest();
}

void VuMeterNode::resetState()
{
    rest();
}

engine::PortKind VuMeterNode::inportKind(std::int32_t port)
{
    if (port != 0)
        return engine::PortKind::none;
    // Only setting 2 asks for a stereo source; every other value is treated as mono.
    return meter_.channelSetting() == 2 ? engine::PortKind::audioStereo : engine::PortKind::audioMono;
}

void VuMeterNode::setOption(std::int32_t option, bool value)
{
    if (option != keepRunningWhenSilentOption)
        return;
    keepRunningWhenSilent_ = value;
    wake();
}

void VuMeterNode::process(const engine::BlockContext& context) noexcept
{
    if (meter_.process(*engine::audioInputOf(&input_), context.frames, context.sampleRate,
                       context.meterUpdate, record(engine::VuMeter::recordBytes)))
        recache();
}

void VuMeterNode::wake()
{
    // The order matters: re-caching first would let getProcessFunction see the old silence and
    // return the empty function, leaving the meter asleep.
    meter_.wake();
    recache();
}

void VuMeterNode::rest()
{
    meter_.rest(record(engine::VuMeter::recordBytes));
}

} // namespace kvl::mirror
