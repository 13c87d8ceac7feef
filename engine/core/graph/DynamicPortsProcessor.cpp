/*
 * Builds a processor's ports from its creation record and decides when it becomes ready.
 * createPorts appends the ports, and each connection then rechecks the inports until the required
 * ones are connected; after that ready_ stays set and onReady does not run again.
 */
#include "engine/core/graph/DynamicPortsProcessor.h"

namespace engine {

const Outport* DynamicPortsProcessor::getOutport(std::int32_t port)
{
    return ownOutport(port);
}

Inport* DynamicPortsProcessor::getInport(std::int32_t port)
{
    return port >= 0 && port < inportCount() ? inports_[port].get() : nullptr;
}

void DynamicPortsProcessor::inportConnected(std::int32_t)
{
    if (!ready_)
        updateReady();
}

void DynamicPortsProcessor::inportDisconnected(std::int32_t)
{
    if (ready_)
        updateReady();
}

void DynamicPortsProcessor::createPorts(const ProcessorCreationRecord& record,
                                        const ProcessorCreationParameters&)
{
    inports_.reserve(inports_.size() + record.inputs.view().size());
    outports_.reserve(outports_.size() + record.outputs.view().size());
    for (PortKind kind : record.inputs.view())
        inports_.emplace_back(Inport::create(kind));
    // Each rate shift doubles the frames: a block size of 512 at shift 2 gives 2048.
    const std::int32_t rateFrames = record.format.blockSize << record.rateShift;
    for (PortKind kind : record.outputs.view()) {
        const std::int32_t j = static_cast<std::int32_t>(outports_.size());
        outports_.emplace_back(Outport::create(kind, outportFrames(j, rateFrames)));
    }
}

void DynamicPortsProcessor::updateReady()
{
    // A null inport counts as unconnected, and an optional one does not hold the processor back.
    for (std::int32_t i = 0; i < inportCount(); ++i) {
        const Inport* inport = inports_[i].get();
        if ((!inport || !inport->isConnected()) && !isInportOptional(i))
            return;
    }
    if (!ready_) {
        ready_ = true;
        onReady();
    }
}

} // namespace engine
