#pragma once

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/port/Event.h"
#include "engine/core/processors/events/ControlInputs.h"
#include "engine/core/processors/expression/ValueRamp.h"

#include <array>
#include <bitset>
#include <cstdint>

namespace engine {

template <typename T> class EventBuffer;

// Plays the keys held at its note input one step at a time: a step grid locked to the song
// position while the transport plays (running free at the tempo while it is stopped), a pattern of
// up to 16 steps with a velocity and a gate factor each, eight orders of playing the held keys
// over a number of octaves, and the note expressions of each held key carried to the notes made
// from it. All timing is in beats.
//
// Ports (41 inports, 2 outports): inport 0 note events; 1 rate in steps per beat (first value, at
// most 100); 2 mode (integer parameter: 0 poly, 1 up, 2 down, 3 up_down, 4 up_then_down, 5 down_up,
// 6 down_then_up, 7 random; any other value plays nothing); 3 octave count (integer parameter); 4
// groove flag (boolean parameter); 5 step count (integer parameter, clamped to 1..16); 6 + 2s and
// 7 + 2s the velocity and gate factor of pattern step s (first values); 38 restart flag (boolean
// parameter); 39 velocity scale (per frame, clamped to 0..1); 40 gate length in steps (first value,
// clamped to 0..100). Outport 0 the arpeggiated notes, outport 1 the pattern step played last
// (integer parameter). Attribute 0 (int32): how many frames it looks back into the transport's
// history.
//
// Keys lie in 0..127: input notes outside that are dropped. The sounding keys are a set of 128, so
// a key sounds at most once and nothing grows on the slice path. The random mode draws from a
// generator of its own.
//
// Built on the model thread; processed on the thread running its component.
class ArpeggiatorAtomProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t alignmentDelayAttribute = 0;
    static constexpr std::int32_t inportTotal = 41;
    static constexpr std::int32_t maxSteps = 16;

    ArpeggiatorAtomProcessor(const ProcessorCreationRecord& record,
                             const ProcessorCreationParameters& parameters = {});

    bool isInportOptional(std::int32_t) override { return true; }
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    // Held and sounding keys dropped without note-offs, the step grid, the pattern and the random
    // generator back to their start: as built. The look-back into the transport stays.
    void reset() noexcept override;

    std::int32_t stepIndex() const noexcept { return stepIndex_; }
    const std::bitset<128>& soundingKeys() const noexcept { return sounding_; }

private:
    enum Mode : std::int32_t { poly, up, down, upDown, upThenDown, downUp, downThenUp, random };

    void advance(const BlockContext& context, std::int32_t from, std::int32_t to) noexcept;
    void playStep(const BlockContext& context, std::int32_t frame) noexcept;
    void handleEvent(const BlockContext& context, const NoteEvent& event) noexcept;
    void synchronise(const BlockContext& context, std::int32_t frame) noexcept;
    void changeRate(const BlockContext& context) noexcept;
    void rebuildArpeggioKeys() noexcept;
    void releaseSounding(std::int32_t time) noexcept;
    void sound(std::int32_t key, std::int32_t time, float velocity) noexcept;
    double frameBeats(const BlockContext& context, bool playing, std::int32_t frame) const noexcept;
    double grooved(const BlockContext& context, double beat) const noexcept;
    std::int32_t above(std::int32_t key) const noexcept;
    std::int32_t below(std::int32_t key) const noexcept;
    std::int32_t turningKey(bool startUp, bool repeatAtTurn) noexcept;
    std::uint32_t nextRandom() noexcept;

    std::bitset<128> held_;
    std::bitset<128> arpeggio_;
    std::bitset<128> sounding_;
    std::bitset<128> tracked_;
    std::array<std::int8_t, 128> source_{};
    std::int32_t octaves_ = 1;
    std::int32_t lastKey_ = -1;
    std::int32_t stepIndex_ = -1;
    double timeToNext_ = 0;  // beats
    double gateLeft_ = 0;    // beats
    double position_ = 0;    // beats
    double nominalNext_ = 0; // beats, without groove
    bool goingDown_ = false;
    bool restart_ = false;
    std::int32_t stepCount_ = 1;
    bool groove_ = false;
    double rate_ = 0; // steps per beat
    std::int32_t mode_ = 0;
    std::int32_t delay_ = 0;
    std::uint32_t randomState_ = 0x9E3779B9u;
    std::array<ControlInput, inportTotal> inputs_{};
    EventBuffer<NoteEvent>* notes_ = nullptr;
    NoteExpressionRamps expressions_;
    bool supported_;
};

} // namespace engine
