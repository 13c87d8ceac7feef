#pragma once

#include "kavel_core/ProxyOutPortComponentBase.h"

namespace kvl::core {

// The engine's side of a generic module's output seen from inside the module: a sink. Model thread.
class ProxyOutPortComponent : public ProxyOutPortComponentBase
{
public:
    // A proxy node of the port's kind (mono or stereo audio, notes); none for any other kind.
    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
