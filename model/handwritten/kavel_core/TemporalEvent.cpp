/*
 * Stores an event's changed members and posts them to its node. Subclasses share
 * storeAndPostOrdinal for their own enumerations by passing the message number and a reference to
 * the field.
 */
#include "kavel_core/TemporalEvent.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EventMessages.h"
#include "olvest/core/types/EnumValue.h"

namespace kvl::core {

void TemporalEvent::applyTime(double value)
{
    storeAndPostAlways(messages::event::time, time_, value);
}

void TemporalEvent::storeAndPostOrdinal(std::int32_t message, olvest::core::EnumValue*& field,
                                        olvest::core::EnumValue* value)
{
    olvest::core::storeIfChanged(field, value);
    // A null field is posted as 0, the same number as an enumeration value whose id is 0.
    if (engineNodeIfCreated())
        postAttributeChange(message, engine::Arguments::withInt32(field ? field->getValueId() : 0));
}

} // namespace kvl::core
