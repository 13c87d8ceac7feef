/*
 * Renders a stack of detuned pulse and saw shaped voices in stereo, band-limited by adding a
 * sinc-shaped step for each edge. renderBlock has placeEdge write the edges of each voice into the
 * shared step buffers, then integrates these with a slightly leaky sum and subtracts a ramp that
 * balances the steps. Edge and sync positions are counted in periods of the current pitch from the
 * start of the block. What an edge writes past the block is carried into the next one, so blocks
 * must be rendered in order.
 */
#include "engine/core/processors/oscillators/OscSuper.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/EngineConstants.h"
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/processors/ZeroedFloats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace engine {

namespace {

constexpr double note0Hz = 8.175798915;
constexpr double note0Period = 0.122312196; // 1 / note0Hz

// A pitch-ratio table at a note (linear between entries), the index clamped to the table at both
// ends: below -256 it reads the first entry, from 255 the last.
float ratioAt(const float* table, float note) noexcept
{
    const float index = note + float(constants::pitchRatioCentre);
    // Written as a negation so that a NaN also ends here and does not reach the integer conversion
    // below.
    if (!(index > 0))
        return table[0];
    if (index >= float(constants::pitchRatioCount - 1))
        return table[constants::pitchRatioCount - 1];
    const auto i = std::int32_t(index);
    const float f = index - float(i);
    return table[i] + f * (table[i + 1] - table[i]);
}
float ratio(float note) noexcept
{
    return ratioAt(constants::pitchRatios(), note);
}
float inverseRatio(float note) noexcept
{
    return ratioAt(constants::inversePitchRatios(), note);
}

float inputAt(const AudioBuffer* buffer, std::int32_t frame, float otherwise) noexcept
{
    return buffer ? buffer->data()[frame * buffer->stride] : otherwise;
}

} // namespace

OscSuper::OscSuper(std::int32_t blockFrames, double sampleRate, std::uint32_t seed)
    : blockFrames_(std::max(1, blockFrames)), bufferFloats_(blockFrames_ + 2 * taps), rate_(sampleRate),
      leftSteps_(zeroedFloats(bufferFloats_)), rightSteps_(zeroedFloats(bufferFloats_)),
      dcSteps_(zeroedFloats(bufferFloats_)), coefficients_(zeroedFloats(blockFrames_)), seed_(seed),
      random_(seed)
{
    const double c = 1.0 - 40.0 / rate_;
    // The upper limit of the integrator coefficient: at 48000 Hz c is 0.999167 and its square
    // 0.998334.
    ceiling_ = float(c * c);
    setVoiceCount(1);
    initialize(50.0f);
}

void OscSuper::setVoiceCount(std::int32_t voices) noexcept
{
    voices_ = std::clamp(voices, 1, maxVoices);
    updateVoiceCount();
}

void OscSuper::updateVoiceCount() noexcept
{
    const std::int32_t n = voices_;
    gain_ = 1.0f / std::sqrt(float(n));
    if (n == 1) {
        spread_ = 1;
        offset_ = 0;
        voice_[0].gainLeft = voice_[0].gainRight = 1;
        return;
    }
    offset_ = -1;
    spread_ = 2.0f / float(n - 1);
    // Spreads the voices over the stereo field, with the two gains of a voice adding up to 2. For
    // three voices a is 1 and the left and right gains are 0 and 2, 1 and 1, 2 and 0.
    const float a = float(n - 1) * 0.5f;
    for (std::int32_t i = 0; i < n; ++i) {
        float b = std::fabs(float(i) - a) / a;
        if (n % 2 == 1 && float(i) >= float(n) * 0.5f)
            b = -b;
        const float c = i % 2 == 1 ? -b : b;
        voice_[i].gainLeft = 1 - c;
        voice_[i].gainRight = 1 + c;
    }
}

float OscSuper::voiceDetune(std::int32_t voice) const noexcept
{
    // Three voices have spread 1 and offset -1, which gives -detune_, 0 and +detune_.
    return voices_ < 2 ? 0.0f : (float(voice) * spread_ + offset_) * detune_;
}

void OscSuper::setVoicePhases() noexcept
{
    for (std::int32_t v = 0; v < voices_; ++v) {
        Voice& voice = voice_[v];
        voice.value = 0;
        voice.dcStep = 0;
        voice.state = 0;
        // Without detune the inverse ratio at -12 is 2, so the start is half a period times the
        // random draw.
        const double start = double(inverseRatio(voiceDetune(v) - 12)) * double(random_.unit()) * 0.25;
        voice.edge = start;
        voice.sync = start;
    }
    dcAccumulator_ = 0;
}

void OscSuper::randomizeVoicePhases() noexcept
{
    updateVoiceCount();
    setVoicePhases();
}

float OscSuper::target(float pitch) const noexcept
{
    const double f = double(ratio(pitch)) * note0Hz / rate_;
    // At 48000 Hz the ceiling decides below about 990 Hz; higher pitches get a smaller coefficient
    // and leak faster.
    return std::min(ceiling_, float(std::pow(0.98, 4.0 * std::min(1.0, f))));
}

void OscSuper::setIntegratorCoefficient() noexcept
{
    coefficientFrom_ = coefficientTo_ = target(pitch_);
}

void OscSuper::updateIntegratorCoefficient(float syncValue) noexcept
{
    // Starts where the last block ended, so the coefficient has no jump between blocks.
    coefficientFrom_ = coefficientTo_;
    coefficientTo_ = target(pitch_ + std::max(syncValue, 0.0f));
}

void OscSuper::initialize(float pitch) noexcept
{
    left_ = right_ = 0;
    dcAccumulator_ = 0;
    // Draws a random number per voice, as setVoicePhases below does again after the voices are
    // cleared. The second draws are the ones that count, but the first advance the generator and
    // so affect the start phases.
    randomizeVoicePhases();
    std::memset(leftSteps_.get(), 0, std::size_t(bufferFloats_) * sizeof(float));
    std::memset(rightSteps_.get(), 0, std::size_t(bufferFloats_) * sizeof(float));
    std::memset(dcSteps_.get(), 0, std::size_t(bufferFloats_) * sizeof(float));
    voice_.fill(Voice{});
    updateVoiceCount();
    pitch_ = pitch;
    setIntegratorCoefficient();
    setVoicePhases();
    for (Voice& voice : voice_) {
        voice.width1 = 0.5f;
        voice.width2 = 1.0f;
    }
}

void OscSuper::placeEdge(std::int32_t v, float syncValue, bool syncActive) noexcept
{
    Voice& voice = voice_[v];
    const float detune = voiceDetune(v);
    double at = voice.edge;
    if (syncActive && voice.sync < voice.edge) {
        // Hard sync: the cycle restarts at the sync position.
        voice.state = 0;
        // The value already contains the ramp up to the planned edge; the part that the early
        // restart cuts off is given back.
        voice.value += float(voice.edge - voice.sync) * voice.dcStep;
        voice.edge = voice.sync;
        at = voice.sync;
        voice.sync = std::max(0.0, voice.sync + 2.0 * double(inverseRatio(detune)));
    }
    // Fixed point with 20 fractional bits: the upper 8 of them choose the sinc row, the lower 12
    // interpolate within it. A position of 3.5 frames gives frame 3, row 128 and fraction 0.
    const auto d = std::int64_t(period_ * at * 1048576.0); // 2^20
    const auto e = std::int32_t(std::clamp<std::int64_t>(d >> 20, 0, frames_ - 1));
    const auto row = std::int32_t((d >> 12) & 255);
    const float fraction = float((d & 4095) << 4);

    const float s = std::clamp(inputAt(inputs_.shape, e, 0.0f), -1.0f, 1.0f);
    const float h = std::clamp(inputAt(inputs_.sub, e, 0.0f), -1.0f, 1.0f);
    const float dh = 1 - h;
    const float ee = s + 1;
    const float b = inverseRatio(std::min(syncValue, 135.0f - pitch_) + detune);
    const float c = 1.0f / b;

    float height;
    float& w1 = voice.width1;
    float& w2 = voice.width2;
    switch (voice.state) {
    // The widths are read only here and kept for all four states, so that the four lengths add up
    // to two periods, 2 * b, even while the inputs move.
    case 0: {
        w1 = std::clamp(inputAt(inputs_.width1, e, 0.5f), 0.001f, 0.999f);
        w2 = 2.0f * std::clamp(inputAt(inputs_.width2, e, 0.5f), 0.001f, 0.999f);
        const float level = ((w1 - 1) * s + ee * 0.5f) * dh + (2 - w2) * (h * 0.5f);
        height = level - voice.value;
        // Stored as the level the ramp will have reached at the next edge: the subtracted amount
        // is this pulse's length times dcStep.
        voice.value = level - w2 * w1 * ee * dh;
        break;
    }
    case 1:
        height = dh * s - h;
        voice.value = height + voice.value - (2 - w2) * (1 - w1) * ee * dh;
        break;
    case 2:
        height = dh;
        voice.value = dh + voice.value - (2 - w2) * w1 * ee * dh;
        break;
    default:
        height = dh * s + h;
        voice.value = height + voice.value - (1 - w1) * w2 * ee * dh;
        break;
    }

    const float* sinc = sinc12Table() + std::size_t(row) * sinc12RowFloats;
    const float left = height * gain_ * voice.gainLeft;
    const float right = height * gain_ * voice.gainRight;
    float* l = leftSteps_.get() + e;
    float* r = rightSteps_.get() + e;
    for (std::int32_t k = 0; k < taps; ++k) {
        // A row holds the coefficients first and then, from `taps` on, their slopes towards the
        // next row.
        const float coefficient = sinc[k] + fraction * sinc[taps + k];
        l[k] += coefficient * left;
        r[k] += coefficient * right;
    }

    const float dcStep = ee * c * dh;
    // Only the change of slope is stored, as renderBlock accumulates it. The offset of 6 lines it
    // up with the middle of the 12-point sinc.
    dcSteps_[std::size_t(e + 6)] += dcStep - voice.dcStep;
    voice.dcStep = dcStep;

    double length = b * ((voice.state & 1) == 0 ? w1 : 1 - w1);
    length *= ((voice.state + 1) & 2) ? 2 - w2 : w2;
    voice.length = length;
    voice.state = (voice.state + 1) & 3;
    voice.edge = std::max(0.0, voice.edge + length);
}

void OscSuper::renderBlock(float* out, std::int32_t frames, float pitch) noexcept
{
    frames = std::clamp(frames, 0, blockFrames_);
    if (frames == 0)
        return;
    frames_ = frames;
    pitch_ = std::min(pitch, 148.0f);
    // The period in frames: pitch 69 at 48000 Hz gives about 109.09. It is kept at one frame or
    // more.
    period_ = std::max(1.0, double(inverseRatio(pitch_)) * rate_ * note0Period);
    periodReciprocal_ = 1.0 / period_;

    const float syncValue = inputAt(inputs_.sync, 0, 0.0f);
    const AudioBuffer* sync = inputs_.sync;
    bool syncActive = sync != nullptr;
    if (sync && sync->isConstant()) {
        // A connected sync input that is constantly zero counts as inactive.
        syncActive = false;
        for (std::int32_t i = 0; i < sync->channels; ++i)
            syncActive = syncActive || sync->data()[i] != 0;
    }
    updateIntegratorCoefficient(syncValue);

    if (pendingReset_ >= 0) {
        // A requested reset is a frame number and is turned into periods; all voices restart
        // together there.
        const double at = double(std::min(pendingReset_, frames - 1)) * periodReciprocal_;
        for (Voice& voice : voice_) {
            voice.edge = at;
            voice.sync = at;
        }
        pendingReset_ = -1;
    }

    // A voice makes at most two edges per period on average; the cap only stops a degenerate
    // pulse length (a huge detune) from spinning.
    const double a = double(frames) * periodReciprocal_;
    const std::int32_t cap = 8 * (frames + taps);
    for (std::int32_t v = 0; v < voices_; ++v) {
        Voice& voice = voice_[v];
        std::int32_t placed = 0;
        while (((syncValue > 0 && voice.sync < a) || voice.edge < a) && placed++ < cap)
            placeEdge(v, syncValue, syncActive);
        // Positions are rebased to the start of the next block.
        voice.edge = std::max(0.0, voice.edge - a);
        if (syncValue > 0)
            voice.sync = std::max(0.0, voice.sync - a);
    }

    float* coefficients = coefficients_.get();
    const float step = (coefficientTo_ - coefficientFrom_) / float(frames);
    // With i + 1 the last frame reaches coefficientTo_, from which the next block goes on.
    for (std::int32_t i = 0; i < frames; ++i)
        coefficients[i] = coefficientFrom_ + step * float(i + 1);

    const float dcScale = gain_ * float(periodReciprocal_);
    const float* l = leftSteps_.get();
    const float* r = rightSteps_.get();
    const float* dc = dcSteps_.get();
    float left = left_, right = right_, accumulator = dcAccumulator_;
    for (std::int32_t i = 0; i < frames; ++i) {
        accumulator += dc[i];
        const float c = coefficients[i];
        const float k = accumulator * dcScale;
        left = left * c + l[i] - k;
        right = right * c + r[i] - k;
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
    left_ = left;
    right_ = right;
    dcAccumulator_ = accumulator;

    // What edges wrote past this block moves to the start for the next one.
    for (float* buffer : {leftSteps_.get(), rightSteps_.get(), dcSteps_.get()}) {
        // The ranges overlap when the block is shorter than 2 * taps, hence memmove. For a full
        // block the copy ends exactly at the end of the buffer.
        std::memmove(buffer, buffer + frames, std::size_t(2 * taps) * sizeof(float));
        std::memset(buffer + 2 * taps, 0, std::size_t(bufferFloats_ - 2 * taps) * sizeof(float));
    }
}

} // namespace engine
