#pragma once

#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"

namespace engine {

// Outports that stand for silence. Their buffers are the constant zero and are never written:
// processors link a virtual outport to one of them instead of writing zeros, and the engine writes
// the stereo one to the device while it renders offline. Shared by the whole process, created
// before main runs and alive until the process ends; any thread may read them.
inline constexpr std::int32_t silentOutportFrames = 16384;

// Handed out const: nothing can reach their buffers to write them.
const AudioOutport& silentMonoOutport() noexcept;
const AudioOutport& silentStereoOutport() noexcept;
// An event outport of note trigger events (capacity 32) that is never filled.
const EventOutport& emptyEventOutport() noexcept;

} // namespace engine
