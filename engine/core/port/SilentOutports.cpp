#include "engine/core/port/SilentOutports.h"

namespace engine {

const AudioOutport& silentMonoOutport() noexcept
{
    static const AudioOutport outport(silentOutportFrames, 1);
    return outport;
}

const AudioOutport& silentStereoOutport() noexcept
{
    static const AudioOutport outport(silentOutportFrames, 2);
    return outport;
}

const EventOutport& emptyEventOutport() noexcept
{
    static const EventOutport outport(PortKind::noteTrigger, 32);
    return outport;
}

namespace {

// Creates them before main, so that no audio thread is the first to ask.
[[maybe_unused]] const bool created = (silentMonoOutport(), silentStereoOutport(), emptyEventOutport(), true);

} // namespace

} // namespace engine
