#include "kavel_core/TimeSignatureEvent.h"

namespace kvl::core {

EngineObjectNode* TimeSignatureEvent::createEngineNode()
{
    return nullptr;
}

} // namespace kvl::core
