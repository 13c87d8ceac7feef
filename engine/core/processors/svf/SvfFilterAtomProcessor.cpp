/*
 * Filters one slice at a time, with the choice of code split in two. Settings that change rarely
 * pick a dispatcher through nested switches, which turn run-time numbers into template arguments;
 * the filter type then picks a kernel from that dispatcher's compile-time table in every slice. A
 * kernel first has the coefficients computed into work_ and then runs its loop over state_. Routes
 * without a kernel end in copyInput, which leaves state_ alone so that filtering can resume from
 * it. As work_ may be shared between processors, nothing in it may be relied on from one slice to
 * the next.
 */
#include "engine/core/processors/svf/SvfFilterAtomProcessor.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OutputChannels.h"

#include "signal/dispatch/SimdDispatch.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace engine {

namespace {

// Kernels of one dispatcher by filter type (0 to 13), no kernel for the rest.
using KernelFunction = void (SvfFilterAtomProcessor::*)(const BlockContext&);
// The lookup runs at compile time, and if constexpr keeps filter from being instantiated for a
// combination that has no kernel. The null entry left in its place is what makes process() copy
// the input.
template <std::int32_t C, std::int32_t N, std::int32_t L, std::int32_t Type>
constexpr KernelFunction kernelAt()
{
    constexpr svf::Kernel kernel = svf::kernelFor(C, N, L, Type);
    if constexpr (kernel.exists())
        return &SvfFilterAtomProcessor::filter<kernel>;
    else
        return nullptr;
}
// Expands the sequence in order, so the entry at index i belongs to filter type i and process()
// can index the table by type directly.
template <std::int32_t C, std::int32_t N, std::int32_t L, std::size_t... Type>
constexpr std::array<KernelFunction, sizeof...(Type)> kernelsOf(std::index_sequence<Type...>)
{
    return {kernelAt<C, N, L, std::int32_t(Type)>()...};
}
template <std::int32_t C, std::int32_t N, std::int32_t L>
constexpr auto kernels = kernelsOf<C, N, L>(std::make_index_sequence<svf::bypass + 1>{});

// The dispatchers by channel group (4, 2, 1), oversampling (1 to 4) and nonlinearity (0 to 4).
template <std::int32_t C, std::int32_t N, std::int32_t L>
ProcessFunction dispatcherOf(SvfFilterAtomProcessor* p)
{
    return ProcessFunction::of<&SvfFilterAtomProcessor::process<C, N, L>>(p);
}
// An unknown nonlinearity still filters, with none. This differs from the oversampling below,
// where an unknown value stops the filtering.
template <std::int32_t C, std::int32_t N>
ProcessFunction dispatcherOf(SvfFilterAtomProcessor* p, std::int32_t l)
{
    switch (l) {
    case svf::hardClip:
        return dispatcherOf<C, N, svf::hardClip>(p);
    case svf::tanh:
        return dispatcherOf<C, N, svf::tanh>(p);
    case svf::assymetric:
        return dispatcherOf<C, N, svf::assymetric>(p);
    case svf::softLimit:
        return dispatcherOf<C, N, svf::softLimit>(p);
    default:
        return dispatcherOf<C, N, svf::none>(p);
    }
}
// Outside 1 to 4 there is no step count to filter with, so the nonlinearity is ignored and the
// bypass function is returned.
template <std::int32_t C>
ProcessFunction dispatcherOf(SvfFilterAtomProcessor* p, std::int32_t n, std::int32_t l)
{
    switch (n) {
    case 1:
        return dispatcherOf<C, 1>(p, l);
    case 2:
        return dispatcherOf<C, 2>(p, l);
    case 3:
        return dispatcherOf<C, 3>(p, l);
    case 4:
        return dispatcherOf<C, 4>(p, l);
    default:
        return ProcessFunction::of<&SvfFilterAtomProcessor::bypass>(p);
    }
}

// Within two units in the last place of 1.0, compared as bit patterns.
bool nearUnity(float x) noexcept
{
    // The bits of neighbouring positive floats are neighbouring integers, so a distance in units
    // is a plain subtraction. The accepted range is 1 - 2^-23 to 1 + 2^-22, uneven because floats
    // lie twice as dense just below 1. Negative values turn into negative integers and NaN into
    // one far above the range, so both fail.
    const auto bits = std::int32_t(std::bit_cast<std::uint32_t>(x));
    const std::int32_t one = 0x3F800000;
    return bits >= one - 2 && bits <= one + 2;
}

} // namespace

// Buffers are sized for the block at the record's rate: a block of 64 with a rate shift of 2 needs
// 64 << 2 = 256 frames. Each processor starts with coefficient buffers of its own, which
// shareCoefficientBuffers may later replace.
SvfFilterAtomProcessor::SvfFilterAtomProcessor(const ProcessorCreationRecord& record,
                                               const ProcessorCreationParameters&,
                                               const SvfFilterSettings& settings)
    : output_(record.format.blockSize << record.rateShift, signalOutputChannels(record)),
      channels_(firstOutputChannels(record)), nonlinearity_(settings.nonlinearity),
      resonanceMode_(settings.resonanceMode), oversampling_(settings.internalOversampling),
      work_(std::make_shared<svf::CoefficientBuffers>(record.format.blockSize << record.rateShift))
{
    // Goes through the same check as the command, so a level without a usable gain leaves both
    // gain fields at their initial 1.
    setClipGainValue(clipGainOf(settings.clipLevel));
}

float SvfFilterAtomProcessor::clipGainOf(double decibels) noexcept
{
    // Multiplying by 0.05 divides by 20: 6 dB gives 10^0.3, about 1.995, and -12 dB about 0.251.
    return float(std::pow(10.0, decibels * 0.05));
}

void SvfFilterAtomProcessor::shareCoefficientBuffers(const SvfFilterAtomProcessor& other)
{
    // The length of g stands for the whole set. Shared ownership keeps the buffers alive when the
    // processor they came from is destroyed first.
    if (other.work_ != work_ && other.work_->g->frames >= work_->g->frames)
        work_ = other.work_;
}

Inport* SvfFilterAtomProcessor::getInport(std::int32_t port)
{
    switch (port) {
    case 0:
        return &input_;
    case 1:
        return &type_;
    case 2:
        return &cutoff_;
    case 3:
        return &gain_;
    case 4:
        return &resonance_;
    case 5:
        return &enable_;
    default:
        return nullptr;
    }
}

void SvfFilterAtomProcessor::setClipGainValue(float gain) noexcept
{
    // A level that gives no finite positive gain is ignored: the limiter divides by it.
    if (!(std::isfinite(gain) && gain > 0))
        return;
    // The two fields change together, since the coefficient routine is given only the reciprocal.
    clipGain_ = gain;
    reciprocalClipGain_ = 1.0f / gain;
}

void SvfFilterAtomProcessor::applyAttribute(std::int32_t command, Arguments* arguments)
{
    // A command without a value is ignored and the setting stays as it was.
    if (!arguments || arguments->count() < 1)
        return;
    switch (command) {
    case setInternalOversampling:
        oversampling_ = arguments->int32At(0);
        // The step count is a template argument of the dispatcher, so without this call the old
        // one would keep running. The value is stored unchecked; an out-of-range one is dealt with
        // when the function is chosen. The nonlinearity works the same way.
        refreshProcessFunction(this);
        break;
    case setNonlinearity:
        nonlinearity_ = arguments->int32At(0);
        refreshProcessFunction(this);
        break;
    case setClipGain:
        setClipGainValue(arguments->floatAt(0));
        break;
    case setResonanceMode:
        // No refresh is needed here or for the clip gain: filter() reads both fields anew in each
        // slice.
        resonanceMode_ = arguments->int32At(0);
        break;
    default:
        break;
    }
}

ProcessFunction SvfFilterAtomProcessor::getProcessFunction()
{
    // The channel group of the count the outport resolves to now (a linked outport's).
    const AudioBuffer* buffer = resolvedAudioBuffer(&output_);
    // Falls back to the record's own count while no buffer can be resolved.
    const std::int32_t c = buffer ? buffer->channels : channels_;
    const std::int32_t group = c == 4 ? 4 : c == 2 ? 2 : 1;
    // The test is on channels_ and not on c, because a record without an audio output still has a
    // one-channel outport and c would be 1.
    if (channels_ == 0 || !svf::hasChannelGroup(group))
        return {};
    switch (group) {
    case 4:
        return dispatcherOf<4>(this, oversampling_, nonlinearity_);
    case 2:
        return dispatcherOf<2>(this, oversampling_, nonlinearity_);
    default:
        return dispatcherOf<1>(this, oversampling_, nonlinearity_);
    }
}

void SvfFilterAtomProcessor::activate()
{
    // Zero bytes are 0.0f. This clears the limit gain as well, so a soft-limited filter starts
    // from a limit gain of 0 and not 1.
    std::memset(state_, 0, sizeof state_);
}

template <std::int32_t C, std::int32_t N, std::int32_t L>
void SvfFilterAtomProcessor::process(const BlockContext& context)
{
    // A connected port that has had no event yet also counts as enabled.
    const bool enabled = enable_.isConnected() ? lastValue<BoolEvent>(enable_, true) : true;
    // Without any type event the filter copies its input.
    const std::int32_t type = lastValue<IntEvent>(type_, std::int32_t(svf::bypass));
    constexpr auto& table = kernels<C, N, L>;
    // The range test has to come before the lookup: a type of -1 or 14 would read outside the
    // table.
    const KernelFunction kernel =
        enabled && type >= 0 && type < std::int32_t(table.size()) ? table[type] : nullptr;
    if (kernel)
        (this->*kernel)(context);
    else
        copyInput(std::uint32_t(context.frames));
}

void SvfFilterAtomProcessor::bypass(const BlockContext& context)
{
    copyInput(std::uint32_t(context.frames));
}

void SvfFilterAtomProcessor::copyInput(std::uint32_t frames)
{
    AudioBuffer& out = *output_.buffer();
    const AudioBuffer& in = *audioInputOf(&input_);
    // With equal channel counts the frames already have the right layout and are copied whole.
    if (in.channels == out.channels) {
        AudiobufferOperations::copy(&out, &in, frames);
        return;
    }
    // Another layout: each output channel reads channel c modulo the input's count (a narrower
    // input is spread, never read past its end).
    const std::int32_t channels = out.channels;
    // A constant input holds one frame that stands for the whole slice, so one frame is enough.
    const std::uint32_t count = in.isConstant() ? 1 : frames;
    // Stereo into four channels reads input channels 0, 1, 0, 1.
    for (std::uint32_t i = 0; i < count; ++i)
        for (std::int32_t c = 0; c < channels; ++c)
            out.data()[i * channels + c] = in.data()[std::size_t(i) * in.stride + c % in.channels];
    // The frame has to be written before the buffer is marked constant. In the other case the
    // stride is set again, because an earlier slice may have left the output constant.
    if (in.isConstant())
        out.makeConstant();
    else
        out.stride = channels;
}

// When this returns true the output is already written and the caller must stop. A gain signal
// that varies by frame returns false even if its values are all 1, and one channel away from 1 is
// enough to filter.
bool SvfFilterAtomProcessor::passesAtUnityGain(std::uint32_t frames)
{
    const AudioBuffer& gain = *audioInputOf(&gain_);
    if (!gain.isConstant())
        return false;
    for (std::int32_t c = 0; c < gain.channels; ++c) {
        if (!nearUnity(gain.data()[c]))
            return false;
    }
    copyInput(frames);
    return true;
}

template <svf::Kernel K> void SvfFilterAtomProcessor::filter(const BlockContext& context)
{
    const auto frames = std::uint32_t(context.frames);
    // Only in these families does a gain of 1 mean an unchanged signal. The other types ignore the
    // gain, so a gain of 1 must not switch them off.
    constexpr bool gainPasses = K.family == svf::Family::bell || K.family == svf::Family::limitedBell ||
                                K.family == svf::Family::shelf;
    if constexpr (gainPasses) {
        if (passesAtUnityGain(frames))
            return;
    }
    // These may be another voice's buffers too, so what the kernel reads has to be computed in
    // this same slice.
    const svf::CoefficientTargets targets = work_->targets();
    const svf::CoefficientInputs inputs{audioInputOf(&cutoff_),
                                        audioInputOf(&gain_),
                                        audioInputOf(&resonance_),
                                        resonanceMode_,
                                        reciprocalClipGain_,
                                        context.rateReciprocal,
                                        frames};
    // Uses the kernel's own step count, which need not equal the oversampling setting: a bell
    // gives the same output at 1 and at 4.
    const AudioBuffer* k = svf::computeCoefficients(K.recipe(), K.steps, inputs, targets);
    AudioBuffer* out = output_.buffer();
    // An earlier slice may have left the output constant, and a slice of 0 frames must restore the
    // stride as well.
    out->stride = out->channels;
    // In R2 mode k can be the resonance input itself. Shelves return null, and the scratch buffer
    // then fills the slot so that the slice carries a valid pointer.
    const svf::Slice slice{audioInputOf(&input_),
                           out,
                           targets.g,
                           k ? k : targets.k,
                           targets.a,
                           targets.bellMix,
                           targets.limitScale,
                           inputs.gain,
                           state_,
                           frames};
    // The SIMD level is read in each slice, so a change takes effect without choosing a new
    // process function.
    svf::runKernel(K, slice, simdLevel);
}

// Every dispatcher has its own symbol, also where the optimiser inlines it into this file's
// process-function thunks: tests name them when they check which one a processor chose.
#define SVF_DISPATCHERS_OF(C, N)                                                                             \
    template void SvfFilterAtomProcessor::process<C, N, svf::none>(const BlockContext&);                     \
    template void SvfFilterAtomProcessor::process<C, N, svf::hardClip>(const BlockContext&);                 \
    template void SvfFilterAtomProcessor::process<C, N, svf::tanh>(const BlockContext&);                     \
    template void SvfFilterAtomProcessor::process<C, N, svf::assymetric>(const BlockContext&);               \
    template void SvfFilterAtomProcessor::process<C, N, svf::softLimit>(const BlockContext&);
#define SVF_DISPATCHERS_OF_GROUP(C)                                                                          \
    SVF_DISPATCHERS_OF(C, 1) SVF_DISPATCHERS_OF(C, 2) SVF_DISPATCHERS_OF(C, 3) SVF_DISPATCHERS_OF(C, 4)
// Three groups, four step counts and five nonlinearities make 60 dispatchers. A value added to the
// switches above needs its instantiation here as well.
SVF_DISPATCHERS_OF_GROUP(4)
SVF_DISPATCHERS_OF_GROUP(2)
SVF_DISPATCHERS_OF_GROUP(1)
#undef SVF_DISPATCHERS_OF_GROUP
#undef SVF_DISPATCHERS_OF

} // namespace engine
