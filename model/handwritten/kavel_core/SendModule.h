#pragma once

#include "kavel_core/SendModuleBase.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a send: its pre-fader switch and its output alignment delay reach its node
// as messages each time the application applies them (also an unchanged value). Model thread.
class SendModule : public SendModuleBase
{
public:
    using SendModuleBase::SendModuleBase;

    void applyOutputAlignmentCompensationDelay(std::int32_t value) override;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
