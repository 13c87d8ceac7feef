#pragma once

#include "engine/core/processors/rates/PolyphaseHalfbandFilter.h"

#include <cstdint>

namespace engine {

class SampleStream;

// One of the audio player's two grain voices: where it reads the stream (32.32 fixed-point source
// frames), how fast, and where it is in its fade. A voice in use and active renders its grain; in
// use and inactive it counts its frames down in silence. Audio thread only.
struct AudioPlayerVoice
{
    // The source frame that no region end reaches: no limit.
    static constexpr std::int64_t noRegionEnd = (std::int64_t(1) << 62) - 1;

    std::int32_t fadePos = 0;   // 0 silent .. fadeLen full
    std::int32_t remaining = 0; // frames before the fade-out starts; negative while fading out
    std::int32_t mode = 1;      // signals summed per channel: 1 plain, 4 subbands
    std::int32_t channels = 0;  // the stream's channel count; 2 reads stereo, any other mono
    bool cut = false;           // stops without a fade-out
    bool active = false;
    std::int32_t bandOffset[4] = {}; // source frames added to pos per band (plain: [0] only)
    std::int64_t pos = 0;            // 32.32 source frames
    std::int64_t incr = 0;           // 32.32 source frames per output frame, negative reversed
    bool inUse = false;
    std::int64_t regionEnd = noRegionEnd; // the voice is silent from this source frame on
    SampleStream* stream = nullptr;
    bool oversample = false; // interpolates at twice the rate and decimates
    // The half-band decimator of the 2x loops: lanes {left, right at pos, left, right half a step
    // earlier}; previousInput holds the last frame's samples at pos + incr / 2.
    PolyphaseHalfbandFilter halfband;

    // Clears every field and the filter history, and sets the decimator's three stages.
    void reset() noexcept;
    std::int64_t integerPosition() const noexcept { return pos >> 32; }
};

} // namespace engine
