#pragma once

#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/port/Event.h"
#include "engine/core/port/EventBuffer.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace engine {

template <typename Event> struct AutomationValueOf
{
    using type = double;
};
template <typename T> struct AutomationValueOf<AutomationEvent<T>>
{
    using type = T;
};

// Turns an automation sequencer's events into the value a parameter follows, `delay` frames late
// at slice resolution: once per slice, after its sequencer ran, update() queues the slice's events
// and applies those whose frame lies below (frames − delay); the rest wait, their times moved back
// by the slice, and fall due in a later slice.
//
// The pending events wait in a ring of 512 inside the interpolator (read == write: empty, so 511
// wait at most). An event that finds the ring full first applies the oldest pending one at once
// (late, never lost, never overwritten) and counts it (appliedEarly). Audio thread only.
template <typename Event> class AutomationInterpolator
{
public:
    static constexpr std::int32_t ringSize = 512;
    static_assert((ringSize & (ringSize - 1)) == 0);

    void update(const EventBuffer<Event>& events, std::int32_t frames, double beatsInSlice) noexcept
    {
        if (events.count() == 0 && read_ == write_) { // nothing pending: only the segment moves
            if constexpr (interpolated)
                phase += beatsInSlice * phasePerBeat;
            return;
        }
        for (const Event& event : events) {
            if (next(write_) == read_) {
                apply(ring_[std::size_t(read_)]);
                read_ = next(read_);
                ++appliedEarly_;
            }
            ring_[std::size_t(write_)] = event;
            write_ = next(write_);
        }
        const std::int32_t due = frames - delay;
        while (read_ != write_ && (ring_[std::size_t(read_)].time >> 8) < due) {
            apply(ring_[std::size_t(read_)]);
            read_ = next(read_);
        }
        if constexpr (interpolated)
            phase += beatsInSlice * phasePerBeat;
        for (std::int32_t i = read_; i != write_; i = next(i))
            ring_[std::size_t(i)].time -= frames * 256;
    }

    // The value in effect: (1 − c) × startValue + c × endValue, c being the phase shaped by the
    // curve inside the segment. A phase past 1 (the next point's event still pending behind the
    // delay) holds the segment's end instead of running on past it.
    double current() const noexcept
    {
        double c = phase;
        if (phase > 0 && phase < 1 && curve != 0) // the straight line keeps double precision
            c = double(bendCurve(float(phase), float(curve)));
        else if (phase >= 1)
            c = 1;
        return (1 - c) * startValue + c * endValue;
    }

    // Back to following no automation, nothing pending (the delay stays).
    void reset() noexcept
    {
        read_ = write_ = 0;
        active = false;
        value = {};
        startValue = endValue = phase = phasePerBeat = curve = 0;
    }
    std::int32_t pending() const noexcept { return (write_ - read_) & (ringSize - 1); }
    std::uint32_t appliedEarly() const noexcept { return appliedEarly_; }

    static constexpr bool interpolated = std::is_same_v<Event, InterpolatedAutomationEvent<double>>;

    std::int32_t delay = 0; // frames
    bool active = false;
    typename AutomationValueOf<Event>::type value{}; // bool and int automation
    // Continuous automation: the segment.
    double startValue = 0;
    double endValue = 0;
    double phase = 0;
    double phasePerBeat = 0;
    double curve = 0;

private:
    static std::int32_t next(std::int32_t i) noexcept { return (i + 1) & (ringSize - 1); }

    void apply(const Event& event) noexcept
    {
        active = event.automationActive;
        if constexpr (interpolated) {
            startValue = event.startValue;
            endValue = event.endValue;
            phase = event.phase;
            phasePerBeat = event.phasePerBeat;
            curve = event.curve;
        } else {
            value = event.value;
        }
    }

    // The indices before the ring: they share a cache line with the state.
    std::int32_t read_ = 0;
    std::int32_t write_ = 0;
    std::uint32_t appliedEarly_ = 0;
    std::array<Event, ringSize> ring_{};
};

template <typename T> using SimpleAutomationInterpolator = AutomationInterpolator<AutomationEvent<T>>;
using FloatAutomationInterpolator = AutomationInterpolator<InterpolatedAutomationEvent<double>>;

} // namespace engine
