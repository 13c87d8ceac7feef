#pragma once

#include "kavel_core/InstrumentNoteEventBase.h"

namespace kvl::core {

// A note of an instrument: its pitch and velocities go to its node. Model thread only.
class InstrumentNoteEvent : public InstrumentNoteEventBase
{
public:
    using InstrumentNoteEventBase::InstrumentNoteEventBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
