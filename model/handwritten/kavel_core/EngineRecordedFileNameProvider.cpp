#include "kavel_core/EngineRecordedFileNameProvider.h"

#include "engine/mirror/routing/HardwareAudioSourceNode.h"

namespace kvl::core {

EngineObjectNode* EngineRecordedFileNameProvider::createEngineNode()
{
    return new RecordedFileNameProviderNode(this);
}

} // namespace kvl::core
