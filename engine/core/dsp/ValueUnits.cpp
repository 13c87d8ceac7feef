/*
 * Converts in two steps that meet at the linear value, so each domain needs at most one rule in
 * and one rule out instead of one for each pair. convertValueUnits copies the source into the
 * destination, then toLinear and fromLinear rework the destination in place. The exponential
 * domains are scaled to natural logarithms before exp, and pitch and pitchRelative return through
 * ln and a scale back to semitones.
 */
#include "engine/core/dsp/ValueUnits.h"

#include "engine/core/dsp/AudiobufferOperations.h"

namespace engine {

namespace ops = AudiobufferOperations;

namespace {

// Single-precision constants of the conversions.
constexpr float decibelToLn = 0.115129255f;  // ln(10) / 20
constexpr float semitoneToLn = 0.057762265f; // ln(2) / 12
constexpr float log10ToLn = 2.3025851f;      // ln(10)
constexpr float lnToSemitones = 17.31234f;   // 12 / ln(2)
constexpr float inverseLn2 = 1.442695f;      // 1 / ln(2)
constexpr float key69InLn = 3.9855962f;      // 69 x ln(2) / 12
constexpr float ln440 = 6.0867747f;          // ln(440)

// Into the linear domain, in place.
void toLinear(NumericDomain from, AudioBuffer* d, std::uint32_t frames)
{
    switch (from) {
    case NumericDomain::decibel:
        ops::multiplyScalarInPlace(d, decibelToLn, frames);
        ops::exp(d, d, frames);
        break;
    case NumericDomain::pitch:
        // The offset anchors key 69 at 440 Hz: 69 x semitoneToLn cancels key69InLn, leaving
        // ln(440) for exp. Key 81 adds ln(2) and gives 880.
        ops::multiplyAddScalarInPlace(d, semitoneToLn, ln440 - key69InLn, frames);
        ops::exp(d, d, frames);
        break;
    case NumericDomain::log10:
        ops::multiplyScalarInPlace(d, log10ToLn, frames);
        ops::exp(d, d, frames);
        break;
    case NumericDomain::reciprocal:
        ops::reciprocalInPlace(d, frames);
        break;
    case NumericDomain::cubic:
        ops::powerInPlace(d, 3, frames);
        break;
    case NumericDomain::pitchRelative:
        ops::multiplyScalarInPlace(d, semitoneToLn, frames);
        ops::exp(d, d, frames);
        break;
    default:
        break;
    }
}

// From the linear domain, in place.
void fromLinear(NumericDomain to, AudioBuffer* d, std::uint32_t frames)
{
    switch (to) {
    case NumericDomain::decibel:
        ops::amplitudeToDecibels(d, frames); // 20 log10(max(v, 10^-15))
        break;
    case NumericDomain::pitch:
        ops::ln(d, d, frames);
        // Inverse of the pitch rule above: for 880, ln(440) + ln(2) scales to 12 semitones above
        // the anchor, so the result is 81.
        ops::multiplyAddScalarInPlace(d, lnToSemitones, 69.0f - ln440 * 12.0f * inverseLn2, frames);
        break;
    case NumericDomain::log10:
        ops::log10(d, d, frames);
        break;
    case NumericDomain::reciprocal:
        ops::reciprocalInPlace(d, frames);
        break;
    case NumericDomain::pitchRelative:
        ops::ln(d, d, frames);
        ops::multiplyScalarInPlace(d, lnToSemitones, frames);
        break;
    default: // linear; cubic keeps the linear value
        break;
    }
}

} // namespace

void convertValueUnits(NumericDomain from, NumericDomain to, AudioBuffer* destination,
                       const AudioBuffer* source, std::uint32_t frames)
{
    if (destination != source)
        ops::copy(destination, source, frames);
    // Equal domains leave before any arithmetic, so values come back without rounding. This also
    // keeps cubic to cubic unchanged, where the two steps would end with the linear value.
    if (from == to)
        return;
    toLinear(from, destination, frames);
    fromLinear(to, destination, frames);
}

} // namespace engine
