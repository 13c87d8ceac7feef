#pragma once

#include "kavel_core/PreviewTransportBase.h"

namespace kvl::core {

// The engine's side of a file preview player's transport: whether the player follows the
// document's transport (message 0, posted every time) and the transport of its own, which it marks as
// a preview transport's own when it is read or given one. Model thread.
class PreviewTransport : public PreviewTransportBase
{
public:
    using PreviewTransportBase::PreviewTransportBase;

    mirror::EngineObjectNode* createEngineNode() override;
    void setTransport(Transport* target) override;
    void afterRead(const olvest::core::ReadOptions& options) override;
};

} // namespace kvl::core
