#include "engine/core/processors/filters/LadderFilterProcessor.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

#include "signal/vecmath/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine {

namespace ops = AudiobufferOperations;

namespace {

constexpr std::int32_t multimodeInports = 8;
constexpr float semitone = 0.0577622652f; // ln 2 / 12
constexpr float shaping = 0.00028935185f; // 1 / 3456: the cubic maps 12 to 11.5
constexpr float drive = 12;

// e^x in place through the vector library's fast exponential, over the whole constant frame or at
// least the 8 floats every buffer holds.
void fastExpInPlace(AudioBuffer* buffer, std::int32_t frames) noexcept
{
    const std::int32_t count = buffer->isConstant() ? std::int32_t(AudioBuffer::constantFloats)
                                                    : std::max<std::int32_t>(8, frames * buffer->channels);
    simdExp32Fast(buffer->data(), buffer->data(), count);
}

inline float shape(float x) noexcept
{
    x = std::min(std::max(x, -drive), drive);
    return x - (x * x) * (x * shaping); // two products side by side
}

// The coefficients of one frame, read at their own strides.
struct FrameCoefficients
{
    FrameCoefficients(const AudioBuffer& g, const AudioBuffer& k, const AudioBuffer& r) noexcept
        : g(g.data()), k(k.data()), r(r.data()), gs(g.stride), ks(k.stride), rs(r.stride)
    {
    }
    const float *g, *k, *r;
    std::int32_t gs, ks, rs;
};

// Where each of the filter's (output) channels reads the input: channel c modulo the input's count,
// so a mono input feeds every channel and a wider one gives its first channels.
template <std::int32_t Channels> void sourceChannels(std::int32_t (&source)[Channels], const AudioBuffer& in)
{
    for (std::int32_t c = 0; c < Channels; ++c)
        source[c] = in.channels > 0 ? c % in.channels : 0;
}

// A ladder's five state values per channel, held in locals while a slice runs: the first three
// poles (a, b, c) and the last two outputs.
template <std::int32_t Channels> struct LadderState
{
    using Values = float[LadderFilterProcessor::maxChannels];
    LadderState(const Values& a0, const Values& b0, const Values& c0, const Values& y10,
                const Values& y20) noexcept
    {
        for (std::int32_t i = 0; i < Channels; ++i) {
            a[i] = a0[i];
            b[i] = b0[i];
            c[i] = c0[i];
            y1[i] = y10[i];
            y2[i] = y20[i];
        }
    }
    void store(Values& a0, Values& b0, Values& c0, Values& y10, Values& y20) const noexcept
    {
        for (std::int32_t i = 0; i < Channels; ++i) {
            a0[i] = a[i];
            b0[i] = b[i];
            c0[i] = c[i];
            y10[i] = y1[i];
            y20[i] = y2[i];
        }
    }
    float a[Channels], b[Channels], c[Channels], y1[Channels], y2[Channels];
};

} // namespace

void LadderFilterProcessor::computeCoefficients(const BlockContext& context, AudioBuffer* g, AudioBuffer* k,
                                                AudioBuffer* r, const AudioBuffer* cutoff,
                                                const AudioBuffer* resonance)
{
    const std::uint32_t frames = context.frames;
    // f = 440 × 2^((min(cutoff, 160) - 69) / 12)
    ops::copy(g, cutoff, frames);
    ops::minScalarInPlace(g, 160, frames);
    ops::multiplyAddScalarInPlace(g, semitone, std::log(440.0f) - 69 * semitone, frames);
    fastExpInPlace(g, frames);
    // g = 1 - e^w, w = -2π f / rate within -1.17495573..0
    ops::multiplyScalarInPlace(g, float(-2 * std::numbers::pi / context.sampleRate), frames);
    ops::clampInPlace(g, -1.17495573f, 0, frames);
    fastExpInPlace(g, frames);
    ops::oneMinusInPlace(g, frames);
    // The feedback's limit 0.5 / g^4 goes through r.
    ops::power(r, g, 4, frames);
    ops::reciprocalInPlace(r, frames);
    ops::multiplyScalarInPlace(r, 0.5f, frames);
    ops::multiplyScalar(k, resonance, 2.15f, frames);
    ops::clampInPlace(k, 0, 2.15f, frames);
    ops::minInPlace(k, r, frames);
    // r = 3 / (3 - k), divided exactly: with no feedback the gain is exactly 1.
    const std::int32_t count = k->isConstant() ? 1 : std::int32_t(frames);
    r->stride = k->stride;
    for (std::int32_t i = 0; i < count; ++i)
        r->data()[i] = 3 / (3 - k->data()[i]);
    if (k->isConstant())
        r->makeConstant();
}

LadderFilterProcessor::LadderFilterProcessor(const ProcessorCreationRecord& record, std::int32_t inports)
    : inports_(inports),
      output_(record.format.blockSize << record.rateShift,
              std::max(1, record.outputs.count > 0 ? audioChannels(record.outputs.kinds[0]) : 1)),
      channels_(output_.buffer() ? output_.buffer()->channels : 0)
{
    const std::int32_t frames = record.format.blockSize << record.rateShift;
    g_ = AudioBuffer::allocate(frames, 1);
    k_ = AudioBuffer::allocate(frames, 1);
    r_ = AudioBuffer::allocate(frames, 1);
}

Inport* LadderFilterProcessor::getInport(std::int32_t port)
{
    return port >= 0 && port < inportCount() ? &inports_[port] : nullptr;
}

const AudioBuffer& LadderFilterProcessor::input(std::int32_t port) const noexcept
{
    return *audioInputOf(&inports_[port]);
}

void LadderFilterProcessor::computeSliceCoefficients(const BlockContext& context)
{
    computeCoefficients(context, g_.get(), k_.get(), r_.get(), &input(1), &input(2));
}

// Selects the routine of the input's channel count: mono, stereo or four channels.
#define LADDER_PROCESS_FUNCTION(Class)                                                                       \
    ProcessFunction Class::getProcessFunction()                                                              \
    {                                                                                                        \
        if (channels_ == 2)                                                                                  \
            return ProcessFunction::of<&Class::process<2>>(this);                                            \
        if (channels_ == 4)                                                                                  \
            return ProcessFunction::of<&Class::process<4>>(this);                                            \
        return ProcessFunction::of<&Class::process<1>>(this);                                                \
    }

MoogFilterProcessor::MoogFilterProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters&)
    : LadderFilterProcessor(record, 3)
{
}

LADDER_PROCESS_FUNCTION(MoogFilterProcessor)

template <std::int32_t Channels> void MoogFilterProcessor::process(const BlockContext& context)
{
    computeSliceCoefficients(context);
    const AudioBuffer& in = input(0);
    AudioBuffer& out = *output_.buffer();
    out.stride = out.channels;
    std::int32_t source[Channels];
    sourceChannels(source, in);
    const FrameCoefficients co(*g_, *k_, *r_);
    // The state in locals: the output's stores cannot alias them.
    LadderState<Channels> s(t_, u_, v_, y1_, y2_);
    const float* x = in.data();
    float* o = out.data();
    for (std::int32_t i = 0; i < context.frames; ++i) {
        const float g = co.g[i * co.gs], k = co.k[i * co.ks], r = co.r[i * co.rs];
        // Each pole as h × state + g × input (h = 1 - g): the same filter with a shorter chain of
        // dependent operations from one frame to the next.
        const float h = 1 - g, gr = g * r, gk = g * k;
        for (std::int32_t c = 0; c < Channels; ++c) {
            const float t = shape(h * s.a[c] + gr * x[i * in.stride + source[c]] - gk * (s.y1[c] + s.y2[c]));
            s.a[c] = t;
            s.b[c] = h * s.b[c] + g * t;
            s.c[c] = h * s.c[c] + g * s.b[c];
            const float y = h * s.y1[c] + g * s.c[c];
            o[i * out.stride + c] = y;
            s.y2[c] = s.y1[c];
            s.y1[c] = y;
        }
    }
    s.store(t_, u_, v_, y1_, y2_);
}

MultimodeFilterProcessor::MultimodeFilterProcessor(const ProcessorCreationRecord& record,
                                                   const ProcessorCreationParameters&)
    : LadderFilterProcessor(record, multimodeInports)
{
}

LADDER_PROCESS_FUNCTION(MultimodeFilterProcessor)

#undef LADDER_PROCESS_FUNCTION

template <std::int32_t Channels> void MultimodeFilterProcessor::process(const BlockContext& context)
{
    computeSliceCoefficients(context);
    const AudioBuffer& in = input(0);
    const AudioBuffer* weights[5];
    for (std::int32_t w = 0; w < 5; ++w)
        weights[w] = &input(3 + w);
    AudioBuffer& out = *output_.buffer();
    out.stride = out.channels;
    std::int32_t source[Channels];
    sourceChannels(source, in);
    const FrameCoefficients co(*g_, *k_, *r_);
    LadderState<Channels> s(p1_, p2_, p3_, y1_, y2_);
    const float* x = in.data();
    float* o = out.data();
    for (std::int32_t i = 0; i < context.frames; ++i) {
        const float g = co.g[i * co.gs], k = co.k[i * co.ks], r = co.r[i * co.rs], h = 1 - g;
        const float w0 = monoAt(*weights[0], i), w1 = monoAt(*weights[1], i), w2 = monoAt(*weights[2], i),
                    w3 = monoAt(*weights[3], i), w4 = monoAt(*weights[4], i);
        for (std::int32_t c = 0; c < Channels; ++c) {
            const float n = shape(x[i * in.stride + source[c]] * r - k * (s.y1[c] + s.y2[c]));
            s.a[c] = h * s.a[c] + g * n;
            s.b[c] = h * s.b[c] + g * s.a[c];
            s.c[c] = h * s.c[c] + g * s.b[c];
            const float y = h * s.y1[c] + g * s.c[c];
            o[i * out.stride + c] = w0 * n + w1 * s.a[c] + w2 * s.b[c] + w3 * s.c[c] + w4 * y;
            s.y2[c] = s.y1[c];
            s.y1[c] = y;
        }
    }
    s.store(p1_, p2_, p3_, y1_, y2_);
}

} // namespace engine
