/*
 * Brings a position into range with two floor divisions, ticks into beats first and then beats
 * into bars, so that a carry out of the ticks can still move the bar.
 */
#include "engine/core/graph/BarPosition.h"

namespace engine {

namespace {

// value = quotient x divisor + remainder with 0 <= remainder < divisor (divisor > 0).
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor, std::int64_t& remainder) noexcept
{
    std::int64_t quotient = value / divisor;
    remainder = value % divisor;
    // C++ division truncates toward zero: -1 / 4 gives 0 remainder -1, corrected here to -1
    // remainder 3.
    if (remainder < 0) {
        remainder += divisor;
        --quotient;
    }
    return quotient;
}

} // namespace

BarPosition normalizeBarPosition(BarPosition position, const TimeSignature& signature) noexcept
{
    // Widened so that the carry from the ticks cannot overflow the 16-bit field before the bar
    // takes it.
    std::int64_t beat = position.beat;
    if (signature.denominator != 0) {
        const std::int64_t ticksPerBeat = signature.ticks / signature.denominator;
        if (ticksPerBeat > 0) {
            std::int64_t tick;
            beat += floorDivide(position.tick, ticksPerBeat, tick);
            position.tick = static_cast<std::int16_t>(tick);
        }
    }
    if (signature.beatsPerBar > 0) {
        std::int64_t inBar;
        position.bar =
            static_cast<std::int32_t>(position.bar + floorDivide(beat, signature.beatsPerBar, inBar));
        beat = inBar;
    }
    position.beat = static_cast<std::int16_t>(beat);
    return position;
}

} // namespace engine
