/*
 * Finds the loudness sums and the extremes of both channels in one pass, with the running values
 * in locals until the end.
 */
#include "PlainLoops.h"

#include <algorithm>

namespace peers {

void stereoSumsAndExtremes(const float* x, std::int32_t frames, float squares[2], float low[2], float high[2])
{
    // Seeding from the first frame means x must hold at least one, even if frames is 0.
    float sl = 0, sr = 0, lowL = x[0], lowR = x[1], highL = x[0], highR = x[1];
    for (std::int32_t i = 0; i < frames; ++i) {
        const float l = x[2 * i], r = x[2 * i + 1];
        sl += l * l;
        sr += r * r;
        lowL = std::min(lowL, l);
        lowR = std::min(lowR, r);
        highL = std::max(highL, l);
        highR = std::max(highR, r);
    }
    squares[0] = sl;
    squares[1] = sr;
    low[0] = lowL;
    low[1] = lowR;
    high[0] = highL;
    high[1] = highR;
}

} // namespace peers
