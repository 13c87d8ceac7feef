#pragma once
// The process-wide read-only tables of band-limited interpolation, crossfades and curved ramps:
// the 16-tap windowed-sinc table (sample playback, delay lines, band-limited impulses), the 12-tap
// one of the band-limited step oscillator, the raised-cosine fade-in curves and the bend curves.
//
// Each table is built on first use and never changes afterwards; the engine's constructor builds
// them all (buildInterpolationTables) so that the audio thread only ever reads. Reads take no lock
// and allocate nothing.

#include <cstdint>

namespace engine {

// 16-tap sinc: 257 phase rows (1/256 sample apart) of 16 coefficients then 16 deltas per row,
// 32-byte aligned. The 12-tap table has rows of 12 coefficients then 12 deltas.
inline constexpr std::int32_t sincPhases = 257;
inline constexpr std::int32_t sincTaps = 16;
inline constexpr std::int32_t sincRowFloats = 2 * sincTaps;
inline constexpr std::int32_t sinc12Taps = 12;
inline constexpr std::int32_t sinc12RowFloats = 2 * sinc12Taps;
// The cut-off of the 16-tap table, relative to the Nyquist frequency.
inline constexpr double sincCutoff = 0.85;

// Fade-in curves: curve i (0 to 510) has length 4 (i + 1) and is padded to 2048 floats with 1.0.
inline constexpr std::int32_t fadeCurveCount = 511;
inline constexpr std::int32_t fadeCurveFloats = 2048;
// Bend curves: 1024 bends of 64 points each, as uint16 fractions of 65535.
inline constexpr std::int32_t bendRows = 1024;
inline constexpr std::int32_t bendColumns = 64;

// Builds every table now (idempotent, any thread; the first engine calls it on the model thread).
void buildInterpolationTables();

const float* sincTable();   // sincPhases x sincRowFloats
const float* sinc12Table(); // sincPhases x sinc12RowFloats
const float* fadeTable();   // fadeCurveCount x fadeCurveFloats
// The fade-in curve of `length` frames (a multiple of 4 from 4 to 2044).
inline const float* fadeCurve(std::int32_t length)
{
    return fadeTable() + std::int64_t(length / 4 - 1) * fadeCurveFloats;
}
const std::uint16_t* bendTable(); // bendRows x bendColumns

// x moved along the curve of `bend` (-1 to 1; 0 is the straight line): 0 and 1 stay where they
// are for any bend; a NaN bend counts as 0. x is read from the table in 16128 steps.
float bendCurve(float x, float bend) noexcept;

// Sub-sample positions of the sinc reads: bits 24 to 31 the phase row, bits 8 to 23 the fraction
// between that row and the next; bits 0 to 7 are ignored.
//
// The 16-tap windowed sum over ring[(start + k) & (size - 1)], k = 0 to 15; size is a power of two.
float sincRead(std::uint32_t position, const float* ring, std::uint32_t start, std::uint32_t size) noexcept;
// The same over taps[0] to taps[15], in one piece.
float sincReadAt(std::uint32_t position, const float* taps) noexcept;
// The same over an interleaved stereo ring (frame index start + k): left and right.
void sincReadStereo(std::uint32_t position, const float* ring, std::uint32_t start, std::uint32_t size,
                    float& left, float& right) noexcept;
// The same over an interleaved ring of `channels` channels (up to 4): out[c] for each channel.
void sincReadFrame(std::uint32_t position, const float* ring, std::uint32_t start, std::uint32_t size,
                   std::int32_t channels, float* out) noexcept;
// Adds a band-limited impulse: out[k] += gain x coefficient k, k = 0 to 15.
void addImpulse(float gain, std::uint32_t position, float* out) noexcept;
// The same into 16 interleaved stereo frames, each channel by its own gain.
void addImpulseStereo(float gainLeft, float gainRight, std::uint32_t position, float* out) noexcept;

} // namespace engine
