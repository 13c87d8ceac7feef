#pragma once

#include "kavel_core/TemporalEventBase.h"

namespace kvl::core {

// The engine's side of every event a timeline holds: a change of "time" from the application is
// stored when it differs and then posted to the event's node, also when it did not change (the
// node then tells the sequencers of its timeline again). The hooks of the subclasses do the same
// with their own members. Without a node nothing is posted: a node made later reads the model.
//
// Model thread only.
class TemporalEvent : public TemporalEventBase
{
public:
    using TemporalEventBase::TemporalEventBase;

    void applyTime(double value) override;

protected:
    // The enumeration hook: stores `value` when it differs, then posts the stored value's ordinal
    // as an int32.
    void storeAndPostOrdinal(std::int32_t message, olvest::core::EnumValue*& field,
                             olvest::core::EnumValue* value);
};

} // namespace kvl::core
