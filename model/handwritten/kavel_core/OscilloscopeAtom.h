#pragma once

#include "kavel_core/OscilloscopeAtomBase.h"

namespace kvl::core {

// The engine's side of an oscilloscope: is_frozen goes to the node as message 4. Model thread.
class OscilloscopeAtom : public OscilloscopeAtomBase
{
public:
    using OscilloscopeAtomBase::OscilloscopeAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
