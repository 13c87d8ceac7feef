/*
 * Runs four sine operators that modulate each other's phase through a matrix, with one frame of
 * delay in every path. applyAttribute replaces matrix rows, and process reads them together with
 * feedback_, which carries the operators' scaled outputs from frame to frame and from block to
 * block. Only the inports are required; an operator without an output buffer still runs, because
 * the others may depend on it.
 */
#include "engine/core/processors/oscillators/PhasemodOscillatorBankAtomProcessor.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OscillatorMath.h"

namespace engine {

using namespace oscillator;

PhasemodOscillatorBankAtomProcessor::PhasemodOscillatorBankAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
    const OperatorMatrix& matrix)
    : matrix_(matrix)
{
    createPorts(record, parameters);
}

void PhasemodOscillatorBankAtomProcessor::applyAttribute(std::int32_t command, Arguments* arguments)
{
    if (command != setMatrixRow || !arguments || arguments->count() < 5)
        return;
    const std::int32_t row = arguments->int32At(0);
    if (row < 0 || row > 4)
        return;
    // Rows lie one after another, so row 2 fills elements 8 to 11. Argument 0 is the row number,
    // hence the offset of 1 for the weights.
    for (std::int32_t k = 0; k < operators; ++k)
        matrix_[std::size_t(row * operators + k)] = arguments->floatAt(1 + k);
}

ProcessFunction PhasemodOscillatorBankAtomProcessor::getProcessFunction()
{
    // One additional input plus a frequency and an amplitude for each of the four operators makes
    // 9 inports.
    if (inports_.size() < 1 + 2 * operators)
        return {};
    return ProcessFunction::of<&PhasemodOscillatorBankAtomProcessor::process>(this);
}

void PhasemodOscillatorBankAtomProcessor::process(const BlockContext& context) noexcept
{
    const std::int32_t n = context.frames;
    const float scale = float(phaseUnitsPerCycle / context.sampleRate);
    const AudioBuffer& additional = *audioInputOf(inports_[0].get());
    const AudioBuffer* frequency[operators];
    const AudioBuffer* amplitude[operators];
    AudioBuffer* out[operators] = {};
    for (std::int32_t k = 0; k < operators; ++k) {
        frequency[k] = audioInputOf(inports_[std::size_t(1 + 2 * k)].get());
        amplitude[k] = audioInputOf(inports_[std::size_t(2 + 2 * k)].get());
        if (std::size_t(k) < outports_.size())
            out[k] = ownAudioBuffer(outports_[std::size_t(k)].get());
    }
    for (std::int32_t i = 0; i < n; ++i) {
        const float extra = monoAt(additional, i);
        float y[operators];
        for (std::int32_t k = 0; k < operators; ++k) {
            // The phase steps before it is used, so the first frame after a reset is already one
            // step past zero.
            phases_[k] += phaseStep(double(monoAt(*frequency[k], i) * scale));
            float m = extra * matrix_[std::size_t(4 * operators + k)];
            for (std::int32_t j = 0; j < operators; ++j)
                m += feedback_[j] * matrix_[std::size_t(j * operators + k)];
            // A quarter of the 2^32 cycle is 2^30, so m = 0.5 shifts the phase by an eighth of a
            // cycle. The shift is not kept in phases_.
            y[k] = parabolicSine(std::int32_t(phases_[k] + phaseStep(double(m) * 1073741824.0))); // 2^30
        }
        // This needs a loop of its own: feedback_ may change only after all four operators have
        // read the previous frame's values, or the result would depend on operator order. The
        // amplitude scales just the feedback; the outport gets y unscaled.
        for (std::int32_t k = 0; k < operators; ++k) {
            feedback_[k] = y[k] * monoAt(*amplitude[k], i);
            if (out[k])
                for (std::int32_t c = 0; c < out[k]->channels; ++c)
                    out[k]->data()[i * out[k]->channels + c] = y[k];
        }
    }
    for (AudioBuffer* o : out)
        if (o)
            o->stride = o->channels;
}

} // namespace engine
