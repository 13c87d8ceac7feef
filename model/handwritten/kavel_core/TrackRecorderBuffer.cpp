/*
 * Collects what a recording produces between flushes and sends it through the recorder in a fixed
 * order. Notes and clip automation are kept per recording mode, track automation in a list of its
 * own. Points, warp markers and clear ranges are merged as they arrive, so fewer operations go
 * out. A flush sends what is new and then clears or marks it; held notes and automation records
 * stay, because later lengths, extensions and finishes still refer to them.
 */
#include "kavel_core/TrackRecorderBuffer.h"

#include "kavel_core/RecordingMode.h"
#include "kavel_core/TrackRecorder.h"
#include "kavel_core/ValueAtom.h"

#include <algorithm>
#include <cmath>

namespace kvl::core {

TrackRecorderBuffer::TrackRecorderBuffer(olvest::client::Client* client, TrackRecorder& recorder)
    : CustomBuffer(client), recorder_(recorder)
{
}

std::optional<TrackRecorderBuffer::Mode> TrackRecorderBuffer::modeOf(const void* value)
{
    // Compares addresses, so a pointer to an equal copy gives no mode, and neither does null.
    for (std::int32_t m = 0; m < modeCount; ++m) {
        if (value == &RecordingMode::values[m])
            return Mode(m);
    }
    return std::nullopt;
}

olvest::core::EnumValue* TrackRecorderBuffer::modeValue(Mode mode)
{
    return &RecordingMode::values[mode];
}

void TrackRecorderBuffer::addPoint(Points& points, double position, double value)
{
    // A run of one value keeps only its ends: the second end moves along. Only a run: the two last
    // points must both hold the value, else a step (a jump writes two points at one position)
    // would be moved along and become a ramp.
    const std::size_t n = points.size();
    // With (0, 0.5) and (1, 0.5) stored, a point (2, 0.5) turns the second into (2, 0.5), while
    // (2, 0.8) is appended. A flush empties the list, so a run starts anew after it.
    if (n >= 2 && points[n - 1].second == value && points[n - 2].second == value)
        points.back().first = position;
    else
        points.emplace_back(position, value);
}

void TrackRecorderBuffer::addWarpMarker(double beats, std::int64_t sampleTime)
{
    const std::size_t n = warpMarkers_.size();
    // A line needs two markers. With (0, 0) and (1, 24000) stored, (2, 48000) has the same slope
    // and replaces the last one; (2, 47000) is about 2 % steeper and is appended.
    if (n >= 2) {
        const auto [b, c] = warpMarkers_[n - 2];
        const auto [x1, s1] = warpMarkers_[n - 1];
        // Beats per sample from the second-to-last marker to the last and to the new one. They are
        // compared relative to the last slope (0.1 %): as an absolute difference every pair of
        // slopes of a recording (about 2e-5 beats per sample) would count as one line, and a
        // tempo change inside the recording would lose its markers.
        if (sampleTime != c && s1 != c) {
            // Neither divisor can be zero here; a marker at the sample time of the second-to-last
            // one is appended without a comparison.
            const double slope = (beats - b) / double(sampleTime - c);
            const double lastSlope = (x1 - b) / double(s1 - c);
            if (std::abs(slope - lastSlope) <= 0.001 * std::abs(lastSlope)) {
                warpMarkers_.back() = {beats, sampleTime};
                return;
            }
        }
    }
    warpMarkers_.emplace_back(beats, sampleTime);
}

void TrackRecorderBuffer::addClearRange(double start, double end)
{
    // Only a range that starts exactly where the waiting one ends is joined: 0 to 1 and 1 to 2
    // become 0 to 2. Another range, say 5 to 6, first sends the waiting one at once, so at most
    // one range waits.
    if (clearRange_ && clearRange_->second == start) {
        clearRange_->second = end;
        return;
    }
    if (clearRange_)
        recorder_.clearArrangementRange(clearRange_->first, clearRange_->second);
    clearRange_ = std::pair{start, end};
}

void TrackRecorderBuffer::setLauncherClipOnArrangementEnd(double end)
{
    if (!launcherOnArrangement_)
        return; // no launcher clip records into the arrangement
    launcherOnArrangement_->endTime = end;
    // Makes the next flush send the new end; of several ends set between two flushes only the last
    // goes out.
    launcherOnArrangement_->sent = false;
}

TrackRecorderBuffer::Note* TrackRecorderBuffer::heldNote(Mode mode, std::int32_t noteId)
{
    auto& held = modes_[mode].held;
    const auto it = std::find_if(held.begin(), held.end(), [&](const Note& n) { return n.noteId == noteId; });
    return it == held.end() ? nullptr : &*it;
}

void TrackRecorderBuffer::noteOn(Mode mode, std::int32_t noteId, double position, std::int32_t key,
                                 float velocity)
{
    Note note;
    note.noteId = noteId;
    note.start = position;
    note.endValue = position;
    note.key = key;
    note.velocity = velocity;
    modes_[mode].held.push_back(std::move(note));
}

bool TrackRecorderBuffer::noteOff(Mode mode, std::int32_t noteId, double length, float releaseVelocity)
{
    auto& held = modes_[mode].held;
    const auto it = std::find_if(held.begin(), held.end(), [&](const Note& n) { return n.noteId == noteId; });
    if (it == held.end())
        return false;
    it->ended = true;
    it->endValue = length;
    it->releaseVelocity = releaseVelocity;
    // The ended note waits in a list of its own, so a new note with the same id can be held before
    // this one's end has been sent.
    modes_[mode].ended.push_back(std::move(*it));
    held.erase(it);
    return true;
}

bool TrackRecorderBuffer::heldNoteLength(Mode mode, std::int32_t noteId, double length)
{
    Note* note = heldNote(mode, noteId);
    if (!note)
        return false;
    if (!note->ended)
        note->pendingLength = length;
    return true;
}

bool TrackRecorderBuffer::noteExpression(Mode mode, Expression expression, std::int32_t noteId, double beats,
                                         double value)
{
    Note* note = heldNote(mode, noteId);
    if (!note)
        return false;
    addPoint(note->expressions[expression], beats, value);
    return true;
}

void TrackRecorderBuffer::addAutomationPoint(bool track, ValueAtom* atom, double position, double value)
{
    auto& records = automationList(track);
    auto it =
        std::find_if(records.begin(), records.end(), [&](const Automation& a) { return a.atom == atom; });
    if (it == records.end()) {
        records.push_back(Automation{.atom = atom});
        it = records.end() - 1;
    }
    addPoint(it->points, position, value);
    // Kept apart from the points, which a flush clears, so that an extension can still carry the
    // last value on.
    it->hasLastPoint = true;
    it->lastPosition = position;
    it->lastValue = value;
}

// Holds the last value up to the position: a record last at 2 with 0.7 gets a point at 3 with 0.7.
// A position at or before the last one changes nothing.
void TrackRecorderBuffer::extend(std::vector<Automation>& records, double position)
{
    for (Automation& record : records) {
        if (record.hasLastPoint && record.lastPosition < position) {
            addPoint(record.points, position, record.lastValue);
            record.lastPosition = position;
        }
    }
}

void TrackRecorderBuffer::extendAutomation(bool track, double position)
{
    extend(automationList(track), position);
}

void TrackRecorderBuffer::finishAutomation(bool track, ValueAtom* atom, double position)
{
    auto& records = automationList(track);
    auto it =
        std::find_if(records.begin(), records.end(), [&](const Automation& a) { return a.atom == atom; });
    if (it == records.end())
        return;
    if (it->hasLastPoint && it->lastPosition < position) {
        addPoint(it->points, position, it->lastValue);
        it->lastPosition = position;
    }
    // The mark makes the flush send the points and then the finish. Track automation flushes the
    // whole buffer, launcher automation only its own mode. The record is then erased, so a later
    // point for the atom starts a new one.
    it->finished = true;
    if (track)
        flush();
    else
        flushMode(launcher);
    // The flush may have dropped nothing from the list, but find it again: flushing never reorders.
    auto& after = automationList(track);
    std::erase_if(after, [&](const Automation& a) { return a.atom == atom; });
}

void TrackRecorderBuffer::finishAllTrackAutomation(double position)
{
    // Only extends and marks; the caller must flush and then drop the records, as
    // onTrackAutomationEnds does.
    extend(trackAutomation_, position);
    for (Automation& record : trackAutomation_)
        record.finished = true;
}

void TrackRecorderBuffer::dropAutomationOf(const olvest::core::ModelObject* object)
{
    const auto below = [object](const Automation& a) {
        for (const olvest::core::ModelObject* o = a.atom; o; o = o->getParent()) {
            if (o == object)
                return true;
        }
        return false;
    };
    // The records go with their unsent points, and no finish is sent for them.
    std::erase_if(trackAutomation_, below);
    for (ModeBuffer& mode : modes_)
        std::erase_if(mode.clipAutomation, below);
}

void TrackRecorderBuffer::sendNote(Mode mode, Note& note)
{
    olvest::core::EnumValue* value = modeValue(mode);
    // A held note can pass here at several flushes, and the marks keep its start and end from
    // being sent twice. With a note on at 4, the first flush sends the start; lengths 0.5 and 0.75
    // before the next one send only 0.75.
    if (!note.startSent) {
        note.startSent = true;
        recorder_.startInstrumentNote(value, note.start, note.noteId, note.key, note.velocity);
    }
    if (note.pendingLength) {
        recorder_.setNoteLength(value, note.noteId, *note.pendingLength);
        note.pendingLength.reset();
    }
    using Send = void (TrackRecorder::*)(olvest::core::EnumValue*, double, std::int32_t, double);
    // Indexed by Expression, so the order here must match the order of its values.
    static constexpr Send senders[expressionCount] = {
        &TrackRecorder::setNoteTranspose, &TrackRecorder::setNoteGain, &TrackRecorder::setNotePan,
        &TrackRecorder::setNoteTimbre, &TrackRecorder::setNotePressure};
    for (std::int32_t e = 0; e < expressionCount; ++e) {
        for (const auto& [beats, v] : note.expressions[e])
            (recorder_.*senders[e])(value, beats, note.noteId, v);
        note.expressions[e].clear();
    }
    if (note.ended && !note.endSent) {
        note.endSent = true;
        recorder_.endInstrumentNote(value, note.endValue, note.noteId, note.releaseVelocity);
    }
}

void TrackRecorderBuffer::sendAutomation(bool track, Automation& record)
{
    // The parameter is named first, since the point calls carry only a position and a value.
    if (!record.points.empty()) {
        if (track)
            recorder_.beginTrackAutomationPointsForParam(record.atom);
        else
            recorder_.beginClipAutomationPointsForParam(record.atom);
        for (const auto& [position, value] : record.points) {
            if (track)
                recorder_.writeTrackAutomationPoint(position, value);
            else
                recorder_.writeLauncherClipAutomationPoint(position, value);
        }
        record.points.clear();
    }
    if (record.finished && !record.finishedSent) {
        record.finishedSent = true;
        if (track)
            recorder_.finishedWriteTrackAutomationForParam(record.atom);
        else
            recorder_.finishedWriteClipAutomationForParam(record.atom);
    }
}

void TrackRecorderBuffer::flushMode(Mode mode)
{
    ModeBuffer& buffer = modes_[mode];
    // Ended notes go first, so when a note id is used again the old note's end precedes the new
    // note's start.
    for (Note& note : buffer.ended)
        sendNote(mode, note);
    for (Note& note : buffer.held)
        sendNote(mode, note);
    buffer.ended.clear();
    for (Automation& record : buffer.clipAutomation)
        sendAutomation(false, record);
}

void TrackRecorderBuffer::flush()
{
    for (const auto& [beats, sampleTime] : warpMarkers_)
        recorder_.insertAudioWarpMarker(beats, sampleTime);
    warpMarkers_.clear();
    if (clearRange_) {
        const auto [start, end] = *clearRange_;
        // Taken out before the call, so a flush entered from it would not send the range again;
        // the two pending values below are handled alike.
        clearRange_.reset();
        recorder_.clearArrangementRange(start, end);
    }
    if (launcherOnArrangement_ && !launcherOnArrangement_->sent) {
        launcherOnArrangement_->sent = true;
        recorder_.updateEndTimeOfLauncherClipBeingRecordedOnArrangement(launcherOnArrangement_->endTime);
    }
    flushMode(arrangement);
    flushMode(launcher);
    for (Automation& record : trackAutomation_)
        sendAutomation(true, record);
    // The extension and the duration go last, after the notes and automation of the same flush.
    if (pendingExtension_) {
        const double end = *pendingExtension_;
        pendingExtension_.reset();
        recorder_.extendRecordingClip(end);
    }
    if (pendingDuration_) {
        const double length = *pendingDuration_;
        pendingDuration_.reset();
        recorder_.updateLauncherClipDuration(length);
    }
}

} // namespace kvl::core
