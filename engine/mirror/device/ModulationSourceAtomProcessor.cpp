/*
 * Passes input 0 on by pointing a virtual outport at the connected source, so no samples are
 * copied. The constructor and both connection callbacks use relink to keep that pointer current.
 */
#include "engine/mirror/device/ModulationSourceAtomProcessor.h"

#include "engine/core/port/Inport.h"
#include "engine/core/port/SilentOutports.h"

namespace kvl::mirror {

ModulationSourceAtomProcessor::ModulationSourceAtomProcessor(
    const engine::ProcessorCreationRecord& record, const engine::ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    // The count is tested first, since a record without inputs has no first kind to read.
    audioInput_ = record.inputs.count > 0 && engine::isAudioKind(record.inputs.kinds[0]);
    relink();
    updateReady();
}

void ModulationSourceAtomProcessor::inportConnected(std::int32_t port)
{
    DynamicPortsProcessor::inportConnected(port);
    if (port == 0)
        relink();
}

void ModulationSourceAtomProcessor::inportDisconnected(std::int32_t port)
{
    DynamicPortsProcessor::inportDisconnected(port);
    if (port == 0)
        relink();
}

void ModulationSourceAtomProcessor::relink() noexcept
{
    engine::Inport* input = getInport(0);
    const engine::Outport* source = audioInput_ && input ? input->source() : nullptr;
    // Linking to silence rather than null gives readers a buffer even while unconnected.
    forward_.setLink(source ? source : &engine::silentMonoOutport());
}

} // namespace kvl::mirror
