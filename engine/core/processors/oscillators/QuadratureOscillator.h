#pragma once

#include <cstdint>

namespace engine {

struct AudioBuffer;

// Mixes a signal with a rotating unit phasor, the in-phase part with its real and the quadrature
// part with its imaginary component: the mixing stage of a frequency shifter. Two phasor lanes,
// lane 0 for the left (or only) channel and lane 1 for the right; a four-channel signal is two
// stereo pairs and uses the lanes by channel parity. The recursion runs in float64 and is brought
// back to unit length whenever a frequency is set (once per slice by its user).
//
// Reentrant; one processor owns it. Nothing allocates.
class alignas(32) QuadratureOscillator
{
public:
    // w in radians per frame, both lanes; then each phasor is scaled back to length 1.
    void setFrequency(double w) noexcept { setFrequencies(w, w); }
    void setFrequencies(double w0, double w1) noexcept;

    // Per frame the phasor turns first, then outI = re × x and outQ = im × x per channel. The
    // outputs' channel count (1, 2 or 4; outQ must match outI) selects the path; the input is read
    // at its own stride (a constant repeats its first frame; a narrower input its first channel).
    // The outputs become signals.
    void modulate(const AudioBuffer* input, AudioBuffer* outI, AudioBuffer* outQ,
                  std::int32_t frames) noexcept;
    // In place: I ×= re and Q ×= im per frame, after the phasor turns. Constant buffers become
    // signals.
    void demodulate(AudioBuffer* inPhase, AudioBuffer* quadrature, std::int32_t frames) noexcept;

    // Both phasors back to their start (0, -1) and standing still.
    void reset() noexcept { *this = QuadratureOscillator(); }

    double re(std::int32_t lane) const noexcept { return re_[lane]; }
    double im(std::int32_t lane) const noexcept { return im_[lane]; }

private:
    void turn() noexcept
    {
        for (std::int32_t l = 0; l < 2; ++l) {
            const double re = rc_[l] * re_[l] - rs_[l] * im_[l];
            const double im = rc_[l] * im_[l] + rs_[l] * re_[l];
            re_[l] = re;
            im_[l] = im;
        }
    }
    template <std::int32_t Channels>
    void mix(const AudioBuffer& input, AudioBuffer& outI, AudioBuffer& outQ, std::int32_t frames) noexcept;
    template <std::int32_t Channels>
    void mixInPlace(AudioBuffer& i, AudioBuffer& q, std::int32_t frames) noexcept;

    alignas(32) double re_[2] = {0, 0};
    alignas(32) double im_[2] = {-1, -1};
    alignas(32) double rc_[2] = {1, 1};
    alignas(32) double rs_[2] = {0, 0};
};

} // namespace engine
