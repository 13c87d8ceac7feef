#pragma once

#include "kavel_core/InstrumentNoteEventBase.h"

namespace kvl::core {

// A note of an instrument: its pitch and velocities go to its node. Model thread only.
class InstrumentNoteEvent : public InstrumentNoteEventBase
{
public:
    using InstrumentNoteEventBase::InstrumentNoteEventBase;

    EngineObjectNode* createEngineNode() override;

    void applyPitch(std::int32_t value) override;
    void applyNoteOnVelocity(double value) override;
    void applyNoteOffVelocity(double value) override;
};

} // namespace kvl::core
