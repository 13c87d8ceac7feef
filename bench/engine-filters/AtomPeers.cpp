/*
 * Runs a mono biquad, a sliding-window maximum and a 16-tap ring read over buffers the caller
 * supplies. The biquad and the maximum keep state between calls, so consecutive calls continue one
 * stream. The ring read keeps nothing and begins at the start index it is given.
 */
#include "AtomPeers.h"

namespace peers {

void biquadMono(float* out, const float* in, const double* coefficients, double* state, std::int32_t frames)
{
    const double a1 = coefficients[0], a2 = coefficients[1], b0 = coefficients[2], b1 = coefficients[3],
                 b2 = coefficients[4];
    double s1 = state[0], s2 = state[1];
    for (std::int32_t i = 0; i < frames; ++i) {
        const double x = in[i];
        const double y = b0 * x + s1;
        // s1 needs the previous frame's s2, so it must be updated first.
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        out[i] = float(y);
    }
    state[0] = s1;
    state[1] = s2;
}

// One slot beyond the window length, because a sample is pushed before the expired one is dropped.
// With length 3 and input 3, 2, 1, 0, the fourth push fills all 4 slots and tail meets head;
// position 0 then expires and the output is 2.
DequeMaximum::DequeMaximum(std::int32_t length_)
    : length(length_), values(std::size_t(length_) + 1), deque(std::size_t(length_) + 1)
{
}

void DequeMaximum::process(float* out, const float* in, std::int32_t frames)
{
    const std::size_t size = deque.size();
    for (std::int32_t i = 0; i < frames; ++i, ++position) {
        const float x = in[i];
        // A sample no larger than x can't be the maximum while x is in the window, so it is
        // dropped from the back. The values left fall strictly from head to tail, which puts the
        // maximum at head.
        while (head != tail && values[(tail + size - 1) % size] <= x)
            tail = (tail + size - 1) % size;
        deque[tail] = position;
        values[tail] = x;
        tail = (tail + 1) % size;
        // The window moves by one position a frame, so at most one entry expires and a single test
        // is enough.
        if (deque[head] <= position - length)
            head = (head + 1) % size;
        out[i] = values[head];
    }
}

void firRead(float* out, const float* ring, std::uint32_t size, std::uint32_t start, const float* table,
             std::int32_t frames)
{
    const std::uint32_t mask = size - 1;
    for (std::int32_t i = 0; i < frames; ++i) {
        // The product wraps modulo 2^32. Its top 8 bits pick one of 256 rows of 32 floats, and the
        // next 16 bits are the fraction. For i = 0 that is row 158 and fraction 14201, used
        // unscaled, so the row's deltas must be per 1/65536 of a phase.
        const std::uint32_t position = 0x9E3779B9u * std::uint32_t(i + 1);
        const float* row = table + std::size_t(position >> 24) * 32;
        const float fraction = float((position >> 8) & 0xFFFF);
        float sum = 0;
        for (std::int32_t k = 0; k < 16; ++k)
            sum += (row[k] + row[16 + k] * fraction) * ring[(start + std::uint32_t(i + k)) & mask];
        out[i] = sum;
    }
}

} // namespace peers
