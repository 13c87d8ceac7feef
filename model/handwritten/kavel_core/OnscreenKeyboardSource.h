#pragma once

#include "kavel_core/OnscreenKeyboardSourceBase.h"

namespace kvl::core {

// The engine's side of the on-screen keyboard's note source. Model thread.
class OnscreenKeyboardSource : public OnscreenKeyboardSourceBase
{
public:
    using OnscreenKeyboardSourceBase::OnscreenKeyboardSourceBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
