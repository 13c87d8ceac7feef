#pragma once

#include <cstdint>

namespace engine {

struct AudioBuffer;

// Moves a value towards its target without zipper noise: each frame it covers k x distance² (fast
// for large jumps), never less than a minimum step (so it always lands exactly on the target).
// Users set sampleRate, speed and minimumFraction, then call setRange; they write target directly,
// and current too to jump. A minimum fraction of -1 switches gliding off.
struct ValueGlide
{
    static constexpr float glidingOff = -1.0f;

    // k = e^speed / (sample rate x range) (1 for range 0); minimum step = range x minimum
    // fraction / sample rate.
    void setRange(float newRange) noexcept;
    // The slice's values into the buffer: the constant target when nothing moves or gliding is off
    // (current then stays where it was); else one value per frame. Whether the value moved.
    bool render(AudioBuffer& buffer, std::int32_t frames) noexcept;

    float target = 0;
    float current = 0;
    float k = 1;
    float minimumStep = 0;
    float sampleRate = 44100;
    float speed = 7.0f;
    float minimumFraction = 0.1f;
    float range = 0;
};

} // namespace engine
