#pragma once

#include "kavel_core/ControlScriptNoteSourceBase.h"

namespace kvl::core {

// The engine's side of a control script's note source. Model thread.
class ControlScriptNoteSource : public ControlScriptNoteSourceBase
{
public:
    using ControlScriptNoteSourceBase::ControlScriptNoteSourceBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
