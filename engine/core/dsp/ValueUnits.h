#pragma once

#include "engine/core/dsp/AudioBuffer.h"

#include <cstdint>

namespace engine {

// Codes of the numeric domains a value can be expressed in (the ordinals of the schema's
// NumericDomain enumeration).
enum class NumericDomain : std::int32_t {
    linear = 0,
    decibel = 1,
    pitch = 2, // MIDI key number, 69 = 440 Hz
    log10 = 3,
    reciprocal = 4,
    cubic = 5,
    pitchRelative = 6, // semitones
};

// Converts `frames` frames of values from one domain into another, by way of the linear value.
// Destination and source have the same layout and may be the same buffer; a constant source gives
// a constant destination. Conversion into "cubic" (a cube root) is not done: the destination then
// holds the linear value. Unknown codes count as "linear". Audio thread; no allocation.
void convertValueUnits(NumericDomain from, NumericDomain to, AudioBuffer* destination,
                       const AudioBuffer* source, std::uint32_t frames);

} // namespace engine
