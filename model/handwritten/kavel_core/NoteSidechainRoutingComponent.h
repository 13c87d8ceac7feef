#pragma once

#include "kavel_core/NoteSidechainRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of a device's note sidechain input: the selected note source, else the
// notes connected to its inport. Model thread.
class NoteSidechainRoutingComponent : public NoteSidechainRoutingComponentBase
{
public:
    using NoteSidechainRoutingComponentBase::NoteSidechainRoutingComponentBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
