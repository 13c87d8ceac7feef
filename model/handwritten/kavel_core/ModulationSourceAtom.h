#pragma once

#include "kavel_core/ModulationSourceAtomBase.h"

namespace kvl::core {

// A modulation source inside device contents or behind a macro: its node passes its input through
// (per voice) and mixes the sounding voices for the mappings that are not per voice. Model thread.
class ModulationSourceAtom : public ModulationSourceAtomBase
{
public:
    using ModulationSourceAtomBase::ModulationSourceAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
    const engine::ProcessorCreator* getProcessorCreator() const override;
};

} // namespace kvl::core
