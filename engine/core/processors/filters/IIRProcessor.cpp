#include "engine/core/processors/filters/IIRProcessor.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

BiquadCoefficients coefficientsOf(const BiquadEvent& e) noexcept
{
    return {e.a1, e.a2, e.b0, e.b1, e.b2};
}

} // namespace

IIRProcessor::IIRProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters&)
    : output_(record.format.blockSize << record.rateShift,
              std::max(1, record.outputs.count > 0 ? audioChannels(record.outputs.kinds[0]) : 1)),
      channels_(output_.buffer() ? output_.buffer()->channels : 0)
{
}

Inport* IIRProcessor::getInport(std::int32_t port)
{
    switch (port) {
    case 0:
        return &signal_;
    case 1:
        return &coefficientEvents_;
    case 2:
        return &enable_;
    default:
        return nullptr;
    }
}

ProcessFunction IIRProcessor::getProcessFunction()
{
    if (channels_ == 2)
        return ProcessFunction::of<&IIRProcessor::processStereo>(this);
    return ProcessFunction::of<&IIRProcessor::processChannels>(this);
}

bool IIRProcessor::takeEvents(std::int32_t frames)
{
    const EventsOf<BoolEvent> enable(&enable_);
    if (enable_.isConnected() && !enable.onlyCarried())
        enabled_ = enable.events[enable.count - 1].value;

    const EventsOf<BiquadEvent> events(&coefficientEvents_);
    if (!events.onlyCarried()) {
        // The last event with finite values counts; a non-finite one would poison the memory.
        for (std::int32_t i = events.count - 1; i >= 0; --i) {
            const BiquadEvent& e = events.events[i];
            const BiquadCoefficients next = coefficientsOf(e);
            if (!next.isFinite())
                continue;
            target_ = next;
            remaining_ = e.rampFrames;
            if (e.rampFrames < 1) {
                current_ = next;
                increment_ = {0, 0, 0, 0, 0};
            } else {
                const double n = e.rampFrames;
                increment_ = {(next.a1 - current_.a1) / n, (next.a2 - current_.a2) / n,
                              (next.b0 - current_.b0) / n, (next.b1 - current_.b1) / n,
                              (next.b2 - current_.b2) / n};
            }
            identity_ = next == BiquadCoefficients{};
            break;
        }
    }
    if (!enabled_ && remaining_ > 0) {
        // A ramp does not wait for the filter: it ends at its target at once.
        current_ = target_;
        remaining_ = 0;
    }
    if (!enabled_ || (identity_ && remaining_ == 0)) {
        remaining_ = std::max(0, remaining_ - frames);
        return false;
    }
    return true;
}

void IIRProcessor::processStereo(const BlockContext& context)
{
    filter<2>(context);
}

void IIRProcessor::processChannels(const BlockContext& context)
{
    if (channels_ == 4)
        filter<4>(context);
    else
        filter<1>(context);
}

namespace {

// The coefficients' ramp: an increment per frame, and the target the last frame lands on.
struct Ramp
{
    BiquadCoefficients increment;
    BiquadCoefficients target;
    std::int32_t remaining;
};

// Frames [from, to) of the filter; with Ramping the coefficients move along the ramp first, one
// step a frame until it ends. Dense: input and output are signals of exactly Channels channels;
// otherwise strides are read as given and output channel c reads input channel c modulo the input's
// count (a mono input feeds every channel, a wider one gives its first channels).
template <std::int32_t Channels, bool Dense, bool Ramping>
void filterFrames(float* __restrict y, std::int32_t outStride, const float* __restrict x,
                  std::int32_t inStride, std::int32_t inChannels, BiquadCoefficients& k, Ramp& ramp,
                  double* memory1, double* memory2, std::int32_t frames) noexcept
{
    // Memory and coefficients in locals, so that they stay in registers.
    double s1[Channels], s2[Channels];
    for (std::int32_t c = 0; c < Channels; ++c) {
        s1[c] = memory1[c];
        s2[c] = memory2[c];
    }
    double a1 = k.a1, a2 = k.a2, b0 = k.b0, b1 = k.b1, b2 = k.b2;
    std::int32_t remaining = ramp.remaining;
    if (Dense)
        inStride = outStride = Channels;
    for (std::int32_t i = 0; i < frames; ++i) {
        if (Ramping && remaining > 0) {
            if (--remaining == 0) {
                // No rounding left over at the ramp's end.
                a1 = ramp.target.a1;
                a2 = ramp.target.a2;
                b0 = ramp.target.b0;
                b1 = ramp.target.b1;
                b2 = ramp.target.b2;
            } else {
                a1 += ramp.increment.a1;
                a2 += ramp.increment.a2;
                b0 += ramp.increment.b0;
                b1 += ramp.increment.b1;
                b2 += ramp.increment.b2;
            }
        }
        for (std::int32_t c = 0; c < Channels; ++c) {
            const double xi = x[i * inStride + (Dense ? c : c % inChannels)];
            const double yi = b0 * xi + s1[c];
            s1[c] = b1 * xi - a1 * yi + s2[c];
            s2[c] = b2 * xi - a2 * yi;
            y[i * outStride + c] = float(yi);
        }
    }
    k = {a1, a2, b0, b1, b2};
    ramp.remaining = remaining;
    for (std::int32_t c = 0; c < Channels; ++c) {
        memory1[c] = s1[c];
        memory2[c] = s2[c];
    }
}

} // namespace

template <std::int32_t Channels> void IIRProcessor::filter(const BlockContext& context)
{
    const std::int32_t frames = context.frames;
    const AudioBuffer& in = *audioInputOf(&signal_);
    AudioBuffer& out = *output_.buffer();
    if (!takeEvents(frames)) {
        AudiobufferOperations::copy(&out, &in, frames);
        return;
    }
    out.stride = out.channels;
    Ramp ramp{increment_, target_, remaining_};
    const bool dense = in.channels == Channels && in.stride == Channels && out.stride == Channels;
    const auto run =
        remaining_ > 0
            ? (dense ? &filterFrames<Channels, true, true> : &filterFrames<Channels, false, true>)
            : (dense ? &filterFrames<Channels, true, false> : &filterFrames<Channels, false, false>);
    run(out.data(), out.stride, in.data(), in.stride, in.channels, current_, ramp, s1_, s2_, frames);
    remaining_ = ramp.remaining;
}

} // namespace engine
