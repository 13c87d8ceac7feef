#pragma once

#include "engine/core/dsp/AudioBuffer.h"

#include <cstddef>
#include <cstdint>

namespace engine {

// The measuring part of a VU meter: per slice the block peak and mean square of its input, a
// falling peak that loses a factor of 10 every 0.4 s, a smoothed mean square with the same
// coefficient, a clip counter and the largest raw peak since the record was last written. The
// record (24 bytes, recordBytes) holds
//   0, 4   falling peak of channel 1 and 2 (float32)
//   8, 12  RMS of channel 1 and 2 (float32, the square root of the smoothed mean square)
//   16     clip indicator, 1 while the clip counter is above 0 (int32)
//   20     peak hold: the largest raw block peak since the last reset (float32)
// and the four values at 0 to 12 are written as 0 when they are not above `threshold`.
//
// Holds everything it needs inline (no allocation), so that track, mixer and meter nodes embed it.
// Audio thread; the record is written with plain stores that the application reads at any time.
class VuMeter
{
public:
    static constexpr std::int32_t recordBytes = 24;
    static constexpr float threshold = 1.5259e-5f;
    static constexpr std::int32_t clipUpdates = 5;

    // channelSetting: 2 stereo, 1 mono, 0 neither (four channels and more are measured as one).
    explicit VuMeter(std::int32_t channelSetting = 2) noexcept : channelSetting_(channelSetting) {}

    // The peak fall factor d for a slice of `frames` frames at `rate`: 0.1^(frames / rate × 2.5).
    static float fallFactor(std::int32_t frames, double rate) noexcept;

    // Measures one slice of `frames` frames of `input` and, in meter-update slices (and the first
    // measured slice), writes the record when there is one (null: none). Returns true when the
    // silent state changed: silent once every written value is at or below the threshold.
    bool process(const AudioBuffer& input, std::int32_t frames, double rate, bool meterUpdate,
                 std::byte* record) noexcept;
    // Back to rest (the meter stops, is deactivated or reset): the running values of both channels
    // become 0 and, with a record, 0 is written at offsets 0 to 16 and a negative peak hold is
    // raised to 0. The meter counts as silent afterwards. The peak hold otherwise stays.
    void rest(std::byte* record) noexcept;
    // Forgets the peak hold (the application's reset request).
    void resetPeakHold(std::byte* record) noexcept;

    void setChannelSetting(std::int32_t setting) noexcept { channelSetting_ = setting; }
    std::int32_t channelSetting() const noexcept { return channelSetting_; }
    bool isSilent() const noexcept { return silent_; }
    // Lets a silent meter run again (it starts measuring from its current values).
    void wake() noexcept { silent_ = false; }

    float fallingPeak(std::int32_t channel) const noexcept { return peaks_[channel]; }
    float meanSquare(std::int32_t channel) const noexcept { return meanSquares_[channel]; }

private:
    void measure(const AudioBuffer& input, std::int32_t frames, float peak[2],
                 float meanSquare[2]) const noexcept;

    alignas(32) float meanSquares_[8] = {};
    alignas(32) float peaks_[8] = {};
    float largestRawPeak_ = 0;
    std::int32_t clipCounter_ = 0;
    std::int32_t channelSetting_;
    std::int32_t coefficientFrames_ = 0;
    double coefficientRate_ = 0;
    float d_ = 0;
    float dSquared_ = 0;
    bool historyValid_ = false;
    bool silent_ = false;
};

} // namespace engine
