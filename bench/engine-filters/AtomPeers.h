#pragma once
// Plain loops the filter atoms are measured against.

#include <cstdint>
#include <vector>

namespace peers {

// A mono biquad in double precision (transposed direct form II): state holds s1, s2.
void biquadMono(float* out, const float* in, const double* coefficients, double* state, std::int32_t frames);

// The maximum of the last `length` samples by a monotonic deque of indices (the textbook O(1)
// amortised window maximum); the deque and the sample history live in the caller's vectors.
struct DequeMaximum
{
    explicit DequeMaximum(std::int32_t length);
    void process(float* out, const float* in, std::int32_t frames);

    std::int32_t length;
    std::int64_t position = 0;
    std::vector<float> values;       // ring of the deque's samples, by position modulo the size
    std::vector<std::int64_t> deque; // ring of positions
    std::size_t head = 0, tail = 0;  // deque spans [head, tail)
};

// Per frame a 16-tap dot product of a phase's weights (a table row plus its deltas times the
// fraction, phases varying per frame) with 16 consecutive samples of a mono ring: the windowed-sinc
// read in its plainest form.
void firRead(float* out, const float* ring, std::uint32_t size, std::uint32_t start, const float* table,
             std::int32_t frames);

} // namespace peers
