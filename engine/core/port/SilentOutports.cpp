#include "engine/core/port/SilentOutports.h"

namespace engine {

AudioOutport& silentMonoOutport() noexcept
{
    static AudioOutport outport(silentOutportFrames, 1);
    return outport;
}

AudioOutport& silentStereoOutport() noexcept
{
    static AudioOutport outport(silentOutportFrames, 2);
    return outport;
}

EventOutport& emptyEventOutport() noexcept
{
    static EventOutport outport(PortKind::noteTrigger, 32);
    return outport;
}

namespace {

// Creates them before main, so that no audio thread is the first to ask.
[[maybe_unused]] const bool created = (silentMonoOutport(), silentStereoOutport(), emptyEventOutport(), true);

} // namespace

} // namespace engine
