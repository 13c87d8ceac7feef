#pragma once
// Constants that processors of the engine share: small vectors for 4-wide arithmetic, the floor of
// the decibel conversion and the pitch-ratio tables of the oscillators. All are read-only; the
// tables are built on first use (the engine's constructor asks for them before any audio runs).

#include <cstdint>

namespace engine::constants {

alignas(16) inline constexpr float risingQuarterRamp[4] = {0.25f, 0.5f, 0.75f, 1.0f};
alignas(16) inline constexpr float fallingQuarterRamp[4] = {0.75f, 0.5f, 0.25f, 0.0f};
alignas(16) inline constexpr float halves[4] = {0.5f, 0.5f, 0.5f, 0.5f};
alignas(16) inline constexpr float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
alignas(16) inline constexpr float twos[4] = {2.0f, 2.0f, 2.0f, 2.0f};
alignas(16) inline constexpr float fours[4] = {4.0f, 4.0f, 4.0f, 4.0f};
alignas(16) inline constexpr double zeroDoubles[2] = {0.0, 0.0};

// 10^-15 in single precision: the smallest linear value the decibel conversion looks at (-300 dB).
extern const float decibelFloor;
// 10^-8: the threshold below which generic module nodes treat a value as zero.
extern const double smallThreshold;

// 512 semitone offsets, -256 to +255: entry j is 2^((j - 256) / 12) in single precision, and its
// reciprocal. Index pitchRatioCentre is the ratio 1.
inline constexpr std::int32_t pitchRatioCount = 512;
inline constexpr std::int32_t pitchRatioCentre = 256;
const float* pitchRatios();
const float* inversePitchRatios();

} // namespace engine::constants
