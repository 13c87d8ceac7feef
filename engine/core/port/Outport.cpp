/*
 * Picks the outport class for a kind; the three kind ranges do not overlap, so the order of the
 * tests is free, and codes such as -1 or 22 give null.
 */
#include "engine/core/port/Outport.h"

#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"

namespace engine {

namespace {

constexpr std::int32_t eventPortCapacity = 64;

} // namespace

Outport::~Outport() = default;

Outport* Outport::create(PortKind kind, std::int32_t frames)
{
    if (isAudioKind(kind))
        return new AudioOutport(frames, audioChannels(kind));
    if (isDiscreteParameterKind(kind))
        return new DiscreteParameterOutport(kind, eventPortCapacity);
    if (isEventKind(kind))
        return new EventOutport(kind, eventPortCapacity);
    return nullptr;
}

} // namespace engine
