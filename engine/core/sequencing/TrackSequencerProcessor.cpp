/*
 * Decides in each slice what a track plays (a clip, a slot recording, the arrangement or nothing)
 * and writes it as clip events. The queue methods leave one pending action, which a later one
 * replaces. process first settles transport changes, then walks the tick records, running the
 * pending action when due and otherwise a follow action whose point has come. mode_ and clip_ say
 * what the track should play; active_ says whether a start was written without its stop. The
 * launch methods read context_, so they work just within process.
 */
#include "engine/core/sequencing/TrackSequencerProcessor.h"

#include "engine/core/sequencing/LaunchGrid.h"
#include "engine/core/sequencing/TrackSequencerHost.h"

#include <algorithm>

namespace engine {

namespace {

// The follow action a post-recording action arms; -1 arms nothing.
std::int32_t followActionOfPostRecording(std::int32_t action)
{
    // Cases 3 to 6 reuse the follow action codes of clips, as performFollowAction reads them: 0
    // launches nothing, 1 asks for the return to the arrangement, 2 takes the previous clip and 7
    // a random one. 256 and 257 lie outside the range of clip lookups.
    switch (action) {
    case 1:
        return 256; // play the recorded clip
    case 2:
        return 257; // record into the next free slot
    case 3:
        return 0;
    case 4:
        return 1;
    case 5:
        return 2;
    case 6:
        return 7;
    default:
        return -1;
    }
}

} // namespace

// Launch actions.

bool LaunchClipAction::isDue(const TrackSequencerProcessor& sequencer, const BlockContext& context,
                             const TickRecord* point, std::int32_t& param) const
{
    if (!point)
        return false;
    // A launch of no clip passes 0 and so follows the document's quantization.
    const std::int32_t q = sequencer.effectiveQuantization(clip ? clip->launchQuantization() : 0);
    const bool reference = clip && clip->useLoopStartAsQuantizationReference();
    if (qualifiesForLaunch(q, *point)) {
        // On the grid itself, a clip that uses its loop start as reference begins at its loop
        // start; param 1 tells launchWithReference to add that offset.
        param = reference ? 1 : 0;
        return true;
    }
    if (reference) {
        const ClipLoopSettings loop = clip->loopSettings();
        // Otherwise the clip may start early from its play start, so that its loop start lands on
        // the grid. With loop start 2, play start 0 and a one-bar grid in 4/4, the point at beat 2
        // moves to beat 4 and qualifies: the clip starts at 2 and reaches its loop start at 4.
        if (qualifiesForLaunch(q, moveGridPoint(*point, loop.loopStart - loop.playStart, context))) {
            param = 0;
            return true;
        }
    }
    return false;
}

void LaunchClipAction::execute(const TickRecord* point, TrackSequencerProcessor& sequencer,
                               const BlockContext&, std::int32_t param) const
{
    sequencer.launchWithReference(point, clip, param, 0.0);
}

bool LaunchClipFromBeatTimeAction::isDue(const TrackSequencerProcessor& sequencer,
                                         const BlockContext& context, const TickRecord* point,
                                         std::int32_t& param) const
{
    if (!clip) {
        // A launch of none.
        return shouldQuantize == 0 ||
               (point && qualifiesForLaunch(sequencer.effectiveQuantization(0), *point));
    }
    // Even without quantization the launch waits for a tick record, since process asks isDue once
    // per record while playing.
    if (shouldQuantize == 0)
        return true;
    if (!point)
        return false;
    param = 0;
    // Tests where beat 0 of the clip would have fallen: with beatTime 1 and a one-bar grid in 4/4,
    // beat 5 qualifies because 5 - 1 = 4 is a bar start.
    return qualifiesForLaunch(sequencer.effectiveQuantization(clip->launchQuantization()),
                              moveGridPoint(*point, -beatTime, context));
}

void LaunchClipFromBeatTimeAction::execute(const TickRecord* point, TrackSequencerProcessor& sequencer,
                                           const BlockContext&, std::int32_t) const
{
    if (!clip) {
        sequencer.launch(point, nullptr, 0.0, true);
        return;
    }
    // launch counts its offset from the play start: beatTime 3 with play start 1 gives offset 2.
    sequencer.launch(point, clip, beatTime - clip->loopSettings().playStart, true);
}

void LaunchArrangementAction::execute(const TickRecord* point, TrackSequencerProcessor& sequencer,
                                      const BlockContext&, std::int32_t) const
{
    sequencer.launchArrangement(point);
}

bool RecordIntoSlotAction::isDue(const TrackSequencerProcessor& sequencer, const BlockContext& context,
                                 const TickRecord* point, std::int32_t&) const
{
    // Holds the recording back during the pre-roll, even at a point that qualifies.
    return point && !context.preRollRunning && qualifiesForLaunch(sequencer.effectiveQuantization(0), *point);
}

void RecordIntoSlotAction::execute(const TickRecord* point, TrackSequencerProcessor& sequencer,
                                   const BlockContext&, std::int32_t) const
{
    sequencer.recordIntoSlot(point, slot);
}

// The track sequencer.

TrackSequencerProcessor::TrackSequencerProcessor(const ProcessorCreationRecord&,
                                                 const ProcessorCreationParameters&)
{
}

ProcessFunction TrackSequencerProcessor::getProcessFunction()
{
    return ProcessFunction::of<&TrackSequencerProcessor::process>(this);
}

// The result points into the variant passed in and dies with its next assignment, so a caller that
// executes the action needs a copy of its own.
const LaunchAction* TrackSequencerProcessor::actionIn(const PendingAction& pending) noexcept
{
    return std::visit(
        [](const auto& action) -> const LaunchAction* {
            if constexpr (std::is_same_v<std::decay_t<decltype(action)>, std::monostate>)
                return nullptr;
            else
                return &action;
        },
        pending);
}

// Replaces whatever was queued. pendingClip_ and pendingSlot_ mirror the action's clip or slot, so
// pending_ must not be assigned without them; an action that has neither clears both.
void TrackSequencerProcessor::setPending(const PendingAction& action) noexcept
{
    pending_ = action;
    SequencedClip* clip = nullptr;
    LauncherSlot* slot = nullptr;
    if (const auto* launch = std::get_if<LaunchClipAction>(&pending_))
        clip = launch->clip;
    else if (const auto* fromBeat = std::get_if<LaunchClipFromBeatTimeAction>(&pending_))
        clip = fromBeat->clip;
    else if (const auto* record = std::get_if<RecordIntoSlotAction>(&pending_))
        slot = record->slot;
    pendingClip_ = clip;
    pendingSlot_ = slot;
}

void TrackSequencerProcessor::synchronise(Mode mode, SequencedClip* clip, bool trackArmed) noexcept
{
    mode_ = mode;
    clip_ = clip;
    keepArrangementWhileRecording_ = true;
    trackArmed_ = trackArmed;
    // The next process call restarts the given mode at its first frame. If the transport is
    // stopped then, the request is dropped and the start is left to the inactive case of a later
    // playing slice.
    resyncRequested_ = true;
}

void TrackSequencerProcessor::queueLaunchClip(SequencedClip* clip) noexcept
{
    setPending(LaunchClipAction(clip));
    // Cancels the follow action of what is playing, which could otherwise come due before the
    // queued launch and replace it.
    disarm();
}

void TrackSequencerProcessor::queueLaunchClipFromBeatTime(SequencedClip* clip, double beatTime,
                                                          std::int32_t shouldQuantize) noexcept
{
    setPending(LaunchClipFromBeatTimeAction(clip, beatTime, shouldQuantize));
}

void TrackSequencerProcessor::queueRecordIntoSlot(LauncherSlot* slot) noexcept
{
    setPending(RecordIntoSlotAction(slot));
    disarm();
}

void TrackSequencerProcessor::queueLaunchArrangement() noexcept
{
    setPending(LaunchArrangementAction());
    disarm();
}

void TrackSequencerProcessor::clipRemoved(SequencedClip* clip) noexcept
{
    if (clip == clip_ && active_) {
        // No event can be written outside process, so the stop is left for the next slice. By then
        // clip_ is null and the stop event names no target.
        stopRequested_ = true;
        setPending(std::monostate{});
        disarm();
    }
    // A pending launch of the clip, from a grid point or from a beat time, would read it later.
    if (const auto* action = std::get_if<LaunchClipAction>(&pending_); action && action->clip == clip)
        setPending(std::monostate{});
    if (const auto* action = std::get_if<LaunchClipFromBeatTimeAction>(&pending_);
        action && action->clip == clip)
        setPending(std::monostate{});
    if (clip_ == clip)
        clip_ = nullptr;
    if (previousClip_ == clip)
        previousClip_ = nullptr;
}

// Drops the references without writing a stop and without changing mode_ or active_.
void TrackSequencerProcessor::letGoOfHeld() noexcept
{
    setPending(std::monostate{});
    clip_ = nullptr;
    previousClip_ = nullptr;
    recordSlot_ = nullptr;
}

void TrackSequencerProcessor::slotRemoved(LauncherSlot* slot) noexcept
{
    if (const auto* action = std::get_if<RecordIntoSlotAction>(&pending_); action && action->slot == slot)
        setPending(std::monostate{});
    // The null test matters when nothing is recorded: recordSlot_ is null then, and a null slot
    // would match it.
    if (!slot || slot != recordSlot_)
        return;
    recordSlot_ = nullptr;
    disarm();
    // A running recording still needs its stop event, which the next process call writes; one that
    // has not started has nothing to end and changes mode at once.
    if (mode_ == recordingMode) {
        if (active_)
            stopRequested_ = true;
        else
            mode_ = stoppedMode;
    }
}

std::int32_t TrackSequencerProcessor::effectiveQuantization(std::int32_t quantization) const noexcept
{
    // 0 stands for the document's setting; without a host it stays 0.
    if (quantization == 0 && host_)
        return host_->documentLaunchQuantization();
    return quantization;
}

double TrackSequencerProcessor::launchOffsetOf(const SequencedClip& clip)
{
    if (!clip.useLoopStartAsQuantizationReference())
        return 0;
    const ClipLoopSettings loop = clip.loopSettings();
    // Counted from the play start: loop start 4 and play start 1 give 3.
    return loop.loopStart - loop.playStart;
}

// Snapshot that refreshClipSettings compares field by field with ==, so both sides have to come
// from here and have loopEnd rounded alike.
TrackSequencerProcessor::ClipSettings TrackSequencerProcessor::settingsOf(const SequencedClip& clip)
{
    const ClipLoopSettings loop = clip.loopSettings();
    return {loop.loopEnabled, loop.loopStart, BlockContext::roundBeat(loop.loopStart + loop.loopLength),
            loop.playStart, loop.playEnd};
}

double TrackSequencerProcessor::resumeOffset(const SequencedClip& clip) const
{
    const double b = context_->beatAtFrame(0);
    // With the launch at beat 8 and the slice at beat 10 the clip resumes 2 beats in. If the song
    // now lies before the launch, say at 5, the song position itself is used.
    return (b >= launchPosition_ ? b - launchPosition_ : b) + launchOffsetOf(clip);
}

// Writers.

void TrackSequencerProcessor::write(std::int32_t time, double position, EngineNode* target, std::int32_t kind,
                                    bool arrangement)
{
    output_.writable<ClipEvent>().push({time, position, target, kind, arrangement});
}

void TrackSequencerProcessor::launchClip(std::int32_t time, SequencedClip* clip, double offset)
{
    write(time, offset, clip->node(), 0, false);
    active_ = true;
}

void TrackSequencerProcessor::stopClip(std::int32_t time, SequencedClip* clip)
{
    write(time, 0, clip ? clip->node() : nullptr, 1, false);
    active_ = false;
}

void TrackSequencerProcessor::startArrangement(std::int32_t time, double position)
{
    // Names no target; the lane sequencer fills in its own timeline.
    write(time, position, nullptr, 3, true);
    active_ = true;
}

void TrackSequencerProcessor::stopArrangement(std::int32_t time)
{
    write(time, 0, nullptr, 4, true);
    active_ = false;
}

// Leaves mode_ to the caller: stopCurrent ends the mode, while a transport stop keeps it.
void TrackSequencerProcessor::stopRecording(std::int32_t time)
{
    recordSlot_ = nullptr;
    write(time, 0, nullptr, 8, false);
    active_ = false;
}

// Reads mode_ and clip_ to choose the event and its target, so callers have to call it before
// changing either, and while active_ is set.
void TrackSequencerProcessor::stopCurrent(std::int32_t time)
{
    switch (mode_) {
    case arrangementMode:
        stopArrangement(time);
        break;
    case clipMode:
        stopClip(time, clip_);
        break;
    case recordingMode:
        stopRecording(time);
        mode_ = stoppedMode;
        break;
    default:
        break;
    }
}

// Launching.

void TrackSequencerProcessor::arm(const TickRecord* point, double delay, std::int32_t action)
{
    const TickRecord origin = point ? *point : TickRecord{};
    // In 4/4, a launch at bar 2, beat 0 with a delay of 4 beats arms the action for bar 3, beat 0.
    followAction_ = {true, moveGridPoint(origin, delay, *context_), action};
}

void TrackSequencerProcessor::launch(const TickRecord* point, SequencedClip* clip, double offset,
                                     bool setLaunchPosition)
{
    const std::int32_t time = point ? point->time : 0;
    if (host_)
        host_->queueLaunchedOnEngine(clip);
    // Comes before the new clip and mode are stored, since stopCurrent needs the old ones, and
    // before the new start, so the stop precedes it in the output.
    if (active_)
        stopCurrent(time);
    previousClip_ = clip_.get();
    clip_ = clip;
    mode_ = clip ? clipMode : stoppedMode;
    // Resuming a clip passes false and keeps the beat of its first launch, from which later resume
    // offsets are counted.
    if (setLaunchPosition)
        launchPosition_ = point ? point->beat : context_->beatAtFrame(0);
    // While stopped the launch just selects the clip and mode; the inactive case in process starts
    // it once the transport plays.
    if (clip && context_->isPlaying) {
        launchClip(time, clip, offset);
        const ClipLoopSettings loop = clip->loopSettings();
        double delay = clip->followActionDelay();
        if (!loop.loopEnabled) {
            // An unlooped clip follows on at its end at the latest. Play range 0 to 4 with offset
            // 1 leaves 3 beats: a delay of 2 stays, while 0 or 5 becomes 3. The minimum of a
            // quarter beat keeps the point ahead of the launch even if the offset lies past the
            // end.
            const double remaining = std::max(0.25, (loop.playEnd - loop.playStart) - offset);
            if (!(delay > 0 && delay < remaining))
                delay = remaining;
        }
        // A looped clip without a delay gets here with 0 and loops on without a follow action.
        if (delay > 0)
            arm(point, delay, clip->followAction());
        else
            disarm();
        clipSettings_ = settingsOf(*clip);
    } else {
        disarm();
        clipSettings_ = {};
    }
    setPending(std::monostate{});
}

void TrackSequencerProcessor::launchWithReference(const TickRecord* point, SequencedClip* clip,
                                                  std::int32_t param, double extraOffset)
{
    const double reference = clip && context_->isPlaying && param == 1 ? launchOffsetOf(*clip) : 0.0;
    launch(point, clip, extraOffset + reference, true);
}

void TrackSequencerProcessor::recordIntoSlot(const TickRecord* point, LauncherSlot* slot)
{
    const std::int32_t time = point ? point->time : 0;
    if (active_)
        stopCurrent(time);
    previousClip_ = clip_.get();
    clip_ = nullptr;
    if (host_)
        host_->queueSlotRecordOnEngine(slot);
    // Happens when the follow action finds no empty next slot: what was playing has been stopped
    // and nothing new is recorded.
    if (!slot) {
        disarm();
        setPending(std::monostate{});
        return;
    }
    recordSlot_ = slot;
    mode_ = recordingMode;
    const std::int32_t follow = host_ ? followActionOfPostRecording(host_->postRecordingAction()) : -1;
    const double delay = host_ ? host_->postRecordingActionTime() : 0.0;
    // Needs both an action and a delay above 0. The comparison includes 0 because that is the code
    // for stopping, while -1 means none.
    if (follow >= 0 && delay > 0)
        arm(point, delay, follow);
    else
        disarm();
    setPending(std::monostate{});
    if (context_->isPlaying) {
        write(time, 0, slot->node(), 7, false);
        active_ = true;
    }
}

void TrackSequencerProcessor::launchArrangement(const TickRecord* point)
{
    const std::int32_t time = point ? point->time : 0;
    const double position = point ? point->beat : context_->beatAtFrame(0);
    if (active_)
        stopCurrent(time);
    previousClip_ = clip_.get();
    clip_ = nullptr;
    mode_ = arrangementMode;
    if (context_->isPlaying)
        startArrangement(time, position);
    // Written even while the transport is stopped, unlike the start above; the lane sequencer does
    // not pass this kind on.
    write(time, 0, nullptr, 5, false);
    disarm();
    setPending(std::monostate{});
}

// Follow actions.

bool TrackSequencerProcessor::followActionDue(const TickRecord& point)
{
    const BlockContext& c = *context_;
    // A tick at the loop start moves the target back by the loop length, since the song will not
    // reach bars past the loop end. In a loop from 0 to 8, an action armed for beat 10 becomes due
    // at beat 2 after the wrap.
    if (c.loopEnabled && BlockContext::roundBeat(point.beat) == BlockContext::roundBeat(c.loopStart))
        followAction_.at = moveGridPoint(followAction_.at, c.loopStart - c.loopEnd, c);
    if (!followAction_.armed)
        return false;
    const TickRecord& at = followAction_.at;
    // Compares whole bar, beat and tick numbers, so rounding in beat positions cannot hide a
    // match. A target that the song jumps over does not match a later point.
    return point.bar == at.bar && point.beatInBar == at.beatInBar && point.tickInBeat == at.tickInBeat;
}

SequencedClip* TrackSequencerProcessor::lookUpSlotClip(std::int32_t action) const
{
    if (!host_)
        return nullptr;
    switch (action) {
    case 3:
        return host_->nextLauncherClip(clip_);
    case 4:
        return host_->previousLauncherClip(clip_);
    case 5:
        return host_->firstLauncherClip();
    case 6:
        return host_->lastLauncherClip();
    case 7:
        return host_->randomLauncherClip(clip_);
    case 8:
        return host_->randomOtherLauncherClip(clip_);
    default:
        return host_->nextLauncherClipWrapping(clip_);
    }
}

void TrackSequencerProcessor::performFollowAction(const TickRecord& point)
{
    // Comes first because the launches below may arm the new clip's own follow action, which has
    // to survive. The action code is read afterwards, so disarm must leave it in place.
    disarm();
    const std::int32_t action = followAction_.action;
    if (action == 0) {
        launch(&point, nullptr, 0.0, true);
    } else if (action == 1) {
        // Just notifies the track node; what is playing goes on here and mode_ does not change.
        if (host_)
            host_->queueReturnToArrangementOnEngine();
    } else if (action == 2 || action == 256) {
        // The previous clip, or the clip just recorded, from its launch offset.
        SequencedClip* again = action == 2 ? previousClip_ : recordSlot_ ? recordSlot_->clip() : nullptr;
        // The recorded clip is looked up before launch, which stops the recording and clears
        // recordSlot_. If there is no clip, this launches nothing and the track stops.
        launch(&point, again, again && context_->isPlaying ? launchOffsetOf(*again) : 0.0, true);
    } else if (action == 257) {
        recordIntoSlot(&point, host_ ? host_->emptySlotAfter(recordSlot_) : nullptr);
    } else if (action >= 3 && action <= 9) {
        // Param 1 starts a clip that uses its loop start as reference from there; a lookup that
        // finds nothing stops the track.
        launchWithReference(&point, lookUpSlotClip(action), 1, 0.0);
    }
}

void TrackSequencerProcessor::refreshClipSettings(const TickRecord& point)
{
    if (mode_ != clipMode || !clip_)
        return;
    const ClipSettings now = settingsOf(*clip_);
    const ClipSettings& then = clipSettings_;
    bool unchanged = now.loopEnabled == then.loopEnabled && now.playStart == then.playStart;
    // Just the bounds in effect count: moving the play end of a looped clip, or the loop of an
    // unlooped one, does not restart it.
    if (unchanged)
        unchanged = now.loopEnabled ? now.loopStart == then.loopStart && now.loopEnd == then.loopEnd
                                    : now.playEnd == then.playEnd;
    if (unchanged)
        return;
    const double launchPosition = launchPosition_;
    const double reference = context_->isPlaying ? launchOffsetOf(*clip_) : 0.0;
    // Restarts the clip with its new settings at the place it has reached: launched at beat 4 and
    // now at beat 10, it goes on 6 beats in, plus its reference offset. launch sets
    // launchPosition_ to this point, so the original is put back below for the next change.
    launch(&point, clip_, point.beat - launchPosition + reference, true);
    launchPosition_ = launchPosition;
    clipSettings_ = now;
}

// The slice.

void TrackSequencerProcessor::process(const BlockContext& context)
{
    context_ = &context;
    output_.writableBuffer().clear();
    const bool playing = context.isPlaying;
    const bool recording = context.isRecording;
    // The arrangement of such a track is silent while recording and comes back afterwards.
    const bool armedOnly = trackArmed_ && !keepArrangementWhileRecording_;

    // Handled before anything can start in this slice, so the stop is the first event written.
    if (stopRequested_) {
        // The clip, or the recording into a slot, that left the document.
        if (mode_ == recordingMode)
            write(0, 0, nullptr, 8, false);
        else
            write(0, 0, clip_ ? clip_->node() : nullptr, 1, false);
        active_ = false;
        stopRequested_ = false;
        mode_ = stoppedMode;
    }

    const bool hasPending = !std::holds_alternative<std::monostate>(pending_);
    // When the transport starts with a launch already queued, the resync stands back, so the old
    // material does not sound briefly ahead of the launch.
    if (resyncRequested_ && playing && !(context.started && hasPending)) {
        const double b = context.beatAtFrame(0);
        if (mode_ == arrangementMode) {
            if (active_)
                stopArrangement(0);
            startArrangement(0, b);
        } else if (mode_ == clipMode && clip_) {
            if (active_)
                stopClip(0, clip_);
            launchClip(0, clip_, resumeOffset(*clip_));
        }
    } else if (context.stopped && active_) {
        // mode_ and clip_ stay as they are, so the next transport start can resume the same clip
        // or arrangement.
        if (mode_ == arrangementMode)
            stopArrangement(0);
        else if (mode_ == clipMode)
            stopClip(0, clip_);
        else if (mode_ == recordingMode)
            stopRecording(0); // the mode stays: the recording resumes with the transport
    } else if (playing && context.recordStartFrame >= 0) {
        // Takes effect at the exact frame where recording starts; times are in 1/256 frame, so
        // frame 10 is 2560.
        if (mode_ == arrangementMode && active_ && armedOnly)
            stopArrangement(context.recordStartFrame * 256);
    } else if (playing && context.recordStopFrame >= 0) {
        if (mode_ == arrangementMode && !active_)
            startArrangement(context.recordStopFrame * 256, context.beatAtFrame(context.recordStopFrame));
    } else if (mode_ == arrangementMode && playing && recording) {
        // Covers recording that is already running without a start or stop frame in this slice,
        // and brings active_ in line at the first frame.
        if (active_ && armedOnly)
            stopArrangement(0);
        else if (!active_ && !armedOnly)
            startArrangement(0, context.beatAtFrame(0));
    }

    // Only the arrangement follows the song position, so a launched clip plays on through a jump.
    // A transport start is excluded because it already reads the new position.
    if (context.jumped && !context.started && mode_ == arrangementMode && active_) {
        const std::int32_t frame = context.jumpFrame;
        stopArrangement(frame * 256);
        startArrangement(frame * 256, context.beatAtFrame(frame));
    }
    if (context.jumped && mode_ == arrangementMode && !playing)
        write(0, context.beatAtFrame(0), nullptr, 6, true);

    if (!playing) {
        // The copy also keeps the action alive while it executes, as launching assigns pending_
        // and destroys the one stored there.
        const PendingAction running = pending_; // the action may replace itself
        if (const LaunchAction* action = actionIn(running); action && action->runsWhileStopped())
            action->execute(nullptr, *this, context, 1);
        resyncRequested_ = false;
        context_ = nullptr;
        return;
    }

    const bool pending = pendingAction() != nullptr;
    const bool preRoll = context.preRollRunning;
    // Starts what the mode asks for if it is not sounding yet. A queued launch holds this back
    // just in the slice where the transport or recording starts, outside pre-roll, since it may
    // come due at that slice's first tick.
    if (!active_ && (!pending || preRoll || (!context.started && context.recordStartFrame < 0))) {
        if (mode_ == arrangementMode) {
            if (!(recording && armedOnly))
                startArrangement(0, context.beatAtFrame(0));
        } else if (mode_ == clipMode && clip_ && !preRoll && !pending) {
            launch(nullptr, clip_, resumeOffset(*clip_), false);
        }
    }

    for (std::int32_t i = 0; i < context.tickRecordCount; ++i) {
        const TickRecord& point = context.tickRecords[i];
        std::int32_t param = 0;
        // Taken anew for each tick, because the tick before may have run, replaced or cleared the
        // pending action.
        const PendingAction running = pending_;
        const LaunchAction* action = actionIn(running);
        if (action && action->isDue(*this, context, &point, param)) {
            action->execute(&point, *this, context, param);
        } else if ((action || (followAction_.armed && !preRoll)) && followActionDue(point) && !preRoll) {
            // Reached when no pending action was due at this tick. The condition asks
            // followActionDue before it tests the pre-roll, so with an action pending the target
            // is still moved at a loop start during pre-roll.
            performFollowAction(point);
        }
        // Comes after the launches: a clip launched at this tick has just had its settings stored,
        // so it compares as unchanged and is not launched twice.
        refreshClipSettings(point);
    }
    resyncRequested_ = false;
    context_ = nullptr;
}

} // namespace engine
