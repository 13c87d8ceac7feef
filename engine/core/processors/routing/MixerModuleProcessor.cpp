/*
 * Scales an audio signal by volume, pan and an optional crossfade into the processor's own output
 * buffer. A routine is chosen from the channel counts and the connected ports; it first tries to
 * answer constant silence with constant silence, and otherwise computes the slice frame by frame.
 * The routines read their sources without checking them, so a choice holds only while the signal,
 * volume and pan it was made for stay connected. The output's stride tells readers whether the
 * slice is constant, so each path has to leave it right.
 */
#include "engine/core/processors/routing/MixerModuleProcessor.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"

#include <algorithm>

namespace engine {

namespace {

// Only the first kind counts. The fallback serves an empty list as well as a first kind that has
// no audio channels.
std::int32_t kindChannels(const PortKindList& kinds, std::int32_t fallback) noexcept
{
    const std::int32_t channels = kinds.count > 0 ? audioChannels(kinds.kinds[0]) : 0;
    return channels > 0 ? channels : fallback;
}

} // namespace

// The buffer covers the block at the processor's raised rate: 64 frames with a rate shift of 1
// give 128. Without audio kinds in the record the layout is mono in, stereo out.
MixerModuleProcessor::MixerModuleProcessor(const ProcessorCreationRecord& record,
                                           const ProcessorCreationParameters&)
    : output_(record.format.blockSize << record.rateShift, kindChannels(record.outputs, 2)),
      inputChannels_(kindChannels(record.inputs, 1))
{
}

Inport* MixerModuleProcessor::getInport(std::int32_t port)
{
    switch (port) {
    case 0:
        return &signal_;
    case 1:
        return &volume_;
    case 2:
        return &pan_;
    case 3:
        return &crossfadeMode_;
    default:
        return nullptr;
    }
}

ProcessFunction MixerModuleProcessor::getProcessFunction()
{
    // Signal, volume and pan are required, because the routines dereference their buffers
    // unchecked. The crossfade mode is optional and only selects another routine.
    if (!signal_.isConnected() || !volume_.isConnected() || !pan_.isConnected())
        return {};
    const bool crossfade = crossfadeMode_.isConnected();
    if (output_.buffer()->channels == 2) {
        if (inputChannels_ == 2)
            return crossfade ? ProcessFunction::of<&MixerModuleProcessor::processCrossfade>(this)
                             : ProcessFunction::of<&MixerModuleProcessor::processStereo>(this);
        if (inputChannels_ == 1)
            return crossfade ? ProcessFunction::of<&MixerModuleProcessor::processMonoCrossfade>(this)
                             : ProcessFunction::of<&MixerModuleProcessor::processMono>(this);
    }
    // Takes what the four stereo-output routines do not, such as a mono output or an input of more
    // than two channels.
    return ProcessFunction::of<&MixerModuleProcessor::processChannels>(this);
}

bool MixerModuleProcessor::silenceShortcut() noexcept
{
    const AudioBuffer* in = resolvedAudioBuffer(signal_.source());
    // A constant buffer holds a single frame, so one value per channel settles the question. A
    // varying buffer that happens to be all zero is not searched and takes the normal path.
    if (!in->isConstant())
        return false;
    for (std::int32_t c = 0; c < in->channels; ++c) {
        if (in->data()[c] != 0)
            return false;
    }
    AudioBuffer* out = output_.buffer();
    // The whole constant area is cleared, not just the channels in use, and stride 0 then marks
    // the output as constant.
    std::fill_n(out->data(), AudioBuffer::constantFloats, 0.0f);
    out->stride = 0;
    return true;
}

float MixerModuleProcessor::crossfadeSide() const noexcept
{
    const auto* modes =
        static_cast<const EventBuffer<IntEvent>*>(resolvedEventBuffer(crossfadeMode_.source()));
    // Without a source or an event the side is 0, which the callers take as no crossfade.
    if (!modes || modes->count() == 0)
        return 0;
    // The last event decides for the whole slice, so a mode change in the middle of a slice also
    // covers the frames before it.
    const std::int32_t mode = (*modes)[modes->count() - 1].value;
    // Mode 1 is outside the crossfade, mode 2 gives side 1, and every other value gives side -1.
    return mode == 1 ? 0.0f : mode == 2 ? 1.0f : -1.0f;
}

void MixerModuleProcessor::processStereo(const BlockContext& context)
{
    if (silenceShortcut())
        return;
    const AudioBuffer* pan = resolvedAudioBuffer(pan_.source());
    // A pan that rests at the centre for the whole slice needs only signal times volume. A pan
    // that merely passes through 0 is not constant and takes the loop.
    if (pan->isConstant() && pan->data()[0] == 0) {
        AudiobufferOperations::multiplyStereoByMono(output_.buffer(), resolvedAudioBuffer(signal_.source()),
                                                    resolvedAudioBuffer(volume_.source()),
                                                    static_cast<std::uint32_t>(context.frames));
        return;
    }
    panFrames<2, false>(context, 0);
}

void MixerModuleProcessor::processMono(const BlockContext& context)
{
    if (!silenceShortcut())
        panFrames<1, false>(context, 0);
}

void MixerModuleProcessor::processCrossfade(const BlockContext& context)
{
    if (silenceShortcut())
        return;
    const float side = crossfadeSide();
    // Going through processStereo keeps its shortcut for a centred pan; the silence test it
    // repeats has already failed here.
    if (side == 0) {
        processStereo(context);
        return;
    }
    panFrames<2, true>(context, side);
}

void MixerModuleProcessor::processMonoCrossfade(const BlockContext& context)
{
    if (silenceShortcut())
        return;
    const float side = crossfadeSide();
    // The version without crossfade never reads the fader, so the common case does not pay for it.
    if (side == 0)
        panFrames<1, false>(context, 0);
    else
        panFrames<1, true>(context, side);
}

namespace {

// One stereo output frame per input frame: out = in × volume × crossfade × the pan law's gains.
// The strides are template arguments where they are known (a signal's channel count, or 0 for a
// constant), so that the common layouts compile to straight vector code.
template <std::int32_t InChannels, std::int32_t InStride, std::int32_t VolumeStride, std::int32_t PanStride,
          bool Crossfade>
inline void panLoop(float* __restrict o, const float* __restrict x, const float* __restrict v,
                    const float* __restrict p, const float* __restrict f, std::int32_t faderStride,
                    float side, std::int32_t frames) noexcept
{
    for (std::int32_t i = 0; i < frames; ++i) {
        // A stride of 0 reads the first value for every frame, which is how a constant volume, pan
        // or fader is held.
        const float g = v[i * VolumeStride] *
                        (Crossfade ? MixerModuleProcessor::crossfadeGain(side, f[i * faderStride]) : 1.0f);
        // A pan of 0.5 asks the pan law for 0.5 on the left and 1.5 on the right.
        const float pan = p[i * PanStride];
        o[2 * i] = x[i * InStride] * (MixerModuleProcessor::panGain(1 - pan) * g);
        // A stereo input keeps its sides apart, each one only scaled; a mono input feeds the same
        // sample to both.
        o[2 * i + 1] =
            x[i * InStride + (InChannels == 2 ? 1 : 0)] * (MixerModuleProcessor::panGain(1 + pan) * g);
    }
}

template <std::int32_t InChannels, std::int32_t InStride, bool Crossfade>
inline void panLoopByControls(float* o, const float* x, const AudioBuffer& volume, const AudioBuffer& pan,
                              const float* f, std::int32_t faderStride, float side,
                              std::int32_t frames) noexcept
{
    const float* v = volume.data();
    const float* p = pan.data();
    // Turns the run-time strides into template arguments, one loop for each pairing of 1 and 0.
    // The last branch holds both controls at their first value.
    if (volume.stride == 1 && pan.stride == 1)
        panLoop<InChannels, InStride, 1, 1, Crossfade>(o, x, v, p, f, faderStride, side, frames);
    else if (volume.stride == 0 && pan.stride == 1)
        panLoop<InChannels, InStride, 0, 1, Crossfade>(o, x, v, p, f, faderStride, side, frames);
    else if (volume.stride == 1 && pan.stride == 0)
        panLoop<InChannels, InStride, 1, 0, Crossfade>(o, x, v, p, f, faderStride, side, frames);
    else
        panLoop<InChannels, InStride, 0, 0, Crossfade>(o, x, v, p, f, faderStride, side, frames);
}

} // namespace

// Writes a stereo output frame by frame. The inputs are read at their own strides, so a constant
// stays on its first frame.
template <std::int32_t InChannels, bool Crossfade>
void MixerModuleProcessor::panFrames(const BlockContext& context, float side) noexcept
{
    const AudioBuffer* in = resolvedAudioBuffer(signal_.source());
    const AudioBuffer* volume = resolvedAudioBuffer(volume_.source());
    const AudioBuffer* pan = resolvedAudioBuffer(pan_.source());
    const AudioBuffer* fader = Crossfade ? context.crossfadeBuffer : nullptr;
    // Stands in for a missing fader: read at stride 0, it gives position 0 for every frame.
    static constexpr float zero[1] = {0};
    const float* f = fader ? fader->data() : zero;
    const std::int32_t faderStride = fader ? fader->stride : 0;
    float* o = output_.buffer()->data();
    const float* x = in->data();
    // A constant signal still needs a full output, since volume, pan or fader may move during the
    // slice.
    if (in->stride == 0)
        panLoopByControls<InChannels, 0, Crossfade>(o, x, *volume, *pan, f, faderStride, side,
                                                    context.frames);
    else if (in->stride == InChannels)
        panLoopByControls<InChannels, InChannels, Crossfade>(o, x, *volume, *pan, f, faderStride, side,
                                                             context.frames);
    else
        // A wider signal than the record said: its first channels, at its stride.
        for (std::int32_t i = 0; i < context.frames; ++i) {
            // With a stride of 6 and two channels wanted, frame 1 reads samples 6 and 7 and skips
            // the other four.
            const float g = volume->data()[i * volume->stride] *
                            (Crossfade ? crossfadeGain(side, f[i * faderStride]) : 1.0f);
            const float p = pan->data()[i * pan->stride];
            o[2 * i] = x[i * in->stride] * (panGain(1 - p) * g);
            o[2 * i + 1] = x[i * in->stride + (InChannels == 2 ? 1 : 0)] * (panGain(1 + p) * g);
        }
    // An earlier silent slice may have left stride 0, with which readers would repeat the first
    // frame for the whole slice.
    output_.buffer()->stride = 2;
}

// Any other layout: each output channel takes the pan gain of its side (even channels the left,
// odd the right) and the input channel of its index (a narrower input repeats its first).
void MixerModuleProcessor::processChannels(const BlockContext& context)
{
    if (silenceShortcut())
        return;
    const float side = crossfadeMode_.isConnected() ? crossfadeSide() : 0;
    const AudioBuffer* in = resolvedAudioBuffer(signal_.source());
    const AudioBuffer* volume = resolvedAudioBuffer(volume_.source());
    const AudioBuffer* pan = resolvedAudioBuffer(pan_.source());
    // The fader is looked up only when a side is active, and a missing one counts as position 0
    // below.
    const AudioBuffer* fader = side != 0 ? context.crossfadeBuffer : nullptr;
    AudioBuffer* out = output_.buffer();
    const std::int32_t channels = out->channels;
    const std::int32_t inChannels = in->channels;
    float* o = out->data();
    for (std::int32_t i = 0; i < context.frames; ++i) {
        float g = volume->data()[i * volume->stride];
        if (side != 0)
            g *= crossfadeGain(side, fader ? fader->data()[i * fader->stride] : 0.0f);
        const float panValue = pan->data()[i * pan->stride];
        // Both gains are worked out once per frame and shared by all channels of their side; a
        // mono output uses only the left one.
        const float sides[2] = {panGain(1 - panValue) * g, panGain(1 + panValue) * g};
        // With a stereo input and four outputs, channels 2 and 3 both read input channel 0, with
        // the left and the right gain.
        for (std::int32_t c = 0; c < channels; ++c)
            o[i * channels + c] = in->data()[i * in->stride + (c < inChannels ? c : 0)] * sides[c & 1];
    }
    // Set on every slice that is not silent, because the silence shortcut leaves 0 here.
    out->stride = channels;
}

} // namespace engine
