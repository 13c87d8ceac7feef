#pragma once

#include "engine/core/graph/BlockContext.h"

#include <cstdint>

namespace engine {

// The launch grid: the transport's tick records of the slice are the grid points at which launches
// happen. A launch quantisation value (0 the document's, 1 off, 2 eight bars, 3 four bars, 4 two
// bars, 5 a bar, 6 a half note, 7 a beat, 8 an eighth, 9 a sixteenth) says which points qualify.

// The point moved by `beats`: the tick inside the beat by (tickRate / 4) × beats (truncated), then
// carried into beats and bars by the context's time signature in both directions (negative values
// borrow), and the position by `beats`. The time stays.
TickRecord moveGridPoint(const TickRecord& point, double beats, const BlockContext& context);

// Whether the point is a launch point for a quantisation other than 0. Values outside 1 to 9
// qualify always. The bar tests look at the low bits, so negative bars count as positive ones do.
bool qualifiesForLaunch(std::int32_t quantization, const TickRecord& point);

} // namespace engine
