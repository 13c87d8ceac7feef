#pragma once

#include <cstdint>

namespace engine {

// A musical position: bar, beat in the bar and tick in the beat.
struct BarPosition
{
    std::int32_t bar;
    std::int16_t beat;
    std::int16_t tick;

    friend bool operator==(const BarPosition&, const BarPosition&) = default;
};

// A time signature: beats per bar, the note value of a beat and ticks per whole bar of that
// denominator (16 ticks with 4/4 make 4 ticks per beat).
struct TimeSignature
{
    std::int32_t beatsPerBar = 4;
    std::int32_t denominator = 4;
    std::int32_t ticks = 16;
};

// Carries ticks outside 0 .. ticks per beat - 1 into the beat and beats outside
// 0 .. beats per bar - 1 into the bar, in either direction. A signature without whole ticks per
// beat (ticks / denominator < 1, a zero denominator included) leaves the tick where it is, and
// one with beats per bar <= 0 leaves the beat where it is; neither is carried.
BarPosition normalizeBarPosition(BarPosition position, const TimeSignature& signature) noexcept;

} // namespace engine
