#include "kavel_core/InstrumentNoteEvent.h"

#include "engine/mirror/EventMessages.h"

namespace kvl::core {

void InstrumentNoteEvent::applyPitch(std::int32_t value)
{
    // Held in a signed byte; the definition has checked the range, and the node gets an int32.
    storeAndPostAlways(messages::event::pitch, pitch_, value);
}

void InstrumentNoteEvent::applyNoteOnVelocity(double value)
{
    storeAndPostAlways(messages::event::noteOnVelocity, noteOnVelocity_, value);
}

void InstrumentNoteEvent::applyNoteOffVelocity(double value)
{
    storeAndPostAlways(messages::event::noteOffVelocity, noteOffVelocity_, value);
}

} // namespace kvl::core
