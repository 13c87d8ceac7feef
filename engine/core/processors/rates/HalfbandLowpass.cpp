/*
 * Filters interleaved audio in place by running each channel through two allpass chains side by
 * side and averaging them. process cuts a call into pieces that fit the work buffer and picks the
 * filter instance for the channel count. filter spreads the samples into lanes, runs one stage
 * after another over the whole piece and merges the lanes again. History is loaded before a stage
 * and stored after it, so pieces and calls join without a seam.
 */
#include "engine/core/processors/rates/HalfbandLowpass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace engine {

namespace {

// Path A and path B coefficients, stage 1 first.
constexpr float pathA[HalfbandLowpass::stageCount] = {0.0366815031f, 0.274631768f, 0.561098993f,
                                                      0.769741833f,  0.89226079f,  0.962094545f};
constexpr float pathB[HalfbandLowpass::stageCount] = {0.136547625f, 0.423138618f, 0.677540064f,
                                                      0.839889646f, 0.931541979f, 0.987816393f};

} // namespace

void HalfbandLowpass::Deleter::operator()(float* p) const noexcept
{
    // The buffer comes from std::aligned_alloc, which pairs with std::free and not with delete.
    std::free(p);
}

void HalfbandLowpass::clear() noexcept
{
    for (std::int32_t s = 0; s < stageCount; ++s)
        for (std::int32_t l = 0; l < maxLanes; ++l)
            x1_[s][l] = x2_[s][l] = y1_[s][l] = y2_[s][l] = 0;
    for (float& b : previousB_)
        b = 0;
}

// A capacity of at least 1 keeps process moving: with 0 its pieces would be empty and the loop
// would not end.
HalfbandLowpass::HalfbandLowpass(std::int32_t frameCapacity) : capacity_(std::max(frameCapacity, 1))
{
    // std::aligned_alloc is given a multiple of its alignment. Eight lanes of four bytes already
    // make 32 bytes per frame, so the rounding matters only if maxLanes changes.
    const std::size_t bytes = (std::size_t(capacity_) * maxLanes * sizeof(float) + 31) & ~std::size_t(31);
    auto* work = static_cast<float*>(std::aligned_alloc(32, bytes));
    if (!work)
        throw std::bad_alloc();
    std::memset(work, 0, bytes);
    work_.reset(work);
}

void HalfbandLowpass::process(std::int32_t frames, float* data, std::int32_t channels) noexcept
{
    // With a capacity of 128, a call of 300 frames runs as 128, 128 and 44.
    for (std::int32_t done = 0; done < frames;) {
        const std::int32_t n = std::min(frames - done, capacity_);
        float* piece = data + std::size_t(done) * std::size_t(channels);
        switch (channels) {
        case 1:
            filter<1>(n, piece);
            break;
        case 2:
            filter<2>(n, piece);
            break;
        case 4:
            filter<4>(n, piece);
            break;
        default:
            return;
        }
        done += n;
    }
}

template <std::int32_t Channels> void HalfbandLowpass::filter(std::int32_t frames, float* data) noexcept
{
    constexpr std::int32_t lanes = 2 * Channels;
    float* work = work_.get();
    // Lanes of a frame: {A, B} per channel.
    for (std::int32_t i = 0; i < frames; ++i)
        for (std::int32_t c = 0; c < Channels; ++c)
            work[i * lanes + 2 * c] = work[i * lanes + 2 * c + 1] = data[i * Channels + c];
    for (std::int32_t s = 0; s < stageCount; ++s) {
        float coefficient[lanes];
        for (std::int32_t l = 0; l < lanes; ++l)
            coefficient[l] = l % 2 == 0 ? pathA[s] : pathB[s];
        // Only the lanes in use are copied in and out, so a mono call leaves the history of
        // channels 1 to 3 as it was.
        float x1[lanes], x2[lanes], y1[lanes], y2[lanes];
        std::memcpy(x1, x1_[s], sizeof x1);
        std::memcpy(x2, x2_[s], sizeof x2);
        std::memcpy(y1, y1_[s], sizeof y1);
        std::memcpy(y2, y2_[s], sizeof y2);
        for (std::int32_t i = 0; i < frames; ++i) {
            float* v = work + i * lanes;
            for (std::int32_t l = 0; l < lanes; ++l) {
                const float x = v[l];
                // A unit impulse through the first path A stage gives 0.0367, then 0, then 1 -
                // 0.0367² ≈ 0.9987.
                const float y = coefficient[l] * (x - y2[l]) + x2[l];
                // The older value moves on before the newer one replaces it; the other order would
                // lose a frame of history.
                x2[l] = x1[l];
                x1[l] = x;
                y2[l] = y1[l];
                y1[l] = y;
                v[l] = y;
            }
        }
        std::memcpy(x1_[s], x1, sizeof x1);
        std::memcpy(x2_[s], x2, sizeof x2);
        std::memcpy(y1_[s], y1, sizeof y1);
        std::memcpy(y2_[s], y2, sizeof y2);
    }
    for (std::int32_t i = 0; i < frames; ++i) {
        for (std::int32_t c = 0; c < Channels; ++c) {
            // Path B enters one frame late, and previousB_ bridges the gap between pieces. A
            // settled constant of 1 gives 0.5 × (1 + 1) = 1.
            data[i * Channels + c] = 0.5f * (work[i * lanes + 2 * c] + previousB_[c]);
            previousB_[c] = work[i * lanes + 2 * c + 1];
        }
    }
}

} // namespace engine
