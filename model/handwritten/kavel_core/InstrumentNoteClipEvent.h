#pragma once

#include "kavel_core/InstrumentNoteClipEventBase.h"

namespace kvl::core {

// A clip of instrument notes: the clip event's hooks, nothing of its own. Model thread only.
class InstrumentNoteClipEvent : public InstrumentNoteClipEventBase
{
public:
    using InstrumentNoteClipEventBase::InstrumentNoteClipEventBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
