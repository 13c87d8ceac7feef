/*
 * Measures the peak and mean square of an audio block, smooths them over time and writes peaks,
 * RMS values, a clip flag and a held peak to a record. For one block, process lets measure reduce
 * the samples to at most two channels, smooths with the factor from fallFactor, and writes the
 * record only on a meter update or for the first block. Raw peaks gather between updates, so that
 * a short one still reaches the hold. The result tells whether the meter passed between silent and
 * not silent.
 */
#include "engine/core/processors/analysis/VuMeter.h"

#include "engine/core/processors/analysis/MeterRecord.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace engine {
namespace {

using meter_record::load;
using meter_record::store;

// Four lanes of floats; SSE on every x86-64 level, whatever the build's optimisation.
typedef float Lanes __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Lanes loadLanes(const float* p) noexcept
{
    Lanes v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

float aboveThreshold(float value) noexcept
{
    // The comparison is false for NaN, which therefore gives 0 too.
    return value > VuMeter::threshold ? value : 0.0f;
}

} // namespace

float VuMeter::fallFactor(std::int32_t frames, double rate) noexcept
{
    // 5 is 1 / 0.2 in single precision, taken as a double; the power is a single-precision one.
    const double five = 1.0 / double(0.2f);
    // A peak falls to a tenth in 0.4 s. For 480 frames at 48000 Hz the factor is 0.1 to the power
    // 0.025, about 0.944.
    return std::pow(0.1f, float(double(frames) / rate * five * 0.5));
}

// Lane j sums the squares and keeps the extremes of the samples whose interleaved index is j
// modulo 4, so that a stereo signal has left in lanes 0 and 2 and right in lanes 1 and 3.
void VuMeter::measure(const AudioBuffer& input, std::int32_t frames, float peak[2],
                      float meanSquare[2]) const noexcept
{
    const std::int32_t c = input.channels;
    const float* x = input.data();
    Lanes squares = {}, low, high;
    float sq[4], lo[4], hi[4];
    if (input.isConstant()) {
        // A constant stands for a signal holding its frame in every frame.
        // The replicated frame puts channel j % c in lane j; each lane stands for c / 4 of the
        // frames' samples.
        const float share = float(frames) * float(std::clamp(c, 1, 4)) * 0.25f;
        // Four floats are read whatever the channel count. For mono, each lane takes a quarter of
        // the frames, and the four add up to frames × x².
        for (std::int32_t j = 0; j < 4; ++j) {
            sq[j] = x[j] * x[j] * share;
            lo[j] = hi[j] = x[j];
        }
    } else {
        const std::int64_t samples = std::int64_t(frames) * c;
        // A multiple of 8 keeps the lane numbering for the rest: 5 stereo frames are 10 samples,
        // and samples 8 and 9 go to lanes 0 and 1.
        const std::int64_t whole = samples & ~std::int64_t(7);
        // A lane without samples keeps extremes that no peak takes.
        low = Lanes{} + FLT_MAX;
        high = Lanes{} - FLT_MAX;
        for (std::int64_t i = 0; i < whole; i += 8) {
            const Lanes a = loadLanes(x + i), b = loadLanes(x + i + 4);
            squares += a * a + b * b;
            low = a < low ? a : low;
            low = b < low ? b : low;
            high = a > high ? a : high;
            high = b > high ? b : high;
        }
        for (std::int32_t j = 0; j < 4; ++j) {
            sq[j] = squares[j];
            lo[j] = low[j];
            hi[j] = high[j];
        }
        for (std::int64_t i = whole; i < samples; ++i) {
            const std::int64_t j = i & 3;
            sq[j] += x[i] * x[i];
            lo[j] = std::min(lo[j], x[i]);
            hi[j] = std::max(hi[j], x[i]);
        }
    }
    float lanePeak[4];
    for (std::int32_t j = 0; j < 4; ++j)
        lanePeak[j] = std::max(hi[j], -lo[j]);
    const float perFrame = frames > 0 ? 1.0f / float(frames) : 0.0f;
    if (c == 2) {
        peak[0] = std::max(lanePeak[0], lanePeak[2]);
        peak[1] = std::max(lanePeak[1], lanePeak[3]);
        meanSquare[0] = (sq[0] + sq[2]) * perFrame;
        meanSquare[1] = (sq[1] + sq[3]) * perFrame;
    } else {
        // Any channel count but 2 is merged into one value: the peak is the largest, the mean
        // square the sum over the channels.
        peak[0] = std::max(std::max(lanePeak[0], lanePeak[1]), std::max(lanePeak[2], lanePeak[3]));
        meanSquare[0] = (sq[0] + sq[1] + sq[2] + sq[3]) * perFrame;
        peak[1] = meanSquare[1] = 0;
    }
}

bool VuMeter::process(const AudioBuffer& input, std::int32_t frames, double rate, bool meterUpdate,
                      std::byte* record) noexcept
{
    if (frames != coefficientFrames_ || rate != coefficientRate_) {
        coefficientFrames_ = frames;
        coefficientRate_ = rate;
        d_ = fallFactor(frames, rate);
        dSquared_ = d_ * d_;
    }
    const std::int32_t c = input.channels;
    if (input.isConstant()) {
        bool zero = true;
        for (std::int32_t k = 0; k < std::min(c, 4); ++k)
            zero = zero && input.data()[k] == 0.0f;
        bool atRest = true;
        for (std::int32_t k = 0; k < std::clamp(channelSetting_, 0, 2); ++k)
            atRest = atRest && (meanSquares_[k] == 0.0f || peaks_[k] == 0.0f);
        // Returning here leaves the record, the clip counter and the gathered peak untouched, even
        // on a meter update.
        if (zero && atRest)
            return false;
    }
    float blockPeak[2], blockMeanSquare[2];
    measure(input, frames, blockPeak, blockMeanSquare);
    largestRawPeak_ = std::max(largestRawPeak_, std::max(blockPeak[0], blockPeak[1]));

    const std::int32_t channels = c == 2 ? 2 : 1;
    for (std::int32_t k = 0; k < channels; ++k) {
        if (historyValid_) {
            peaks_[k] = std::max(blockPeak[k], peaks_[k] * d_);
            // The weights add up to 1, so a steady level stays put. Power goes with the square of
            // amplitude, hence the squared factor: 0.944 becomes 0.891.
            meanSquares_[k] = blockMeanSquare[k] * (1.0f - dSquared_) + meanSquares_[k] * dSquared_;
        } else {
            peaks_[k] = blockPeak[k];
            meanSquares_[k] = blockMeanSquare[k];
        }
    }
    // The falling peak is tested, not the raw one, so the counter is reloaded until the peak has
    // dropped to 1 or below.
    if (peaks_[0] > 1.0f || (channels == 2 && peaks_[1] > 1.0f))
        clipCounter_ = clipUpdates;

    bool changed = false;
    if (meterUpdate || !historyValid_) {
        if (clipCounter_ > 0)
            --clipCounter_;
        if (record) {
            const float values[4] = {aboveThreshold(peaks_[0]), aboveThreshold(peaks_[1]),
                                     aboveThreshold(std::sqrt(meanSquares_[0])),
                                     aboveThreshold(std::sqrt(meanSquares_[1]))};
            for (std::int32_t k = 0; k < 4; ++k)
                store(record, 4 * k, values[k]);
            store<std::int32_t>(record, 16, clipCounter_ > 0 ? 1 : 0);
            // Taking the maximum with the stored value makes the hold last across updates until
            // resetPeakHold clears it.
            store(record, 20, std::max(load<float>(record, 20), largestRawPeak_));
            const bool silent = values[0] == 0 && values[1] == 0 && values[2] == 0 && values[3] == 0;
            changed = silent != silent_;
            silent_ = silent;
        } else {
            // Without a record the meter counts as not silent, so a later silent write reports a
            // change.
            changed = silent_;
            silent_ = false;
        }
        largestRawPeak_ = 0;
    }
    historyValid_ = true;
    return changed;
}

void VuMeter::rest(std::byte* record) noexcept
{
    for (std::int32_t k = 0; k < 2; ++k)
        meanSquares_[k] = peaks_[k] = 0;
    if (record) {
        for (std::int32_t at = 0; at < 16; at += 4)
            store(record, at, 0.0f);
        store<std::int32_t>(record, 16, 0);
        // The negated test also catches NaN, which the maximum in process would keep.
        if (!(load<float>(record, 20) >= 0.0f))
            store(record, 20, 0.0f);
    }
    silent_ = true;
}

void VuMeter::resetPeakHold(std::byte* record) noexcept
{
    // Without this the next update would write the gathered peak straight back into the hold.
    largestRawPeak_ = 0;
    if (record)
        store(record, 20, 0.0f);
}

} // namespace engine
