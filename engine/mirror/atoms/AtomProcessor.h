#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/graph/Processor.h"

namespace kvl::mirror {

// Base of the processors of atoms with fixed ports: always ready.
class AtomProcessor : public engine::Processor
{
};

// Base of the processors of atoms whose ports come from the atom's port objects: ready once every
// required inport is connected, checked as soon as the ports exist.
class DynamicPortsAtomProcessor : public engine::DynamicPortsProcessor
{
public:
    void createPorts(const engine::ProcessorCreationRecord& record,
                     const engine::ProcessorCreationParameters& parameters) override
    {
        engine::DynamicPortsProcessor::createPorts(record, parameters);
        updateReady();
    }
};

} // namespace kvl::mirror
