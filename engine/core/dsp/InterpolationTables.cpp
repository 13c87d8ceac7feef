/*
 * Computes the interpolation, fade and bend tables in the constructors of four structs, each held
 * as a function-local static, so the first caller builds a table and concurrent callers wait for
 * it. The sinc reads and impulse writers turn a position into a Phase, which picks a row of the
 * 16-tap table and blends it towards the next row, then weight 16 taps with it. The bend curve
 * reads its own table with linear interpolation. The 12-tap and fade tables are only handed out as
 * pointers.
 */
#include "engine/core/dsp/InterpolationTables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double deltaScale = 1.0 / 65536.0; // one step of the 16-bit fraction

// The value at 0 is the limit of the quotient, which would otherwise be 0 / 0.
double sinc(double x)
{
    return x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
}

// Blackman window over `taps` points, centred at 0.
double blackman(double d, double taps)
{
    // This form gives 0 at d = 0 and 1 at d = ±taps / 2, so callers pass c - taps / 2 to put the
    // peak at c = 0.
    return 0.42 - 0.5 * std::cos(2.0 * pi * d / taps) + 0.08 * std::cos(4.0 * pi * d / taps);
}

struct alignas(32) SincTable
{
    float rows[sincPhases][sincRowFloats];

    SincTable()
    {
        for (std::int32_t a = 0; a < sincPhases; ++a) {
            for (std::int32_t k = 0; k < sincTaps; ++k) {
                // Signed distance from tap k to the read point, in samples. Row 0 has c = 0 at tap
                // 7; row 256 is a full sample further on, so its tap 8 has c = 0.
                const double c = 7 - k + a / 256.0;
                rows[a][k] = float(sincCutoff * blackman(c - 8.0, sincTaps) * sinc(sincCutoff * c));
            }
        }
        // A second pass, because the deltas of row a need the finished coefficients of row a + 1.
        // The last row has no successor and gets zero deltas; it serves as the end point of row
        // 255.
        for (std::int32_t a = 0; a < sincPhases; ++a) {
            for (std::int32_t k = 0; k < sincTaps; ++k) {
                const double next = a + 1 < sincPhases ? rows[a + 1][k] : rows[a][k];
                rows[a][sincTaps + k] = float((next - rows[a][k]) * deltaScale);
            }
        }
    }
};

struct alignas(32) Sinc12Table
{
    float rows[sincPhases][sinc12RowFloats];

    Sinc12Table()
    {
        // Widened from single precision, so that the centre tap narrows back to exactly 0.91f.
        const double cutoff = double(0.91f);
        for (std::int32_t a = 0; a < sincPhases; ++a) {
            for (std::int32_t k = 0; k < sinc12Taps; ++k) {
                const double c = 5 - k + a / 256.0;
                rows[a][k] = float(cutoff * blackman(c - 6.0, sinc12Taps) * sinc(cutoff * c));
            }
        }
        for (std::int32_t a = 0; a < sincPhases; ++a) {
            for (std::int32_t k = 0; k < sinc12Taps; ++k) {
                rows[a][sinc12Taps + k] =
                    a + 1 < sincPhases ? (rows[a + 1][k] - rows[a][k]) * float(deltaScale) : 0.0f;
            }
        }
    }
};

struct alignas(32) FadeTable
{
    float curves[fadeCurveCount][fadeCurveFloats];

    FadeTable()
    {
        for (std::int32_t i = 0; i < fadeCurveCount; ++i) {
            // Dividing by n + 1 leaves 0 and 1 themselves out of the rise: for n = 4 it is about
            // 0.095, 0.345, 0.655, 0.905. The longest curve has n = 2044, so at least four ones
            // follow each rise.
            const std::int32_t n = 4 * (i + 1);
            for (std::int32_t k = 0; k < fadeCurveFloats; ++k)
                curves[i][k] = k < n ? float(0.5 - 0.5 * std::cos(pi * (k + 1) / (n + 1))) : 1.0f;
        }
    }
};

struct BendTable
{
    std::uint16_t rows[bendRows][bendColumns];

    BendTable()
    {
        for (std::int32_t j = 0; j < bendRows; ++j) {
            // h runs from -0.5 at row 0 to 0.5 at row 1023. The logarithm times -1.4427 is about
            // -log2, so the exponent falls from 2 at the ends to nearly 1 in the middle: row 0 is
            // x^2, row 1023 its mirror image 1 - (1 - x)^2.
            const double h = (j * 2.0 / 1023.0 - 1.0) / 2.0;
            for (std::int32_t i = 0; i < bendColumns; ++i) {
                const double x = i / 63.0;
                double f;
                if (h < 0)
                    f = std::pow(x, std::log((h + 1.0) / 2.0) * -1.4427);
                else if (h > 0)
                    f = 1.0 - std::pow(1.0 - x, std::log((1.0 - h) / 2.0) * -1.4427);
                else
                    f = std::fmin(std::fmax(x, 0.0), 1.0);
                // Truncates rather than rounds; f stays within 0 to 1, so the product fits 16
                // bits.
                rows[j][i] = std::uint16_t(f * 65535.0);
            }
        }
    }
};

const SincTable& sinc16()
{
    static const SincTable table;
    return table;
}

const Sinc12Table& sinc12()
{
    static const Sinc12Table table;
    return table;
}

const FadeTable& fades()
{
    static const FadeTable table;
    return table;
}

const BendTable& bends()
{
    static const BendTable table;
    return table;
}

// Coefficient k of the position's phase, between its row and the next.
struct Phase
{
    const float* row;
    float fraction;

    // Position 0x05C0007F gives row 5 and fraction 0xC000 = 49152, three quarters of the way to
    // row 6. The row is at most 255, so a next row exists.
    explicit Phase(std::uint32_t position) noexcept
        : row(sinc16().rows[position >> 24]), fraction(float((position >> 8) & 0xFFFF))
    {
    }
    // Deltas are stored per 1/65536 of a row step, so the fraction is used as a whole number
    // without scaling.
    float operator[](std::int32_t k) const noexcept { return row[k] + row[sincTaps + k] * fraction; }
};

} // namespace

// A table added to this file needs its accessor called here too, or its first reader will pay for
// the build.
void buildInterpolationTables()
{
    sinc16();
    sinc12();
    fades();
    bends();
}

const float* sincTable()
{
    return &sinc16().rows[0][0];
}

const float* sinc12Table()
{
    return &sinc12().rows[0][0];
}

const float* fadeTable()
{
    return &fades().curves[0][0];
}

const std::uint16_t* bendTable()
{
    return &bends().rows[0][0];
}

float bendCurve(float x, float bend) noexcept
{
    if (bend == 0.0f || std::isnan(bend))
        return x;
    // 63 segments between the 64 points, 256 steps each, make 16128.
    const float scaled = x * 16128.0f;
    if (!(scaled >= 1.0f)) // below one step, NaN included
        return 0.0f;
    // Must return before the lookup: step 16128 would give q = 63 and read row[64], past the row.
    if (scaled >= 16128.0f)
        return 1.0f;
    const auto c = std::int32_t(scaled);
    // Bend -1 gives row 0, 0.5 gives row 768; bend 1 gives 1024 and needs the clamp to 1023.
    const std::int32_t r = std::clamp(std::int32_t(bend * 0.5f * 1024.0f + 512.0f), 0, bendRows - 1);
    const std::uint16_t* row = bends().rows[r];
    const std::int32_t q = c / 256;
    const std::int32_t t = c % 256;
    constexpr float scale = float(65537.0 / 1099511627776.0); // about 1 / (65535 x 256)
    // For x = 0.5, c = 8064, so q = 31 and t = 128: the mean of points 31 and 32. The weighted sum
    // is at most 65535 x 256, below 2^24, so its conversion to float is exact.
    return float(row[q] * (256 - t) + row[q + 1] * t) * scale;
}

float sincReadAt(std::uint32_t position, const float* taps) noexcept
{
    const Phase phase(position);
    float sum = 0;
    for (std::int32_t k = 0; k < sincTaps; ++k)
        sum += phase[k] * taps[k];
    return sum;
}

float sincRead(std::uint32_t position, const float* ring, std::uint32_t start, std::uint32_t size) noexcept
{
    const std::uint32_t mask = size - 1;
    const std::uint32_t first = start & mask;
    if (first + sincTaps <= size) // one piece: no wrap to test per tap
        return sincReadAt(position, ring + first);
    const Phase phase(position);
    float sum = 0;
    // start + k is unsigned and may wrap at 2^32; the masked index stays right because size is a
    // power of two.
    for (std::int32_t k = 0; k < sincTaps; ++k)
        sum += phase[k] * ring[(start + k) & mask];
    return sum;
}

void sincReadFrame(std::uint32_t position, const float* ring, std::uint32_t start, std::uint32_t size,
                   std::int32_t channels, float* out) noexcept
{
    const Phase phase(position);
    const std::uint32_t mask = size - 1;
    // Only the first four channels are summed, while the frame step still counts all of them.
    float sums[4] = {0, 0, 0, 0};
    for (std::int32_t k = 0; k < sincTaps; ++k) {
        const float* frame = ring + std::size_t((start + k) & mask) * std::size_t(channels);
        const float c = phase[k];
        for (std::int32_t ch = 0; ch < channels && ch < 4; ++ch)
            sums[ch] += c * frame[ch];
    }
    for (std::int32_t ch = 0; ch < channels && ch < 4; ++ch)
        out[ch] = sums[ch];
}

void sincReadStereo(std::uint32_t position, const float* ring, std::uint32_t start, std::uint32_t size,
                    float& left, float& right) noexcept
{
    const Phase phase(position);
    const std::uint32_t mask = size - 1;
    float l = 0, r = 0;
    for (std::int32_t k = 0; k < sincTaps; ++k) {
        const std::uint32_t frame = (start + k) & mask;
        const float c = phase[k];
        l += c * ring[2 * frame];
        r += c * ring[2 * frame + 1];
    }
    left = l;
    right = r;
}

// Accumulates, so overlapping impulses sum; out needs room for 16 floats and must hold valid
// values beforehand.
void addImpulse(float gain, std::uint32_t position, float* out) noexcept
{
    const Phase phase(position);
    for (std::int32_t k = 0; k < sincTaps; ++k)
        out[k] += gain * phase[k];
}

void addImpulseStereo(float gainLeft, float gainRight, std::uint32_t position, float* out) noexcept
{
    const Phase phase(position);
    for (std::int32_t k = 0; k < sincTaps; ++k) {
        const float c = phase[k];
        out[2 * k] += gainLeft * c;
        out[2 * k + 1] += gainRight * c;
    }
}

} // namespace engine
