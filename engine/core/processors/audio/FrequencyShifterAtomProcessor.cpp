/*
 * Shifts a signal in frequency by running it through two oscillators with a pair of low-pass
 * filters between them. Each slice sets both frequencies first, then mixes the signal down into
 * two scratch buffers, filters these in place, mixes them up again and adds them into the output.
 * Oscillator phase and filter state carry over from slice to slice, so slices must be processed in
 * order.
 */
#include "engine/core/processors/audio/FrequencyShifterAtomProcessor.h"

#include "engine/core/dsp/AudiobufferOperations.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/InputBuffers.h"
#include "engine/core/processors/OutputChannels.h"

#include <algorithm>
#include <numbers>

namespace engine {

namespace {

// Frames in one slice at the processor's own rate: a block of 64 with a rate shift of 1 gives 128.
std::int32_t frameCapacity(const ProcessorCreationRecord& record)
{
    return record.format.blockSize << record.rateShift;
}
} // namespace

FrequencyShifterAtomProcessor::FrequencyShifterAtomProcessor(const ProcessorCreationRecord& record,
                                                             const ProcessorCreationParameters& parameters)
    : lowpassI_(frameCapacity(record)), lowpassQ_(frameCapacity(record)),
      inPhase_(frameCapacity(record), signalOutputChannels(record)),
      quadrature_(frameCapacity(record), signalOutputChannels(record))
{
    createPorts(record, parameters);
}

ProcessFunction FrequencyShifterAtomProcessor::getProcessFunction()
{
    if (inports_.size() < 2 || outports_.empty() || !ownAudioBuffer(outports_[0].get()))
        return {};
    return ProcessFunction::of<&FrequencyShifterAtomProcessor::process>(this);
}

void FrequencyShifterAtomProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *ownAudioBuffer(outports_[0].get());
    AudioBuffer& i = *inPhase_.buffer();
    AudioBuffer& q = *quadrature_.buffer();
    const std::int32_t n = std::min(context.frames, i.frames);
    const AudioBuffer& shift = *audioInputOf(inports_[1].get());
    const double toRadians = 2 * std::numbers::pi / context.sampleRate;
    const double left = double(shift.data()[0]) * toRadians;
    const double right = shift.channels >= 2 ? double(shift.data()[1]) * toRadians : left;
    constexpr double quarter = std::numbers::pi / 2;
    // Only one oscillator leaves the quarter rate, and the shift is up minus down. At 48000 Hz,
    // +100 gives 12000 down and 12100 up, while −100 gives 12100 down and 12000 up.
    down_.setFrequencies(quarter - std::min(left, 0.0), quarter - std::min(right, 0.0));
    up_.setFrequencies(quarter + std::max(left, 0.0), quarter + std::max(right, 0.0));

    down_.modulate(audioInputOf(inports_[0].get()), &i, &q, n);
    lowpassI_.process(n, i.data(), i.channels);
    lowpassQ_.process(n, q.data(), q.channels);
    up_.demodulate(&i, &q, n);
    AudiobufferOperations::add(&out, &i, &q, std::uint32_t(n));
    // Mixing down leaves half the amplitude in the band the filters keep, so the sum is doubled.
    AudiobufferOperations::multiplyScalarInPlace(&out, 2.0f, std::uint32_t(n));
}

} // namespace engine
