#pragma once
// What the dynamics atoms share on the model side: the published level range's settings, read
// from a transfer-function atom's analysis helper, and the node that owns the helper's node.

#include "kavel_common_atoms/TransferFunctionAtom.h"

#include "engine/core/processors/dynamics/DynamicsAtomProcessors.h"

namespace kvl::mirror {
class EngineObjectNode;
} // namespace kvl::mirror

namespace kvl::common_atoms {

// The helper's should_be_updated_by_engine and offset_into_shared_memory; nothing published
// without a helper.
engine::LevelRangeSettings levelRangeSettings(const TransferFunctionAtom& atom);

// A transfer-function atom node around the helper's node (none without a helper), synchronised.
kvl::mirror::EngineObjectNode* createTransferFunctionNode(TransferFunctionAtom& atom);

} // namespace kvl::common_atoms
