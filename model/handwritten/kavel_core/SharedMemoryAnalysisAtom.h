#pragma once

#include "kavel_core/SharedMemoryAnalysisAtomBase.h"

#include "engine/mirror/analysis/AnalysisAtomNode.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of every analysis atom with a record in the meter memory: its node is built
// around its helper's node (created on demand) and is told of a changed absolute delay (message
// 1). Model thread.
class SharedMemoryAnalysisAtom : public SharedMemoryAnalysisAtomBase
{
public:
    using SharedMemoryAnalysisAtomBase::SharedMemoryAnalysisAtomBase;

    // What the atom's node is built from: the atom, its helper's node and its absolute delay. The
    // node takes the helper's node over. Also used by the nodes that embed a VU meter.
    mirror::AnalysisNodeSetup analysisSetup();
    void applyAbsoluteDelayRelativeToInput(std::int32_t value) override;
};

} // namespace kvl::core
