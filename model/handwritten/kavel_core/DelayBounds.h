#pragma once

#include <cstdint>

namespace kvl::core {

class EngineObject;

// The check that every apply hook of a delay, latency or length in frames runs before it stores:
// a value beyond ten minutes at the rate of the object's engine (engine::maxDelayFrames; 44.1 kHz
// without an engine) either way is refused with an exception naming the object's class, the
// member and the bound (IllegalArgumentException), so that the change request fails, is logged and the old
// value stays. Model thread.
void checkDelayFrames(const EngineObject& object, const char* member, std::int32_t frames);

} // namespace kvl::core
