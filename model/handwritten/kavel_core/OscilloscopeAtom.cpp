/*
 * Creates the oscilloscope's node with its analysis setup and current frozen state.
 */
#include "kavel_core/OscilloscopeAtom.h"

#include "engine/mirror/analysis/OscilloscopeNode.h"

namespace kvl::core {

mirror::EngineObjectNode* OscilloscopeAtom::createEngineNode()
{
    return new mirror::OscilloscopeNode(analysisSetup(), getIsFrozen());
}

} // namespace kvl::core
