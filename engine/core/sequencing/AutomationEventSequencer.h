#pragma once

#include "engine/core/graph/EngineNode.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/Event.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/PortKind.h"
#include "engine/core/sequencing/AutomationSegments.h"
#include "engine/core/sequencing/EventSequencer.h"
#include "engine/core/sequencing/SequencedAutomation.h"

#include <cassert>
#include <cstdint>
#include <type_traits>

namespace engine {

// Plays one automation timeline of one parameter: the timeline's points become timed value events
// for the parameter's interpolator. Out is the output event: AutomationEvent<bool> (on/off),
// AutomationEvent<int> (integer and enumeration) or InterpolatedAutomationEvent<double>
// (continuous, one segment from a point to the next per event).
//
// Inport 0 takes clip events: kind 0 starts playing the event's target (a clip automation
// timeline, played with its clip's loop from its play start, or a plain event timeline, played
// without loop) at the event's position, kind 1 stops; any other kind is dropped and counted.
// Events are sent only where something happens: a start (the value in effect at the position), a
// point reached by the walk (at its frame), a stop, a loop wrap, an edit of the played timeline.
// The sequencer keeps no playing records: every event is instantaneous.
//
// Built on the model thread through its creator; processed on the audio thread.
template <typename Out>
class AutomationEventSequencer final
    : public EventSequencer<AutomationEventSequencer<Out>, ClipEvent, PlayingEvent, 4>
{
    using Base = EventSequencer<AutomationEventSequencer<Out>, ClipEvent, PlayingEvent, 4>;

public:
    static constexpr bool interpolated = std::is_same_v<Out, InterpolatedAutomationEvent<double>>;
    static constexpr std::int32_t outportCapacity = 32;
    static constexpr PortKind outputKind = interpolated ? PortKind::interpolatedAutomation
                                           : std::is_same_v<Out, AutomationEvent<bool>>
                                               ? PortKind::boolAutomation
                                               : PortKind::intAutomation;

    explicit AutomationEventSequencer(const ProcessorCreationRecord& = {},
                                      const ProcessorCreationParameters& = {})
    {
    }

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    std::int32_t outportCount() override { return 1; }

    // The value a continuous lane jumps to when it stops between two points, instead of freezing
    // where it was (the MIDI pass-through parameters). Model thread, before the first slice.
    void setStopValue(bool has, float value) noexcept
    {
        hasStopValue_ = has;
        stopValue_ = value;
    }

    // The timeline played was handed in as a clip's automation; set at every start, cleared at
    // every stop.
    bool playingClipAutomation() const noexcept { return playingClipAutomation_; }
    const EventBuffer<Out>& events() const noexcept { return events_; }
    std::uint32_t droppedInputs() const noexcept { return droppedInputs_; }
    bool hasStopValue() const noexcept { return hasStopValue_; }
    float stopValue() const noexcept { return stopValue_; }

    // A slice without timeline and input changes nothing but empties the output: the lane chains
    // run this instead of the process function for their idle sequencers.
    void idleSlice() noexcept { events_.clear(); }

    // Hooks of the walk.
    void beginSlice() { events_.clear(); }
    void checkSlice() {}
    void handleInput(const ClipEvent& event)
    {
        if (event.kind == 0)
            start(event);
        else if (event.kind == 1)
            stop(event.time);
        else
            ++droppedInputs_;
    }
    void startIfIdle(std::int32_t time, SequencedEvent*, double) { emitPoint(time, this->eventIndex()); }
    void emitSounding(std::int32_t time, SequencedEvent*, double) { emitPoint(time, this->eventIndex()); }
    void playbackStarted(std::int32_t time) { emitCurrentValue(time); }
    void resynchronised()
    {
        if constexpr (interpolated) {
            if (pointCount() == 0) {
                push(Out{0, 0, false, 0, 0, 0, 0});
                return;
            }
        }
        emitCurrentValue(0);
    }
    void emitStart(std::int32_t, SequencedEvent*, double) {}
    // Never reached: no records are kept.
    void emitStop(std::int32_t, const PlayingEvent&) { assert(!"automation sequencers keep no records"); }

private:
    AutomationPoints points() const { return AutomationPoints(this->timeline()); }
    std::int32_t pointCount() const { return points().count(); }
    double valueOf(std::int32_t k) const { return points().valueOf(k); }
    void pushSegment(std::int32_t time, bool active, const AutomationSegment& s)
    {
        if constexpr (interpolated)
            push(Out{time, s.startValue, active, s.endValue, s.phase, s.phasePerBeat, s.curve});
    }

    void push(const Out& event) { events_.push(event); }
    // A bool or int event.
    void pushValue(std::int32_t time, double value, bool active)
    {
        using T = decltype(Out::value);
        push(Out{time, static_cast<T>(value), active});
    }
    void pushConstant(std::int32_t time, double value, bool active)
    {
        if constexpr (interpolated)
            push(Out{time, value, active, value, 0, 0, 0});
    }

    void start(const ClipEvent& event)
    {
        SequencedTimeline* timeline = nullptr;
        const LoopSource* loop = nullptr;
        double position = event.position;
        if (auto* clip = dynamic_cast<ClipAutomationSource*>(event.target)) {
            timeline = clip->automationTimeline();
            loop = clip->cueMarkers();
            position += clip->playStart();
            playingClipAutomation_ = true;
        } else {
            timeline = dynamic_cast<SequencedTimeline*>(event.target);
            playingClipAutomation_ = false;
        }
        this->setTimeline(timeline);
        this->setLoopSource(loop);
        this->startPlayback(event.time, position);
    }

    void stop(std::int32_t time)
    {
        playingClipAutomation_ = false;
        stopPlayback(time);
        if (this->playing_) {
            this->playing_ = false;
            this->stopAllEvents(time);
        }
        this->setTimeline(nullptr);
    }

    // A point reached: its value (bool, int) or its segment to the next point from phase 0.
    void emitPoint(std::int32_t time, std::int32_t k)
    {
        if (k < 0 || k >= pointCount())
            return;
        if constexpr (interpolated)
            pushSegment(time, true, points().fromPoint(k));
        else
            pushValue(time, valueOf(k), true);
    }

    double phaseAt(std::int32_t a) const { return points().phaseAt(a, this->position()); }

    void emitSegment(std::int32_t time, std::int32_t a, double phase, bool stopping)
    {
        if (stopping && hasStopValue_) {
            pushConstant(time, stopValue_, false);
            return;
        }
        AutomationSegment segment = points().between(a, phase);
        if (stopping)
            segment.phasePerBeat = 0; // frozen where it was
        pushSegment(time, !stopping, segment);
    }

    // The value in effect at the position.
    void emitCurrentValue(std::int32_t time)
    {
        const std::int32_t n = pointCount();
        const std::int32_t i = this->eventIndex();
        if (n == 0)
            return;
        if (i >= 0 && i <= n - 2) {
            if constexpr (interpolated)
                emitSegment(time, i, phaseAt(i), false);
            else
                pushValue(time, valueOf(i), true);
            return;
        }
        const double value = valueOf(i < 0 ? 0 : n - 1);
        if constexpr (interpolated)
            pushConstant(time, value, true);
        else
            pushValue(time, value, true);
    }

    // What a stop sends: nothing before the first point; between points the earlier point's value
    // (bool, int; still active) or the segment frozen where it was (continuous; or the stop value);
    // after the last point its value, inactive.
    void stopPlayback(std::int32_t time)
    {
        if (!this->playing_)
            return;
        this->seek(time, this->position(), false);
        const std::int32_t i = this->eventIndex();
        if (i < 0 || !(this->position() > points().startOf(i)))
            return;
        const bool later = i + 1 < pointCount();
        if constexpr (interpolated) {
            if (later)
                emitSegment(time, i, phaseAt(i), true);
            else
                pushConstant(time, valueOf(i), false);
        } else {
            pushValue(time, valueOf(i), later);
        }
    }

    EventOutport output_{outputKind, outportCapacity};
    EventBuffer<Out>& events_ = output_.template writable<Out>();
    bool playingClipAutomation_ = false;
    bool hasStopValue_ = false;
    float stopValue_ = 0;
    std::uint32_t droppedInputs_ = 0;
};

using BoolAutomationEventSequencerProcessor = AutomationEventSequencer<AutomationEvent<bool>>;
using EnumAutomationEventSequencerProcessor = AutomationEventSequencer<AutomationEvent<std::int32_t>>;
using FloatAutomationEventSequencerProcessor = AutomationEventSequencer<InterpolatedAutomationEvent<double>>;

} // namespace engine
