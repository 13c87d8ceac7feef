/*
 * Runs add, multiply and divide over float buffers through two shared templates, one for a signal
 * as second input and one for a constant. Each public function passes its operator as a lambda,
 * which the compiler can inline into the loop. The signal functions take the total number of
 * floats, the constant ones channels and frames apart.
 */
#include "PlainLoops.h"

namespace peers {

namespace {

template <class F> void elementwise(float* o, const float* a, const float* b, std::int32_t floats, F f)
{
    for (std::int32_t i = 0; i < floats; ++i)
        o[i] = f(a[i], b[i]);
}

// The frame's values held in locals, so that the loop vectorises for one and two channels alike.
template <class F>
void withConstant(float* o, const float* a, const float* b, std::int32_t channels, std::int32_t frames, F f)
{
    // Any count but 1 is treated as stereo, so channels must be 1 or 2.
    if (channels == 1) {
        // Read once, since a write to o might otherwise change b[0] as far as the compiler knows.
        const float x = b[0];
        for (std::int32_t i = 0; i < frames; ++i)
            o[i] = f(a[i], x);
    } else {
        const float l = b[0], r = b[1];
        for (std::int32_t i = 0; i < frames; ++i) {
            o[2 * i] = f(a[2 * i], l);
            o[2 * i + 1] = f(a[2 * i + 1], r);
        }
    }
}

constexpr auto plus = [](float x, float y) { return x + y; };
constexpr auto times = [](float x, float y) { return x * y; };
constexpr auto over = [](float x, float y) { return x / y; };

} // namespace

// For stereo the caller passes channels times frames: 1,024 frames are 2,048 floats.
void add(float* o, const float* a, const float* b, std::int32_t floats)
{
    elementwise(o, a, b, floats, plus);
}
void addConstant(float* o, const float* a, const float* b, std::int32_t channels, std::int32_t frames)
{
    withConstant(o, a, b, channels, frames, plus);
}
void multiply(float* o, const float* a, const float* b, std::int32_t floats)
{
    elementwise(o, a, b, floats, times);
}
void multiplyConstant(float* o, const float* a, const float* b, std::int32_t channels, std::int32_t frames)
{
    withConstant(o, a, b, channels, frames, times);
}
void divide(float* o, const float* a, const float* b, std::int32_t floats)
{
    elementwise(o, a, b, floats, over);
}
void divideConstant(float* o, const float* a, const float* b, std::int32_t channels, std::int32_t frames)
{
    withConstant(o, a, b, channels, frames, over);
}

} // namespace peers
