/*
 * Builds the node with the base name, converted to UTF-8, and the recording number held at
 * creation.
 */
#include "kavel_core/EngineRecordedFileNameProvider.h"

#include "engine/mirror/recording/RecordedFileNameProviderNode.h"

namespace kvl::core {

mirror::EngineObjectNode* EngineRecordedFileNameProvider::createEngineNode()
{
    return new mirror::RecordedFileNameProviderNode(this, getBaseName().toUtf8(), getRecordingNumber());
}

} // namespace kvl::core
