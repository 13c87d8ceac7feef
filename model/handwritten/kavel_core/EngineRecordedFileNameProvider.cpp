#include "kavel_core/EngineRecordedFileNameProvider.h"

#include "engine/mirror/recording/RecordedFileNameProviderNode.h"

namespace kvl::core {

EngineObjectNode* EngineRecordedFileNameProvider::createEngineNode()
{
    return new RecordedFileNameProviderNode(this, getBaseName().toUtf8(), getRecordingNumber());
}

} // namespace kvl::core
