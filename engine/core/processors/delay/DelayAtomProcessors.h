#pragma once
// The processors of the delay atoms: the fixed delay, whose length is given in frames at 44.1 kHz,
// and the delay-compensation atoms' delays, which always run.

#include "engine/core/processors/FixedAudioPortsProcessor.h"
#include "engine/core/processors/delay/DelayLine.h"
#include "engine/core/processors/delay/FixedDelayProcessor.h"
#include "engine/core/processors/delay/NotePdcDelayProcessor.h"

#include <cstdint>

namespace engine {

struct FixedDelaySettings
{
    std::int32_t lengthAt44k = 32;
};

// Delays audio by length × the rate's factor frames (1 below 64 kHz, 2 below 128 kHz, else 4).
// After every activation it outputs that many frames of silence before the delayed input, so what
// the line held from before is never heard. A new length comes with a new processor.
//
// Ports: inport 0 audio; outport 0 of the record's channels.
class FixedDelayAtomProcessor final : public FixedAudioPortsProcessor<1>
{
public:
    FixedDelayAtomProcessor(const ProcessorCreationRecord& record,
                            const ProcessorCreationParameters& parameters = {},
                            const FixedDelaySettings& settings = {});
    ProcessFunction getProcessFunction() override;
    void activate() override { silent_ = line_.delay(); }
    void reset() noexcept override
    {
        line_.clear();
        silent_ = 0;
    }
    void process(const BlockContext& context) noexcept;

    std::int32_t delay() const noexcept { return line_.delay(); }

private:
    DelayLine line_;
    std::int32_t silent_ = 0;
};

struct CompensationSettings
{
    std::int32_t delay = 0; // frames
};

// The delay-compensation atom's delay: always active, set to the atom's compensation_delay when
// built; later delays come as message 0 with a line made on the model thread
// (FixedDelayProcessor::delayArguments).
class DelayCompensationProcessor final : public FixedDelayProcessor
{
public:
    DelayCompensationProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters = {},
                               const CompensationSettings& settings = {});
};

// The same for note events (NotePdcDelayProcessor::delayArguments).
class NoteDelayCompensationAtomProcessor final : public NotePdcDelayProcessor
{
public:
    NoteDelayCompensationAtomProcessor(const ProcessorCreationRecord& record,
                                       const ProcessorCreationParameters& parameters = {},
                                       const CompensationSettings& settings = {});
};

} // namespace engine
