#pragma once

#include "kavel_core/PreviewTransportBase.h"

namespace kvl::core {

// The engine's side of a file preview player's transport: whether the player follows the
// document's transport (message 0 when it changes) and the transport of its own. Model thread.
class PreviewTransport : public PreviewTransportBase
{
public:
    using PreviewTransportBase::PreviewTransportBase;

    EngineObjectNode* createEngineNode() override;
    void applyUseDocumentTransport(bool value) override;
};

} // namespace kvl::core
