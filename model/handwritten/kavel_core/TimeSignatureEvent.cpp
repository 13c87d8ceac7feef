/*
 * Answers node creation with null, so the event stays in the model only.
 */
#include "kavel_core/TimeSignatureEvent.h"

namespace kvl::core {

mirror::EngineObjectNode* TimeSignatureEvent::createEngineNode()
{
    return nullptr;
}

} // namespace kvl::core
