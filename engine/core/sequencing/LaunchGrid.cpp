/*
 * Moves grid points in bar, beat and tick form and tests them against a launch quantisation. The
 * move adds ticks, then carries ticks into beats before beats into bars, since the first carry can
 * change the beat count that the second one divides.
 */
#include "engine/core/sequencing/LaunchGrid.h"

#include <algorithm>

namespace engine {

namespace {

// Floor division and its remainder (0 <= remainder < divisor).
void carry(std::int32_t& low, std::int32_t& high, std::int32_t divisor)
{
    // C++ division truncates toward zero, so a negative remainder takes one more borrow: low -1
    // with divisor 4 gives remainder 3 and quotient -1.
    std::int32_t quotient = low / divisor;
    std::int32_t remainder = low % divisor;
    if (remainder < 0) {
        remainder += divisor;
        --quotient;
    }
    low = remainder;
    high += quotient;
}

} // namespace

TickRecord moveGridPoint(const TickRecord& point, double beats, const BlockContext& context)
{
    // The tick rate counts ticks in a whole note. At rate 16 in 6/8 a beat of the bar has 2 ticks,
    // while a move of 1.0 beats, a quarter note, adds 4.
    const std::int32_t ticksPerBeat = std::max(context.tickRate / std::max(context.denominator, 1), 1);
    const std::int32_t beatsPerBar = std::max(context.numerator, 1);
    std::int32_t tick = point.tickInBeat + static_cast<std::int32_t>((context.tickRate / 4) * beats);
    std::int32_t beat = point.beatInBar;
    std::int32_t bar = point.bar;
    carry(tick, beat, ticksPerBeat);
    carry(beat, bar, beatsPerBar);
    TickRecord moved = point;
    moved.bar = bar;
    moved.beatInBar = static_cast<std::int16_t>(beat);
    moved.tickInBeat = static_cast<std::int16_t>(tick);
    moved.beat = point.beat + beats;
    return moved;
}

bool qualifiesForLaunch(std::int32_t quantization, const TickRecord& point)
{
    const bool onBar = point.beatInBar == 0 && point.tickInBeat == 0;
    switch (quantization) {
    case 2:
        return (point.bar & 7) == 0 && onBar;
    case 3:
        return (point.bar & 3) == 0 && onBar;
    case 4:
        return (point.bar & 1) == 0 && onBar;
    case 5:
        return onBar;
    case 6:
        return (point.beatInBar & 1) == 0 && point.tickInBeat == 0;
    case 7:
        return point.tickInBeat == 0;
    case 8:
        // At tick rate 16 a quarter note has 4 ticks, so even ticks fall on eighths.
        return (point.tickInBeat & 1) == 0;
    default:
        return true;
    }
}

} // namespace engine
