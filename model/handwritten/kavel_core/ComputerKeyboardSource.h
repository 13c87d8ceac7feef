#pragma once

#include "kavel_core/ComputerKeyboardSourceBase.h"

namespace kvl::core {

// The engine's side of the computer keyboard's note source. Model thread.
class ComputerKeyboardSource : public ComputerKeyboardSourceBase
{
public:
    using ComputerKeyboardSourceBase::ComputerKeyboardSourceBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
