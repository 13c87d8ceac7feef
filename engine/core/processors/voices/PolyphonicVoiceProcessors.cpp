/*
 * Tracks the life of each voice in a table shared through the voice source, and mixes the voices
 * into one output. The note expander's hooks mark a voice playing or releasing and activate it in
 * the module when it was idle. The combiner reads the same table each slice, adds the voices that
 * are not idle, fades the releasing ones and returns finished ones to idle, deactivating them in
 * the module. The release counter links the two sides: it starts at minus the frame of the stop
 * event and grows by the frames processed.
 */
#include "engine/core/processors/voices/PolyphonicVoiceProcessors.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OutputChannels.h"

#include <algorithm>

namespace engine {

namespace {

// y (channels interleaved) = or += the voice's audio times the gains (none: 1); a mono voice
// feeds every channel, a wider one its first channels.
template <bool Add>
void mixVoice(float* y, std::int32_t channels, const AudioBuffer& in, const float* gains,
              std::int32_t frames) noexcept
{
    const float* x = in.data();
    const std::int32_t stride = in.stride;
    // The choice between adding and writing is made at compile time, so the sample loops carry no
    // test for it.
    const auto put = [y](std::int32_t at, float v) {
        if constexpr (Add)
            y[at] += v;
        else
            y[at] = v;
    };
    if (in.channels == 1 && channels == 2) {
        // The common case, a mono voice into a stereo sum, in loops the compiler can widen.
        if (gains) {
            for (std::int32_t i = 0; i < frames; ++i) {
                const float v = x[i * stride] * gains[i];
                put(2 * i, v);
                put(2 * i + 1, v);
            }
        } else if (stride == 0) {
            // Stride 0 means that one sample stands for the whole slice, so the same value goes to
            // both channels of every frame.
            const float v = x[0];
            for (std::int32_t i = 0; i < 2 * frames; ++i)
                put(i, v);
        } else if (stride == 1) {
            for (std::int32_t i = 0; i < frames; ++i) {
                put(2 * i, x[i]);
                put(2 * i + 1, x[i]);
            }
        } else {
            for (std::int32_t i = 0; i < frames; ++i) {
                put(2 * i, x[i * stride]);
                put(2 * i + 1, x[i * stride]);
            }
        }
        return;
    }
    // Channels past the voice's last one repeat that last one: a stereo voice into four channels
    // gives 0, 1, 1, 1.
    const std::int32_t last = in.channels - 1;
    for (std::int32_t i = 0; i < frames; ++i) {
        const float g = gains ? gains[i] : 1.0f;
        for (std::int32_t c = 0; c < channels; ++c)
            put(i * channels + c, x[i * stride + std::min(c, last)] * g);
    }
}

} // namespace

// --- The note voice expander's hooks.

PolyphonicNoteVoiceProcessor::PolyphonicNoteVoiceProcessor(const ProcessorCreationRecord& record,
                                                           const ProcessorCreationParameters& parameters,
                                                           const NoteVoiceSettings& settings)
    : NoteVoiceExpanderProcessor(record, parameters, settings.unreadOutputs)
{
}

ModuleVoiceTable* PolyphonicNoteVoiceProcessor::table() const noexcept
{
    // A table with fewer voices than this processor counts as none, which lets the hooks index it
    // by voice without a range check.
    ModuleVoiceTable* table = source_ ? source_->voiceTable() : nullptr;
    return table && table->voices >= voiceCount() ? table : nullptr;
}

void PolyphonicNoteVoiceProcessor::voiceStarted(std::int32_t voice)
{
    ModuleVoiceTable* t = table();
    if (!t)
        return;
    // Read before the state is overwritten. A voice taken again while releasing is still active in
    // the module, so it is not activated a second time.
    const bool wasIdle = t->states[voice] == ModuleVoiceTable::idle;
    t->states[voice] = ModuleVoiceTable::playing;
    if (wasIdle && t->module)
        t->module->activateVoice(voice);
    t->releaseCounters[voice] = 0;
}

void PolyphonicNoteVoiceProcessor::voiceStopped(const NoteEvent& event, std::int32_t voice)
{
    ModuleVoiceTable* t = table();
    // A second stop leaves a running release alone; resetting the counter would start the fade
    // again from full gain.
    if (!t || t->states[voice] == ModuleVoiceTable::releasing)
        return;
    const bool wasIdle = t->states[voice] == ModuleVoiceTable::idle;
    t->states[voice] = ModuleVoiceTable::releasing;
    if (wasIdle && t->module)
        t->module->activateVoice(voice);
    // Dropping the low 8 bits of the time leaves whole frames. A stop at frame 10 gives -10, so
    // the combiner's ramp begins to fall at frame 10 of the slice.
    t->releaseCounters[voice] = -(event.time >> 8);
}

bool PolyphonicNoteVoiceProcessor::isVoiceSounding(std::int32_t voice)
{
    const ModuleVoiceTable* t = table();
    return t && t->states[voice] != ModuleVoiceTable::idle;
}

// --- The voice combiner.

AudioVoiceCombinerProcessor::AudioVoiceCombinerProcessor(const ProcessorCreationRecord& record,
                                                         const ProcessorCreationParameters& parameters)
    : PolyphonicReducerProcessor(record, parameters)
{
    // The input count is tested first, so kinds 0 and 2 exist when they are read.
    supported_ = inputCount_ == 3 && audioChannels(record.inputs.kinds[0]) > 0 &&
                 audioChannels(record.inputs.kinds[2]) > 0 && outportCount() >= 1 &&
                 audioChannels(record.outputs.kinds[0]) > 0;
    if (!supported_) {
        reportProcessorFault(base::core::String("Not implemented"), __FILE__, __LINE__);
        return;
    }
    gains_.assign(std::size_t(voiceCount_), 1.0f);
    ramp_.assign(std::size_t(record.format.blockSize << record.rateShift), 0.0f);
}

ProcessFunction AudioVoiceCombinerProcessor::getProcessFunction()
{
    // An unsupported record gets an empty function, because gains_ and ramp_ were never sized for
    // process to use.
    return supported_ ? ProcessFunction::of<&AudioVoiceCombinerProcessor::process>(this) : ProcessFunction{};
}

void AudioVoiceCombinerProcessor::process(const BlockContext& context)
{
    AudioBuffer& out = *static_cast<AudioOutport&>(*outports_[0]).buffer();
    const std::int32_t channels = out.channels;
    // The gain ramp has a fixed size, so a longer slice is cut to what it holds.
    const std::int32_t frames = std::min<std::int32_t>(context.frames, std::int32_t(ramp_.size()));
    ModuleVoiceTable* table = source_ ? source_->voiceTable() : nullptr;
    // Limited to the smaller count, so neither the table nor the per-voice ports are indexed past
    // their end. Without a table no voice is mixed and the output becomes constant zero.
    const std::int32_t voices = table ? std::min(voiceCount_, table->voices) : 0;
    bool written = false;
    float* y = out.data();
    // Adds (or, for the first voice, writes) the voice's audio times the gains (none: 1).
    const auto contribute = [&](const AudioBuffer& in, const float* gains) {
        // The first voice overwrites what the buffer held, which saves clearing it; the later ones
        // add to it.
        if (written)
            mixVoice<true>(y, channels, in, gains, frames);
        else
            mixVoice<false>(y, channels, in, gains, frames);
        written = true;
    };

    for (std::int32_t v = 0; v < voices; ++v) {
        std::int32_t& state = table->states[v];
        if (state == ModuleVoiceTable::idle)
            continue;
        std::int32_t& counter = table->releaseCounters[v];
        float& gain = gains_[std::size_t(v)];
        const AudioBuffer& audio = *audioInputOf(getPolyphonicInport(0, v));
        if (state == ModuleVoiceTable::releasing) {
            const float seconds = monoAt(*audioInputOf(getPolyphonicInport(2, v)), 0);
            // Keeps the release between 1 ms and 1 s. Written this way round, the comparison also
            // sends NaN to 1 ms, and the slope below never divides by zero.
            const float time = seconds >= 0.001f ? std::min(seconds, 1.0f) : 0.001f;
            const float slope = float(-1.0 / (double(time) * context.sampleRate));
            // True in the slice where the release begins. With 1 ms at 48000 Hz the slope is
            // -1/48; a stop at frame 10 gives a gain of 1 + 10/48, which the clamp holds at 1
            // until frame 10 and which reaches 0 at frame 58. Later slices carry the gain on, so a
            // changed release time alters the slope without a jump.
            if (counter < 1)
                gain = float(counter) * slope + 1;
            for (std::int32_t i = 0; i < frames; ++i)
                ramp_[std::size_t(i)] = std::clamp(gain + float(i) * slope, 0.0f, 1.0f);
            contribute(audio, ramp_.data());
            gain += float(frames) * slope;
            counter += frames;
            // Tested on the unclamped gain after the slice has been mixed, so the end of the fade
            // is heard before the voice is deactivated.
            if (gain <= 0) {
                state = ModuleVoiceTable::idle;
                if (table->module)
                    table->module->deactivateVoice(v);
                counter = 0;
            }
            continue;
        }
        // Clears what an earlier release left behind, in case the voice was taken again before its
        // fade ended.
        gain = 1;
        contribute(audio, nullptr);
        // A last value of false on input 1 ends the voice without a fade, after its audio for this
        // slice has gone into the sum.
        if (!lastValue<BoolEvent>(*getPolyphonicInport(1, v), true)) {
            state = ModuleVoiceTable::idle;
            if (table->module)
                table->module->deactivateVoice(v);
            counter = 0;
        }
    }
    if (written) {
        // The mix was written frame by frame with the channels interleaved, so the stride must say
        // so, whatever an earlier slice left there.
        out.stride = channels;
    } else {
        fillConstant(out, 0);
    }
}

} // namespace engine
