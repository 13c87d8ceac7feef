#pragma once

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/runtime/MeterMemory.h"
#include "engine/core/sequencing/SequencedEvent.h"
#include "engine/core/sequencing/SequencedTimeline.h"
#include "engine/core/sequencing/SequencerProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

// A playing record: an event that sounds now and where it ends, in beats (rounded to the beat grid)
// or, when endBySeconds, in seconds on the engine's sample clock.
struct PlayingEvent
{
    std::int32_t id = 0;
    SequencedEvent* event = nullptr;
    bool muted = false;
    double end = 0;
    bool endBySeconds = false;
    bool restart = false; // re-emit at the next resynchronisation
};

// The beat-time walk shared by the timeline sequencers. It keeps the play position inside one
// timeline, walks the timeline's events across each slice (split at the input events), wraps once
// per range at the loop, keeps the playing records with their ends and ends them at the frame where
// they end, and resynchronises after edits.
//
// P supplies the hooks (called through CRTP): beginSlice() clears its outputs; handleInput(const
// In&) acts on one input event; emitStart(time, event, offset) and emitStop(time, record) write
// what starts and ends; startIfIdle(time, event, offset) is the policy of the walk; checkSlice()
// runs before the input walk. Optional hooks: emitSounding(time, event, offset) replaces the
// record of the event still sounding at a start (sequencers of instantaneous events keep none);
// playbackStarted(time) follows every start (loop wraps included); resynchronised() follows the
// re-seek after edits. Hooks of sequencers that shape the walk further (all optional):
// rangeLimit() caps the position a range reaches (a clip's end); shuffled(beat) moves the starts
// and beat ends the walk compares; loopWrapped(time) runs between the stop of everything at a
// loop wrap and the restart; startAtPlayback(time) replaces the start of the event still sounding
// at a start; initRecord(record, event) fills a new record; collectOnResync(record) stops more
// records after edits; resyncStart(time, event, offset) replaces startIfIdle after edits;
// alwaysRestart() restarts every changed record; endSlice() follows the input walk; letGoOfContent() drops
// what the sequencer keeps of the removed timeline's content (no hook of the walk reads it after). A stop
// (emitStop) reads only its record's own fields, never its event. At most N records play at
// once: a start past that is dropped and counted (droppedRecords), so the walk never allocates.
//
// Times are 24.8 frame times of the slice; the beat positions compared or stored are rounded to
// 2^-20 beat (half up), the play position itself is not. Audio thread only.
template <typename P, typename In, typename Playing, std::int32_t N>
class EventSequencer : public EventSequencerProcessor
{
public:
    ~EventSequencer() override
    {
        if (timeline_ && !timelineRemovedFlag_)
            unregister();
    }

    Inport* getInport(std::int32_t port) override { return port == 0 ? &inport_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    ProcessFunction getProcessFunction() override
    {
        return ProcessFunction::of<&EventSequencer::process>(this);
    }

    // Lets go at once of the timeline and of everything reached through it (its events, its loop,
    // what the sequencer keeps of the content: letGoOfContent), whether the sequencer runs in this
    // slice or not: its track may be out of the document while the removed nodes are freed. The
    // playing records keep only what their stops need; the next slice sends those stops.
    void timelineRemoved() override
    {
        timelineRemovedFlag_ = true;
        timeline_ = nullptr;
        loopSource_ = nullptr;
        eventIndex_ = -1;
        for (std::int32_t i = 0; i < recordCount_; ++i)
            records_[i].event = nullptr;
        if constexpr (requires(P & p) { p.letGoOfContent(); })
            self().letGoOfContent();
    }
    void unmuteEvent(SequencedEvent* event) override { setMuted(event, false); }
    void muteEvent(SequencedEvent* event) override { setMuted(event, true); }
    void muteAllEvents() override
    {
        for (std::int32_t i = 0; i < recordCount_; ++i)
            records_[i].muted = true;
        recordsChanged_ = true;
    }
    void eventTimeChanged(SequencedEvent* event, bool force) override
    {
        recordsChanged_ = true;
        for (std::int32_t i = 0; i < recordCount_; ++i) {
            Playing& record = records_[i];
            if (record.event != event)
                continue;
            record.end = BlockContext::roundBeat(event->start() + event->duration());
            record.restart = force || event->isTimeBased();
            if constexpr (requires(P & p) { p.alwaysRestart(); })
                record.restart = record.restart || self().alwaysRestart();
        }
    }

    // Where the play position goes; null writes none. The track node hands over the process's meter
    // memory.
    void setMeterMemory(const MeterMemory* meters) noexcept { meters_ = meters; }

    void process(const BlockContext& context)
    {
        context_ = &context;
        self().beginSlice();
        if (context.resyncRequested)
            stopAllEvents(0);
        if (timelineRemovedFlag_) {
            // What played from the removed timeline stops (the records hold no event any more).
            playing_ = false;
            stopAllEvents(0);
            setTimeline(nullptr);
            timelineRemovedFlag_ = false;
        }
        if (recordsChanged_) {
            recordsChanged_ = false;
            resynchronise();
        }
        self().checkSlice();
        walkInput();
        if constexpr (requires(P & p) { p.endSlice(); })
            self().endSlice();
        if (timeline_ && playing_ && context.meterUpdate)
            writePlayPosition(static_cast<float>(position_));
        context_ = nullptr;
    }

    bool isPlaying() const noexcept { return playing_; }
    double position() const noexcept { return position_; }
    SequencedTimeline* timeline() const noexcept { return timeline_; }
    std::int32_t recordCount() const noexcept { return recordCount_; }
    const Playing& record(std::int32_t index) const noexcept { return records_[index]; }
    std::uint32_t droppedRecords() const noexcept { return droppedRecords_; }

    // Beats from the play position to the start of the next event the walk will start (folded
    // once through the loop, before the range limit); infinity when none will. Starts are read
    // unshuffled. After a slice, while no edit is pending.
    double beatsToNextStart() const noexcept
    {
        constexpr double none = std::numeric_limits<double>::infinity();
        if (!playing_ || !timeline_)
            return none;
        double limit = none;
        if constexpr (requires(const P& p) { p.rangeLimit(); })
            limit = static_cast<const P&>(*this).rangeLimit();
        const double length = loopEnd_ - loopStart_;
        const bool loops = loopEnabled_ && length > 0;
        const auto within = [&](double distance) { return position_ + distance < limit ? distance : none; };
        // The walk starts the events after eventIndex_; one at the loop's end never starts.
        if (const SequencedEvent* next = eventAt(eventIndex_ + 1);
            next && (!loops || next->start() < loopEnd_))
            return within(std::max(0.0, next->start() - position_));
        if (!loops)
            return none;
        // Past the wrap the walk starts again at the loop start; an event still sounding there
        // may start at the wrap itself.
        const double toWrap = std::max(0.0, loopEnd_ - position_);
        const std::int32_t count = timeline_->eventCount();
        for (std::int32_t i = 0; i < count; ++i) {
            const SequencedEvent* event = timeline_->eventAt(i);
            if (event->start() >= loopEnd_)
                break;
            if (event->start() >= loopStart_)
                return within(toWrap + (event->start() - loopStart_));
            if (event->isTimeBased() || r(event->start() + event->duration()) > loopStart_)
                return within(toWrap);
        }
        return none;
    }
    // An edit reached the sequencer since it last ran (it resynchronises in its next slice).
    bool editPending() const noexcept { return recordsChanged_ || timelineRemovedFlag_; }

protected:
    // Leaves the old timeline (its slot cleared, -1 written as its play position, unless it was
    // removed), drops the loop source and takes the new one's first free slot.
    void setTimeline(SequencedTimeline* timeline)
    {
        if (timeline_ && !timelineRemovedFlag_) {
            unregister();
            writePlayPosition(-1.0f);
        }
        timeline_ = timeline;
        setLoopSource(nullptr);
        if (timeline_) {
            for (EventSequencerProcessor*& slot : timeline_->sequencerSlots()) {
                if (!slot) {
                    slot = this;
                    break;
                }
            }
        }
        eventIndex_ = 0;
    }

    void setLoopSource(const LoopSource* source)
    {
        loopSource_ = source;
        loopEnabled_ = source && source->loopEnabled();
        loopStart_ = source ? source->loopStart() : 0.0;
        loopEnd_ = source ? BlockContext::roundBeat(source->loopStart() + source->loopLength()) : 0.0;
    }

    // Starts playing at `position` (folded into the loop): stops what plays, seeks, and starts the
    // event that still sounds there, `position` − its start beats into it.
    void startPlayback(std::int32_t time, double position)
    {
        const double length = loopEnd_ - loopStart_;
        if (loopEnabled_ && length > 0 && position > loopEnd_) {
            position -= std::ceil((position - loopEnd_) / length) * length;
            while (position > loopEnd_)
                position -= length;
        }
        position_ = position;
        seek(time, position_, true);
        playing_ = true;
        if constexpr (requires(P & p, std::int32_t t) { p.startAtPlayback(t); }) {
            self().startAtPlayback(time);
        } else if (SequencedEvent* event = currentEvent(); event && stillSounds(*event, position_)) {
            // A sequencer of instantaneous events sends the event without keeping a record.
            if constexpr (requires(P & p, std::int32_t t, SequencedEvent * e) { p.emitSounding(t, e, 0.0); })
                self().emitSounding(time, event, position_ - event->start());
            else
                startEvent(time, event, position_ - event->start());
        }
        if constexpr (requires(P & p, std::int32_t t) { p.playbackStarted(t); })
            self().playbackStarted(time);
    }

    void stopAllEvents(std::int32_t time)
    {
        stoppingAll_ = true;
        while (nextEndIndex_ != -1)
            stopRecordAt(time, nextEndIndex_);
        stoppingAll_ = false;
    }

    // eventIndex = the last event whose start is strictly before `position` (-1 before the first).
    void seek(std::int32_t time, double position, bool stopAll)
    {
        eventIndex_ = -1;
        if (timeline_) {
            std::int32_t low = 0;
            std::int32_t high = timeline_->eventCount();
            while (low < high) {
                const std::int32_t middle = low + (high - low) / 2;
                if (timeline_->eventAt(middle)->start() < position)
                    low = middle + 1;
                else
                    high = middle;
            }
            eventIndex_ = low - 1;
        }
        if (stopAll)
            stopAllEvents(time);
    }

    // Appends the record and writes the start.
    void startEvent(std::int32_t time, SequencedEvent* event, double offset)
    {
        if (recordCount_ == N) {
            ++droppedRecords_;
            return;
        }
        Playing record{};
        record.event = event;
        if constexpr (requires(P & p, Playing & r, SequencedEvent * e) { p.initRecord(r, e); })
            self().initRecord(record, event);
        record.endBySeconds = event->isTimeBased();
        record.end = record.endBySeconds ? secondsEnd(time, *event, offset)
                                         : BlockContext::roundBeat(event->start() + event->duration());
        records_[recordCount_++] = record;
        updateNextEnd();
        self().emitStart(time, event, offset);
    }

    // Writes the stop of the first record with this id and removes it.
    void stopEvent(std::int32_t time, std::int32_t id)
    {
        for (std::int32_t i = 0; i < recordCount_; ++i) {
            if (records_[i].id == id) {
                stopRecordAt(time, i);
                return;
            }
        }
    }

    void stopRecordAt(std::int32_t time, std::int32_t index)
    {
        self().emitStop(time, records_[index]);
        std::move(records_.begin() + index + 1, records_.begin() + recordCount_, records_.begin() + index);
        --recordCount_;
        updateNextEnd();
    }

    bool holds(const SequencedEvent* event) const noexcept
    {
        for (std::int32_t i = 0; i < recordCount_; ++i)
            if (records_[i].event == event)
                return true;
        return false;
    }

    const BlockContext& context() const noexcept { return *context_; }
    bool stoppingAll() const noexcept { return stoppingAll_; }
    // True while a record is re-emitted after an edit (its stop and its start).
    bool restarting() const noexcept { return restarting_; }
    double loopLength() const noexcept { return loopEnd_ - loopStart_; }
    SequencedEvent* eventAt(std::int32_t index) const noexcept
    {
        return timeline_ && index >= 0 && index < timeline_->eventCount() ? timeline_->eventAt(index)
                                                                          : nullptr;
    }
    bool stillSounds(const SequencedEvent& event, double position) const
    {
        if (event.isTimeBased())
            return event.durationSeconds() > beatsToSeconds(position - event.start());
        return position < r(event.start() + event.duration());
    }
    // The last event whose start is strictly before the position (-1 before the first); while a
    // hook is told of an event, that event's index.
    std::int32_t eventIndex() const noexcept { return eventIndex_; }
    const EventBuffer<In>* input() const noexcept
    {
        return static_cast<const EventBuffer<In>*>(resolvedEventBuffer(inport_.source()));
    }

    bool playing_ = false;

private:
    P& self() noexcept { return static_cast<P&>(*this); }

    static double r(double beats) { return BlockContext::roundBeat(beats); }

    SequencedEvent* currentEvent() const noexcept { return eventAt(eventIndex_); }
    double shuffledBeat(double beat) noexcept
    {
        if constexpr (requires(P & p, double b) { p.shuffled(b); })
            return self().shuffled(beat);
        else
            return beat;
    }
    // The position a range reaches: at most the sequencer's limit, never back from where it is.
    double limited(double position) noexcept
    {
        if constexpr (requires(P & p) { p.rangeLimit(); })
            return std::max(position_, std::min(position, self().rangeLimit()));
        else
            return position;
    }

    double secondsPerSample() const noexcept { return context_->rateReciprocal; }
    double beatsToSeconds(double beats) const noexcept
    {
        return context_->tempo > 0 ? beats * 60 / context_->tempo : 0.0;
    }
    double secondsEnd(std::int32_t time, const SequencedEvent& event, double offset) const
    {
        return double(context_->sampleCounter + (time >> 8)) * secondsPerSample() - beatsToSeconds(offset) +
               event.durationSeconds();
    }
    // The time at which `beats` beats have elapsed after `from`, on a whole frame.
    std::int32_t timeAfter(double beats, std::int32_t from, std::int32_t to) const
    {
        return context_->frameAtBeat(beats, from, to) & ~0xFF;
    }

    void setMuted(SequencedEvent* event, bool muted)
    {
        for (std::int32_t i = 0; i < recordCount_; ++i)
            if (records_[i].event == event)
                records_[i].muted = muted;
        recordsChanged_ = true;
    }

    void unregister()
    {
        for (EventSequencerProcessor*& slot : timeline_->sequencerSlots()) {
            if (slot == this) {
                slot = nullptr;
                break;
            }
        }
    }

    // Only at an offset that lies inside the meter memory.
    void writePlayPosition(float value) const
    {
        if (!meters_ || !timeline_)
            return;
        const std::int32_t offset = timeline_->playPositionMeterOffset();
        if (offset < 0)
            return;
        if (float* cell = meters_->cells<float>(offset, 1))
            *cell = value;
    }

    void updateNextEnd()
    {
        nextEndIndex_ = -1;
        nextEnd_ = 1e16;
        nextEndBySeconds_ = false;
        for (std::int32_t i = 0; i < recordCount_; ++i) {
            const Playing& record = records_[i];
            const double end = record.endBySeconds ? record.end : shuffledBeat(record.end);
            if (record.endBySeconds || end < nextEnd_) {
                nextEnd_ = end;
                nextEndBySeconds_ = record.endBySeconds;
                nextEndIndex_ = i;
            }
        }
    }

    // After edits: stops the records that are muted, start after the position or have ended,
    // re-emits the ones asked to restart, and starts the event at the position when it sounds.
    void resynchronise()
    {
        const double now = double(context_->sampleCounter) * secondsPerSample();
        std::array<bool, N> collected{};
        for (std::int32_t i = 0; i < recordCount_; ++i) {
            Playing& record = records_[i];
            collected[i] = record.muted || record.event->start() > position_ ||
                           (record.endBySeconds ? record.end <= now : record.end <= position_);
            if constexpr (requires(P & p, const Playing& r) { p.collectOnResync(r); })
                collected[i] = collected[i] || self().collectOnResync(record);
            if (!collected[i] && record.restart) {
                const double offset = position_ - record.event->start();
                restarting_ = true;
                self().emitStop(0, record);
                record.id = 0;
                if constexpr (requires(P & p, Playing & r, SequencedEvent * e) { p.initRecord(r, e); })
                    self().initRecord(record, record.event);
                if (record.endBySeconds)
                    record.end = secondsEnd(0, *record.event, offset);
                self().emitStart(0, record.event, offset);
                restarting_ = false;
                record.restart = false;
            }
        }
        for (std::int32_t i = 0; i < recordCount_;) {
            if (collected[i]) {
                stopRecordAt(0, i);
                std::move(collected.begin() + i + 1, collected.begin() + recordCount_ + 1,
                          collected.begin() + i);
            } else {
                ++i;
            }
        }
        if (timeline_) {
            seek(0, position_, false);
            SequencedEvent* event = currentEvent();
            if (event && position_ < r(event->start() + event->duration())) {
                if constexpr (requires(P & p, SequencedEvent * e) { p.resyncStart(0, e, 0.0); })
                    self().resyncStart(0, event, position_ - event->start());
                else
                    self().startIfIdle(0, event, position_ - event->start());
            }
            if constexpr (requires(P & p) { p.resynchronised(); })
                self().resynchronised();
        }
        updateNextEnd();
    }

    // The ranges between input events, each input event handled at its time; events stamped before
    // the slice count at 0, past its end at its end.
    void walkInput()
    {
        const std::int32_t end = context_->frames * 256;
        const EventBuffer<In>* events = input();
        const std::int32_t count = events ? events->count() : 0;
        if (count == 0) {
            advance(0, end);
            return;
        }
        const auto clamped = [end](std::int32_t time) { return std::clamp(time, 0, end); };
        if (const std::int32_t first = clamped((*events)[0].time); first > 0)
            advance(0, first);
        for (std::int32_t i = 0; i < count; ++i) {
            In event = (*events)[i];
            event.time = clamped(event.time);
            const std::int32_t to =
                i + 1 < count ? std::max(clamped((*events)[i + 1].time), event.time) : end;
            self().handleInput(event);
            advance(event.time, to);
        }
    }

    void advance(std::int32_t from, std::int32_t to)
    {
        if (!playing_)
            return;
        // A loop of no length is never wrapped: it would restart what plays at every range.
        if (!loopEnabled_ || loopEnd_ <= loopStart_ ||
            r(limited(position_ + context_->beatsBetween(from, to))) <= r(loopEnd_)) {
            playRange(from, to);
            return;
        }
        const std::int32_t wrap = timeAfter(loopEnd_ - position_, from, to);
        playRange(from, wrap);
        if (playing_) {
            playing_ = false;
            stopAllEvents(wrap);
        }
        if constexpr (requires(P & p, std::int32_t t) { p.loopWrapped(t); })
            self().loopWrapped(wrap);
        const double reached = position_;
        startPlayback(wrap, loopStart_);
        position_ += reached - loopEnd_;
        playRange(wrap, to);
    }

    double boundaryBefore(std::int32_t index, double end)
    {
        SequencedEvent* next = eventAt(index);
        return next ? r(std::min(shuffledBeat(next->start()), end)) : r(end);
    }

    void playRange(std::int32_t from, std::int32_t to)
    {
        if (!playing_)
            return;
        const double p = r(position_);
        const double e = limited(position_ + context_->beatsBetween(from, to));
        const double last = r(e);
        double b = boundaryBefore(eventIndex_ + 1, e);
        if (p < b)
            stopEnded(b, from, to);
        while (b < last) {
            ++eventIndex_;
            const double next = boundaryBefore(eventIndex_ + 1, e);
            self().startIfIdle(timeAfter(b - position_, from, to), currentEvent(), 0.0);
            stopEnded(next, from, to);
            b = next;
        }
        position_ = e;
    }

    void stopEnded(double boundary, std::int32_t from, std::int32_t to)
    {
        while (nextEndIndex_ != -1) {
            std::int32_t time;
            if (nextEndBySeconds_) {
                const double limit = double(context_->sampleCounter + (to >> 8)) * secondsPerSample();
                if (nextEnd_ > limit)
                    return;
                const double seconds = nextEnd_ - double(context_->sampleCounter) * secondsPerSample();
                const auto bySeconds =
                    static_cast<std::int32_t>(static_cast<float>(seconds * context_->sampleRate) * 256.0f);
                time = std::clamp(std::min(timeAfter(boundary - position_, from, to), bySeconds & ~0xFF),
                                  from, to);
            } else {
                if (boundary < nextEnd_)
                    return;
                time = timeAfter(nextEnd_ - position_, from, to);
            }
            stopRecordAt(time, nextEndIndex_);
        }
    }

    const BlockContext* context_ = nullptr;
    double position_ = 0;
    SequencedTimeline* timeline_ = nullptr;
    std::int32_t eventIndex_ = -1;
    const LoopSource* loopSource_ = nullptr;
    bool loopEnabled_ = false;
    double loopStart_ = 0;
    double loopEnd_ = 0;
    std::int32_t nextEndIndex_ = -1;
    bool nextEndBySeconds_ = false;
    double nextEnd_ = 1e16;
    std::array<Playing, N> records_{};
    std::int32_t recordCount_ = 0;
    std::uint32_t droppedRecords_ = 0;
    bool timelineRemovedFlag_ = false;
    bool recordsChanged_ = false;
    bool stoppingAll_ = false;
    bool restarting_ = false;
    const MeterMemory* meters_ = nullptr;
    EventInport inport_;
};

} // namespace engine
