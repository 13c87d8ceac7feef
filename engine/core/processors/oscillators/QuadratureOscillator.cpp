/*
 * Multiplies audio by the real and imaginary parts of a phasor that is rotated once per frame,
 * either into two separate outputs or in place on an existing pair. setFrequencies prepares the
 * rotation, and modulate and demodulate pick a template instance by channel count. Both advance
 * the same phasor state, so successive calls continue its angle, and a single instance serves one
 * stream of frames at a time.
 */
#include "engine/core/processors/oscillators/QuadratureOscillator.h"

#include "engine/core/dsp/AudioBuffer.h"

#include <cmath>

namespace engine {

void QuadratureOscillator::setFrequencies(double w0, double w1) noexcept
{
    const double w[2] = {w0, w1};
    for (std::int32_t l = 0; l < 2; ++l) {
        rc_[l] = std::cos(w[l]);
        rs_[l] = std::sin(w[l]);
        // Rounding in the repeated rotation lets the length drift from 1, which would slowly
        // change the gain. Dividing both parts by the length corrects this and leaves the angle
        // alone, so a new frequency causes no phase jump. A zero length is left as it is to avoid
        // a division by zero.
        const double length = std::sqrt(re_[l] * re_[l] + im_[l] * im_[l]);
        if (length > 0) {
            re_[l] /= length;
            im_[l] /= length;
        }
    }
}

template <std::int32_t Channels>
void QuadratureOscillator::mix(const AudioBuffer& input, AudioBuffer& outI, AudioBuffer& outQ,
                               std::int32_t frames) noexcept
{
    const float* x = input.data();
    float* oi = outI.data();
    float* oq = outQ.data();
    for (std::int32_t i = 0; i < frames; ++i) {
        turn();
        // A constant has stride 0, so each frame reads the first one again.
        const float* frame = x + i * input.stride;
        for (std::int32_t c = 0; c < Channels; ++c) {
            const float v = frame[c < input.channels ? c : 0];
            oi[i * Channels + c] = float(re_[c % 2]) * v;
            oq[i * Channels + c] = float(im_[c % 2]) * v;
        }
    }
}

void QuadratureOscillator::modulate(const AudioBuffer* input, AudioBuffer* outI, AudioBuffer* outQ,
                                    std::int32_t frames) noexcept
{
    const std::int32_t channels = outI->channels;
    outI->stride = channels;
    outQ->stride = outQ->channels;
    // Both outputs are indexed with the same channel count in mix, so they have to agree;
    // otherwise neither the samples nor the phasor change.
    if (outQ->channels != channels)
        return;
    if (channels == 1)
        mix<1>(*input, *outI, *outQ, frames);
    else if (channels == 2)
        mix<2>(*input, *outI, *outQ, frames);
    else if (channels == 4)
        mix<4>(*input, *outI, *outQ, frames);
}

template <std::int32_t Channels>
void QuadratureOscillator::mixInPlace(AudioBuffer& inPhase, AudioBuffer& quadrature,
                                      std::int32_t frames) noexcept
{
    // A constant is read from its first frame, kept apart before the data is overwritten.
    float constI[Channels], constQ[Channels];
    for (std::int32_t c = 0; c < Channels; ++c) {
        constI[c] = inPhase.data()[c];
        constQ[c] = quadrature.data()[c];
    }
    // Taken once before the loop, since for a constant only the first frame holds valid input and
    // the loop overwrites it at i = 0.
    const bool iConstant = inPhase.isConstant();
    const bool qConstant = quadrature.isConstant();
    float* pi = inPhase.data();
    float* pq = quadrature.data();
    for (std::int32_t i = 0; i < frames; ++i) {
        turn();
        for (std::int32_t c = 0; c < Channels; ++c) {
            const std::int32_t k = i * Channels + c;
            pi[k] = float(re_[c % 2]) * (iConstant ? constI[c] : pi[k]);
            pq[k] = float(im_[c % 2]) * (qConstant ? constQ[c] : pq[k]);
        }
    }
}

void QuadratureOscillator::demodulate(AudioBuffer* inPhase, AudioBuffer* quadrature,
                                      std::int32_t frames) noexcept
{
    const std::int32_t channels = inPhase->channels;
    if (quadrature->channels != channels)
        return;
    if (channels == 1)
        mixInPlace<1>(*inPhase, *quadrature, frames);
    else if (channels == 2)
        mixInPlace<2>(*inPhase, *quadrature, frames);
    else if (channels == 4)
        mixInPlace<4>(*inPhase, *quadrature, frames);
    // The strides are set after mixing because mixInPlace must still see which buffers arrived as
    // constants.
    inPhase->stride = channels;
    quadrature->stride = channels;
}

} // namespace engine
