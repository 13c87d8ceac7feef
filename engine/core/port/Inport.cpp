/*
 * Makes the inport for a kind and records at connection both the source and a buffer pointer,
 * ignoring a repeated connection to the same source.
 */
#include "engine/core/port/Inport.h"

#include "engine/core/port/Outport.h"

namespace engine {

Inport::~Inport() = default;

Inport* Inport::create(PortKind kind)
{
    if (isAudioKind(kind))
        return new AudioInport;
    if (isEventKind(kind))
        return new EventInport;
    if (isDiscreteParameterKind(kind))
        return new DiscreteParameterInport;
    return nullptr;
}

bool Inport::connectCachingOwnBuffer(const Outport* outport) noexcept
{
    if (outport == source_)
        return false;
    source_ = outport;
    cachedBuffer_ = outport ? outport->ownBuffer() : nullptr;
    return true;
}

bool AudioInport::connect(const Outport* outport)
{
    if (outport == source_)
        return false;
    source_ = outport;
    // A source without its own buffer caches null even if its link leads to one; a source with
    // both caches what the link resolves to.
    if (!outport || !outport->hasOwnBuffer())
        cachedBuffer_ = nullptr;
    else if (!outport->link())
        cachedBuffer_ = outport->ownBuffer();
    else
        cachedBuffer_ = Outport::resolvedBuffer(outport->link());
    return true;
}

} // namespace engine
