#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/oscillators/OscSuper.h"

#include <cstdint>

namespace engine {

// The classic oscillator atom: an OscSuper per voice of the atom, built for the block size and
// rate of the record.
//
// Fixed ports: inport 0 pitch (MIDI note, the slice's first value), 1 shape, 2 width 1, 3 width 2,
// 4 sub mix, 5 sync in semitones, 6 unison detune (the slice's last value), 7 unison voice count
// (integer parameter, clamped to 1 to 16; a change draws new voice phases), 8 reset events
// (optional; the last event of a slice puts every voice's next edge at its frame); outport 0
// stereo. Deactivation makes it initialise again at its next slice, with the pitch then.
class SurgeClassicOscillatorAtomProcessor : public Processor
{
public:
    static constexpr std::int32_t inportCountValue = 9;

    SurgeClassicOscillatorAtomProcessor(const ProcessorCreationRecord& record,
                                        const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override;
    std::int32_t inportCount() override { return inportCountValue; }
    std::int32_t outportCount() override { return 1; }
    bool isInportOptional(std::int32_t port) override { return port == 8; }
    void deactivate() override { needsInitialisation_ = true; }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        oscillator_.restart();
        needsInitialisation_ = true;
    }

    const OscSuper& oscillator() const noexcept { return oscillator_; }

private:
    AudioInport pitch_, shape_, width1_, width2_, sub_, sync_, detune_;
    DiscreteParameterInport unison_;
    EventInport reset_;
    AudioOutport output_;
    OscSuper oscillator_;
    bool needsInitialisation_ = true;
};

} // namespace engine
