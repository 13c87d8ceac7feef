/*
 * Delays audio and notes by a number of frames fixed at construction or set there as a start. The
 * fixed delay sizes its line from the record's rate, and activation starts a countdown that
 * process uses to mute old content. The compensation delays only switch their base class on and
 * give it the first length.
 */
#include "engine/core/processors/delay/DelayAtomProcessors.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/processors/OutputChannels.h"
#include "engine/core/processors/RateFactor.h"

#include <algorithm>

namespace engine {

// The length is clamped before it is scaled, so the largest line is 4 x 2^20 frames. A length of
// 32 at 96 kHz gives 64 frames.
FixedDelayAtomProcessor::FixedDelayAtomProcessor(const ProcessorCreationRecord& record,
                                                 const ProcessorCreationParameters&,
                                                 const FixedDelaySettings& settings)
    : FixedAudioPortsProcessor<1>(record),
      line_(std::clamp(settings.lengthAt44k, 1, 1 << 20) * lengthFactorAt44k(processorRate(record)),
            signalOutputChannels(record))
{
}

ProcessFunction FixedDelayAtomProcessor::getProcessFunction()
{
    return output()->channels > 0 ? ProcessFunction::of<&FixedDelayAtomProcessor::process>(this)
                                  : ProcessFunction{};
}

void FixedDelayAtomProcessor::process(const BlockContext& context) noexcept
{
    AudioBuffer& out = *output();
    line_.process(*input(0), out, context.frames);
    // The line has already taken in the new input, so muting costs nothing of it. With a delay of
    // 64 and slices of 48 frames, this clears 48 frames, then 16.
    if (silent_ > 0) {
        const std::int32_t quiet = std::min(silent_, context.frames);
        std::fill_n(out.data(), std::size_t(quiet) * std::size_t(out.channels), 0.0f);
        silent_ -= quiet;
    }
}

DelayCompensationProcessor::DelayCompensationProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters& parameters,
                                                       const CompensationSettings& settings)
    : FixedDelayProcessor(record, parameters)
{
    setInputActive(true);
    initDelay(settings.delay);
}

NoteDelayCompensationAtomProcessor::NoteDelayCompensationAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
    const CompensationSettings& settings)
    : NotePdcDelayProcessor(record, parameters)
{
    setInputActive(true);
    initDelay(settings.delay);
}

} // namespace engine
