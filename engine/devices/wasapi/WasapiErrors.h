#pragma once

#include "base/core/String.h"

#include <cstdint>

namespace engine::devices {

// The text of a WASAPI result, "" for results without one.
base::core::String wasapiErrorText(std::int32_t result);
// Throws IOException "WASAPI error calling <call> (<line>)\n\n<text>", or, for a result without a
// text, "<call> returned error code: 0x<low 16 bits>, facility: 0x<bits 16-28>\n in <file> : <line>".
[[noreturn]] void throwWasapiError(const char* call, std::int32_t result, int line);

} // namespace engine::devices
