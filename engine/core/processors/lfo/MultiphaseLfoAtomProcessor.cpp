/*
 * Runs one phase accumulator and derives a second, shifted phase from it to drive two ramped
 * outputs. At each evaluation process advances the phase, steps whichever random source has
 * wrapped and sets both slopes; the frames between only write and add. Phases, ramps and countdown
 * persist across calls, so slices need not match the evaluation interval.
 */
#include "engine/core/processors/lfo/MultiphaseLfoAtomProcessor.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"

#include <cmath>

namespace engine {

// The voice index is shifted by 0x100 for the second seed, to give the two outputs separate random
// sequences.
MultiphaseLfoAtomProcessor::MultiphaseLfoAtomProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters& parameters)
    : seeds_{oscillator::seedFor(this, parameters.voiceIndex),
             oscillator::seedFor(this, parameters.voiceIndex + 0x100)},
      random_{lfo::SmoothRandom(seeds_[0]), lfo::SmoothRandom(seeds_[1])}
{
    createPorts(record, parameters);
    random_[0].reset();
    random_[1].reset();
}

void MultiphaseLfoAtomProcessor::reset() noexcept
{
    for (std::size_t i = 0; i < 2; ++i) {
        random_[i] = lfo::SmoothRandom(seeds_[i]);
        random_[i].reset();
        current_[i] = increment_[i] = 0;
    }
    phase_ = shiftedPhase_ = 0;
    framesToEvaluation_ = 0;
    lastShape_ = 0;
}

ProcessFunction MultiphaseLfoAtomProcessor::getProcessFunction()
{
    // process dereferences these ports and buffers without checking, so an empty function is
    // returned when one is lacking.
    if (inports_.size() < 3 || outports_.size() < 2 || !ownAudioBuffer(outports_[0].get()) ||
        !ownAudioBuffer(outports_[1].get()))
        return {};
    return ProcessFunction::of<&MultiphaseLfoAtomProcessor::process>(this);
}

void MultiphaseLfoAtomProcessor::process(const BlockContext& context) noexcept
{
    const std::int32_t n = context.frames;
    const AudioBuffer& rate = *audioInputOf(inports_[0].get());
    const AudioBuffer& offset = *audioInputOf(inports_[2].get());
    const EventsOf<IntEvent> shapes(inports_[1].get());
    // Only the slice's last shape event counts, and it applies from frame 0; with no event the
    // earlier shape stays.
    if (shapes.count > 0)
        lastShape_ = shapes.events[shapes.count - 1].value;
    AudioBuffer* out[2] = {ownAudioBuffer(outports_[0].get()), ownAudioBuffer(outports_[1].get())};
    const double perEvaluation = double(framesPerEvaluation) / context.sampleRate;
    for (std::int32_t j = 0; j < n; ++j) {
        if (framesToEvaluation_ <= 0) {
            phase_ += double(monoAt(rate, j)) * perEvaluation;
            if (phase_ >= 1) {
                phase_ -= 1;
                random_[0].next();
            }
            const double h = double(monoAt(offset, j)) + phase_;
            const double shifted = std::isfinite(h) ? h - std::floor(h) : 0.0;
            // A drop in the shifted phase counts as its wrap: with offset 0.25, a phase going from
            // 0.7 to 0.8 moves it from 0.95 to 0.05.
            if (shifted < shiftedPhase_)
                random_[1].next();
            shiftedPhase_ = shifted;
            const double f[2] = {phase_, shifted};
            for (std::int32_t k = 0; k < 2; ++k) {
                // The cycle is 0 because each source already steps at its own output's wrap.
                const float v = lfo::shapeValue(lastShape_, f[k], 0, random_[k]) * 2 - 1;
                // The factor is 1 / framesPerEvaluation; keep the two in step.
                increment_[k] = (v - current_[k]) * 0.0078125f;
            }
            framesToEvaluation_ = framesPerEvaluation;
        }
        for (std::int32_t k = 0; k < 2; ++k) {
            for (std::int32_t c = 0; c < out[k]->channels; ++c)
                out[k]->data()[j * out[k]->channels + c] = current_[k];
            current_[k] += increment_[k];
        }
        --framesToEvaluation_;
    }
    out[0]->stride = out[0]->channels;
    out[1]->stride = out[1]->channels;
}

} // namespace engine
