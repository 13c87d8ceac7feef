#pragma once

#include "kavel_core/ProxyInPortComponentBase.h"

namespace kvl::core {

// The engine's side of a generic module's input seen from inside the module: a source. Model thread.
class ProxyInPortComponent : public ProxyInPortComponentBase
{
public:
    // A proxy node of the port's kind (mono or stereo audio, notes); none for any other kind.
    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
