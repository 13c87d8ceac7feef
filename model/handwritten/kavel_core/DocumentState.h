#pragma once

#include "kavel_core/DocumentStateBase.h"

namespace kvl::core {

// The engine's side of the document's state objects. Their shared onset timelines have no node
// class yet: the node keeps none. Model thread.
class DocumentState : public DocumentStateBase
{
public:
    using DocumentStateBase::DocumentStateBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
