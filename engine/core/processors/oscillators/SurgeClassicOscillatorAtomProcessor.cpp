/*
 * Renders stereo blocks by settling the slice's control values first and then letting one OscSuper
 * write straight into the outport's buffer. Detune, voice count, pitch and reset are reduced to
 * one value per slice, while shape, widths, sub and sync are handed on as whole inputs.
 * needsInitialisation_ carries a request from deactivate or reset over to the next slice that has
 * frames.
 */
#include "engine/core/processors/oscillators/SurgeClassicOscillatorAtomProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OscillatorMath.h"

#include <algorithm>

namespace engine {

// Block size and rate grow together: 64 frames at 48000 Hz with rateShift 1 become 128 frames at
// 96000 Hz.
SurgeClassicOscillatorAtomProcessor::SurgeClassicOscillatorAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters)
    : output_(record.format.blockSize << record.rateShift, 2),
      oscillator_(record.format.blockSize << record.rateShift,
                  double(record.format.sampleRate << record.rateShift),
                  oscillator::seedFor(this, parameters.voiceIndex))
{
}

Inport* SurgeClassicOscillatorAtomProcessor::getInport(std::int32_t port)
{
    // The order here is the port numbering, so reset_ has to stay at index 8, which
    // isInportOptional names.
    Inport* const ports[inportCountValue] = {&pitch_, &shape_,  &width1_, &width2_, &sub_,
                                             &sync_,  &detune_, &unison_, &reset_};
    return port >= 0 && port < inportCountValue ? ports[port] : nullptr;
}

ProcessFunction SurgeClassicOscillatorAtomProcessor::getProcessFunction()
{
    return ProcessFunction::of<&SurgeClassicOscillatorAtomProcessor::process>(this);
}

void SurgeClassicOscillatorAtomProcessor::process(const BlockContext& context) noexcept
{
    const std::int32_t n = context.frames;
    if (n <= 0)
        return;
    oscillator_.setDetune(monoAt(*audioInputOf(&detune_), n - 1));
    const EventsOf<IntEvent> unison(&unison_);
    if (unison.count > 0) {
        // The last event wins; a value of 0 becomes 1.
        const std::int32_t voices = std::clamp(unison.events[unison.count - 1].value, 1, OscSuper::maxVoices);
        if (voices != oscillator_.voiceCount()) {
            oscillator_.setVoiceCount(voices);
            oscillator_.randomizeVoicePhases();
        }
    }
    const float pitch = monoAt(*audioInputOf(&pitch_), 0);
    if (needsInitialisation_) {
        oscillator_.initialize(pitch);
        needsInitialisation_ = false;
    }
    if (reset_.isConnected()) {
        const oscillator::AnyEvents resets(reset_);
        // Times carry eight fractional bits, so 768 means frame 3; a negative time counts as frame
        // 0.
        if (resets.count > 0)
            oscillator_.resetAt(std::max(0, resets.timeAt(resets.count - 1) >> 8));
    }
    oscillator_.setInputs({audioInputOf(&shape_), audioInputOf(&width1_), audioInputOf(&width2_),
                           audioInputOf(&sub_), audioInputOf(&sync_)});
    AudioBuffer& out = *output_.buffer();
    oscillator_.renderBlock(out.data(), n, pitch);
    out.stride = 2;
}

} // namespace engine
