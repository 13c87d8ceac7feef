#pragma once
// The processors of the event atoms: a clock and a step sequencer on the song's grid, an event
// repeater, a counter, a comparison filter, a gate detector, a held impulse, note triggers turned
// into gain events, and a pass-through of int events. Ports come from the creation record, in the
// order each class lists; a processor whose record does not have that shape gets no routine.
//
// Built on the model thread; processed on the thread running its component. Nothing on the slice
// path allocates: every outport's room is reserved when it is built.

#include "engine/core/graph/DynamicPortsProcessor.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/events/ControlInputs.h"

#include <cstdint>

namespace engine {

// Ticks at a rate. Inports: 0 rate (first value), 1 sync (boolean parameter, optional), 2 and 3
// optional and without effect; outport 0 ticks.
//
// Free (sync false or unconnected): the rate is in Hz. Synchronised: the rate is a period in whole
// notes; while the transport plays the ticks sit on the song's grid of that period, while it is
// stopped they run at the tempo. A period of 0 or less gives no ticks while synchronised, and an
// advance of more than one tick per frame counts as one, so that no frame loops without end.
// Any new event on the sync inport restarts the phase.
class ClockAtomProcessor : public DynamicPortsProcessor
{
public:
    ClockAtomProcessor(const ProcessorCreationRecord& record,
                       const ProcessorCreationParameters& parameters = {});

    bool isInportOptional(std::int32_t port) override { return port != 0; }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        phase_ = 0;
        lastGridIndex_ = -1;
    }

private:
    ControlInput rate_;
    double phase_ = 0;
    std::int64_t lastGridIndex_ = -1;
    bool supported_;
};

// Counts pattern steps, locked to the song position while synchronised. Inports: 0 rate in steps
// per beat, or steps per second when free (per frame, at most 100); 1 sync (boolean parameter); 2
// groove flag (boolean parameter); 3 step count (integer parameter; below 1 counts as 1); 4 reset
// events (optional, only their time is used). Outport 0: the step index (integer parameter).
// Attribute 0 (int32): how many frames it looks back into the transport's history.
class StepSequencerAtomProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t alignmentDelayAttribute = 0;

    StepSequencerAtomProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters = {});

    bool isInportOptional(std::int32_t port) override { return port == 4; }
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        stepIndex_ = 0;
        timeToNext_ = 0;
        grooveOffset_ = 0;
        synchronisedStep_ = true;
    }

    std::int32_t stepIndex() const noexcept { return stepIndex_; }

private:
    void advance(const BlockContext& context, std::int32_t from, std::int32_t to) noexcept;
    void startStep(const BlockContext& context, std::int32_t frame) noexcept;
    void synchronise(const BlockContext& context, std::int32_t frame) noexcept;
    double rateAt(std::int32_t frame) const noexcept;
    double frameBeats(const BlockContext& context, bool playing, std::int32_t frame) const noexcept;
    void pushStep(std::int32_t time, std::int32_t index) noexcept;

    ControlInput rate_;
    ControlInput sync_;
    ControlInput groove_;
    ControlInput count_;
    std::int32_t stepIndex_ = 0;
    std::int32_t stepCount_ = 1;
    std::int32_t delay_ = 0;
    double timeToNext_ = 0; // beats, or seconds in free mode
    double grooveOffset_ = 0;
    bool synchronisedStep_ = true;
    bool grooveOn_ = false;
    bool supported_;
};

// Repeats each value event: inports 0 value events, 1 interval in seconds, 2 duration in seconds
// (first values); outport 0 the events and their copies. An event is followed by
// (duration / interval − 1) copies an interval apart; a new event restarts the series.
class EventRepeaterAtomProcessor : public DynamicPortsProcessor
{
public:
    EventRepeaterAtomProcessor(const ProcessorCreationRecord& record,
                               const ProcessorCreationParameters& parameters = {});

    void deactivate() override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        deactivate();
        countdown_ = 0;
    }

private:
    ControlInput interval_;
    ControlInput duration_;
    double rate_;
    std::int32_t repeatsLeft_ = 0;
    std::int32_t countdown_ = 0;
    std::int32_t value_ = 0; // the repeated 32 bits, float or int alike
    bool supported_;
};

// Counts within 0..15: inports 0 set events, 1 add events (int); outport 0 the counter after each
// event. Past 15 the counter wraps once (16 becomes 0); below 0 it stays.
class IntCounterProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t lowest = 0;
    static constexpr std::int32_t highest = 15;

    IntCounterProcessor(const ProcessorCreationRecord& record,
                        const ProcessorCreationParameters& parameters = {});

    bool isInportOptional(std::int32_t) override { return true; }
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override { counter_ = 0; }

private:
    std::int32_t counter_ = 0;
    bool supported_;
};

// The comparison of the decimal event filter and its value, fixed when the processor is built.
struct DecimalEventFilterSettings
{
    std::int32_t comparison = 0; // an ordinal of "comparison", 0..9
    double value = 0.5;
};

// Passes the value events that compare true with the value: inport 0 value events (float) or note
// triggers (1.0 on, 0.0 off); outport 0 value events. A comparison outside 0..9 passes nothing.
class DecimalEventFilterAtomProcessor : public DynamicPortsProcessor
{
public:
    DecimalEventFilterAtomProcessor(const ProcessorCreationRecord& record,
                                    const ProcessorCreationParameters& parameters = {},
                                    DecimalEventFilterSettings settings = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

    // Whether x passes the comparison with v.
    static bool passes(std::int32_t comparison, double x, double v) noexcept;

private:
    DecimalEventFilterSettings settings_;
    bool triggers_ = false;
    bool supported_;
};

// A gate that opens while the audio's level is above the open threshold and closes once it has
// stayed below the close threshold for the hold time. Inports: 0 audio (first channel), 1 open
// threshold, 2 close threshold, 3 hold time in seconds (first values); outport 0 the gate (boolean
// parameter).
class GateDetectorAtomProcessor : public DynamicPortsProcessor
{
public:
    GateDetectorAtomProcessor(const ProcessorCreationRecord& record,
                              const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        countdown_ = 0;
        isOpen_ = false;
    }

private:
    ControlInput open_;
    ControlInput close_;
    ControlInput hold_;
    double rate_;
    std::int32_t countdown_ = 0;
    bool isOpen_ = false;
    bool supported_;
};

// Holds each value event's value on a mono audio output for the hold time, then 0. Inports: 0 value
// events (float), 1 hold time in seconds (first value).
class HeldImpulseAtomProcessor : public DynamicPortsProcessor
{
public:
    HeldImpulseAtomProcessor(const ProcessorCreationRecord& record,
                             const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;
    void reset() noexcept override
    {
        countdown_ = 0;
        value_ = 0;
    }

private:
    ControlInput hold_;
    double rate_;
    std::int32_t countdown_ = 0;
    float value_ = 0;
    bool supported_;
};

// Turns each note-on trigger into a gain event (velocity 127 gives 1, velocity 0 −range dB,
// linear in dB between) and a trigger event of 1.0. Inports: 0 note triggers, 1 the range in dB
// (read at each event's frame); outports 0 gains, 1 triggers (value events).
class NoteEventToDecimalEventAtomProcessor : public DynamicPortsProcessor
{
public:
    NoteEventToDecimalEventAtomProcessor(const ProcessorCreationRecord& record,
                                         const ProcessorCreationParameters& parameters = {});

    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

private:
    ControlInput range_;
    bool supported_;
};

// Passes its int events unchanged; attribute 0 (int32) stores the atom's event value, which
// changes nothing of the output.
class IntEventProcessor : public DynamicPortsProcessor
{
public:
    static constexpr std::int32_t eventValueAttribute = 0;

    IntEventProcessor(const ProcessorCreationRecord& record,
                      const ProcessorCreationParameters& parameters = {});

    void applyAttribute(std::int32_t messageId, Arguments* arguments) override;
    ProcessFunction getProcessFunction() override;
    void process(const BlockContext& context) noexcept;

    std::int32_t eventValue() const noexcept { return eventValue_; }

private:
    std::int32_t eventValue_ = 0;
    bool supported_;
};

} // namespace engine
