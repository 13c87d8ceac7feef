/*
 * Turns a track's live input and parameter moves into actions for the model, while samples go to
 * one of two file writers. Arm and input requests are latched as flags; process then walks the
 * slice from event to event, recording the segment before an event and changing state in
 * handleEvent or handleClipEvent. arrangementState_ and launcherState_ are 0 for nothing, 1 for
 * audio and 2 for notes, and both may share one audio file. Beat counters advance at the end of
 * recordNotes, so positions in a segment count from its start. Notes, touches and samples need
 * their rooms in place first.
 */
#include "engine/mirror/recording/TrackRecorderNode.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/core/sequencing/SequencedEvent.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"
#include "engine/mirror/parameters/ValueAtomNode.h"
#include "engine/mirror/recording/RecordedFileNameProviderNode.h"
#include "engine/mirror/routing/AudioSourceNode.h"
#include "engine/mirror/routing/NoteSourceNode.h"
#include "engine/mirror/routing/SelectorNodes.h"
#include "engine/mirror/tracks/TrackNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvl::mirror {

namespace rec = core::line::track_recorder;
using engine::Arguments;

namespace {

// The slice walk's events, in the order of their priority at one frame (a later one wins a tie).
enum SliceEvent : std::int32_t {
    // A tie is settled by the order in which the walk offers its candidates, not by comparing
    // these numbers. The last one offered at a frame is handled first, and the others come round
    // again in the next pass at that same frame.
    noEvent = 0,
    recordStart = 1,
    recordStop = 2,
    loopWrap = 3,
    jump = 4,
    clipEvent = 5,
    laneEvent = 6,
    armChange = 7,
    inputChange = 8,
};

} // namespace

// The rooms stay empty here and are built or swapped in later, so a track that is neither armed
// nor touched doesn't pay for them. silence_ is allocated now because appendAudio needs a buffer
// to read on the audio thread when the source has none.
TrackRecorderNode::TrackRecorderNode(core::EngineObject* object, const TrackRecorderNodeSetup& setup)
    : ComponentNode(object), queue_(setup.queue), recorder_(setup.recorder), actions_{setup.queue},
      provider_(setup.provider), arrangementMode_(setup.arrangementMode), launcherMode_(setup.launcherMode),
      writerThread_(setup.writerThread), outport_(engine::PortKind::boolParameter, outportCapacity),
      silence_(engine::AudioBuffer::allocate(1, 2))
{
}

TrackRecorderNode::~TrackRecorderNode() = default;

// Swaps rooms into the node's empty place as a batch applies; nothing to take out, since the node
// has none before.
template <class Rooms> class TrackRecorderNode::RoomsSwap final : public PreparedSwap
{
public:
    RoomsSwap(TrackRecorderNode& node, std::unique_ptr<Rooms>& place, std::unique_ptr<Rooms> rooms)
        : node_(node), place_(place), rooms_(std::move(rooms))
    {
    }
    // Armed rooms let a selected note source feed the ring from the next slice on.
    void swapIn() noexcept override
    {
        // A swap of two pointers neither allocates nor frees, so it can run while a batch applies.
        // Whatever was in the place leaves with this object and is destroyed along with it.
        place_.swap(rooms_);
        node_.stir();
    }

private:
    // References into the node, so the node has to outlive a swap that is still waiting to be
    // applied.
    TrackRecorderNode& node_;
    std::unique_ptr<Rooms>& place_;
    std::unique_ptr<Rooms> rooms_;
};

// Does the allocating for armed recording in one go, so that the slice itself needs none.
// recordNote checks heldNoteRoom before it adds a note, which keeps the reserved lists from
// growing on the audio thread.
std::unique_ptr<TrackRecorderNode::ArmedRooms> TrackRecorderNode::makeArmedRooms() const
{
    auto rooms = std::make_unique<ArmedRooms>();
    for (auto& held : rooms->held)
        held.reserve(heldNoteRoom);
    // Without a writer thread the writer pointers stay null. The users of currentWriter test for
    // that, and endAudioFile then reports the file as written with no frames.
    if (writerThread_) {
        // Two writers, because a file that has been stopped may still be taking its last frames
        // when the next one starts. startAudioClip switches between them for each new file.
        for (auto& writer : rooms->writers)
            writer = std::make_unique<TrackRecorderSampleWriter>(*writerThread_, queue_, recorder_);
    }
    return rooms;
}

// Fills the place directly, with no swap to wait for. The flag is shared with prepareOnce, so
// whichever of the two runs first makes the rooms and later calls of either do nothing.
template <class Rooms, class Make>
void TrackRecorderNode::buildOnce(std::unique_ptr<Rooms>& place, bool& planned, Make make)
{
    if (planned)
        return;
    place = make();
    planned = true;
}

// Returns null when the rooms exist or are already on their way. The caller then has nothing to
// add to its batch.
template <class Rooms, class Make>
std::unique_ptr<PreparedSwap> TrackRecorderNode::prepareOnce(std::unique_ptr<Rooms>& place, bool& planned,
                                                             Make make)
{
    if (planned)
        return nullptr;
    // Set at planning time and not at the swap: until the batch applies the place is still empty,
    // so testing the place itself would let a second request build a second set and swap out the
    // first.
    planned = true;
    return std::make_unique<RoomsSwap<Rooms>>(*this, place, make());
}

void TrackRecorderNode::buildArmedRooms()
{
    buildOnce(rooms_, roomsPlanned_, [this] { return makeArmedRooms(); });
}

std::unique_ptr<PreparedSwap> TrackRecorderNode::prepareArmedRooms()
{
    return prepareOnce(rooms_, roomsPlanned_, [this] { return makeArmedRooms(); });
}

// The three lists share one limit, touchRoom. Code that adds to them compares the size with it
// first, so the reserved memory is enough and no push allocates during a slice.
std::unique_ptr<TrackRecorderNode::TouchRooms> TrackRecorderNode::makeTouchRooms()
{
    auto rooms = std::make_unique<TouchRooms>();
    rooms->touches.reserve(touchRoom);
    rooms->started.reserve(touchRoom);
    rooms->reported.reserve(touchRoom);
    return rooms;
}

void TrackRecorderNode::buildTouchRooms()
{
    buildOnce(touchRooms_, touchRoomsPlanned_, &makeTouchRooms);
}

std::unique_ptr<PreparedSwap> TrackRecorderNode::prepareTouchRooms()
{
    return prepareOnce(touchRooms_, touchRoomsPlanned_, &makeTouchRooms);
}

void TrackRecorderNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    rec::dispatchMessage(*this, messageId, arguments);
}

void TrackRecorderNode::onFileNameProvider(EngineObjectNode* provider)
{
    // Null, or a node of another class, leaves the recorder without a provider: the next file then
    // gets number 0 and no base name. A file already started keeps the name and number it was
    // given.
    provider_ = dynamic_cast<RecordedFileNameProviderNode*>(provider);
}

// Latches the wish and leaves armedFlag alone. The change happens in handleEvent during the next
// walk, where recordings can be started or stopped at a proper position. If two requests come
// before that, the later value wins.
void TrackRecorderNode::requestArm(bool armed) noexcept
{
    stir();
    flags_ =
        static_cast<std::uint8_t>((flags_ & ~armedValueFlag) | (armed ? armedValueFlag : 0) | armChangeFlag);
}

// The sources in use stay as they are until the walk reaches the input change, because a running
// recording has to be closed with the source it was made from.
void TrackRecorderNode::requestInput(AudioSourceNode* audio, NoteSourceNode* notes) noexcept
{
    stir();
    pendingAudio_ = audio;
    pendingNotes_ = notes;
    flags_ |= inputChangeFlag;
}

void TrackRecorderNode::processForTrack(TrackNode& track, const engine::BlockContext& context) noexcept
{
    connectClipEvents(track.trackSequencer().getOutport(0));
    connectLaneEvents(track.laneChain().loopRestartOutport());
    // seenTrack_ is false on the first call, so both the arm state and the input are requested
    // once even if they equal the initial values. After that a request is made only on a change,
    // which lets an unchanged recorder rest.
    if (!seenTrack_ || track.isArmed() != seenArm_) {
        seenArm_ = track.isArmed();
        requestArm(seenArm_);
    }
    SourceSelectorNode* selector = track.sourceSelector();
    const engine::EngineNode* source = selector ? selector->source() : nullptr;
    // Compares the identity of the selected node. The audio and note views of it are looked up
    // only when that changes, and either may be null.
    if (!seenTrack_ || source != seenSource_) {
        seenSource_ = source;
        requestInput(selector ? selector->audioSource() : nullptr,
                     selector ? selector->noteSource() : nullptr);
    }
    seenTrack_ = true;
    // Follows a project saved elsewhere; a copy only takes a reference.
    if (const KavelDocumentNode* document = track.documentNode()) {
        directory_ = document->projectDirectory();
        latency_ = document->recordingLatency();
    }
    process(context);
}

// --- actions

template <typename... Values>
bool TrackRecorderNode::ActionPost::postAction(ModelActionTarget* target, std::int32_t code,
                                               Values... values) noexcept
{
    // A missing queue or target counts as a drop, just like a post the queue refuses. Callers in
    // the slice mostly ignore the result and carry on, so the counter is the trace that an action
    // was lost.
    if (queue && target && queue->postAction(target, code, values...))
        return true;
    ++dropped;
    return false;
}

void TrackRecorderNode::postExpression(std::int32_t kind, void* mode, double beats, std::int32_t key,
                                       float value) noexcept
{
    // The note event kinds 2 to 6, in the order of the expression actions.
    switch (kind) {
    case 2:
        rec::postTranspose(actions_, recorder_, mode, beats, key, value);
        break;
    case 3:
        rec::postGain(actions_, recorder_, mode, beats, key, value);
        break;
    case 4:
        rec::postPan(actions_, recorder_, mode, beats, key, value);
        break;
    case 5:
        rec::postTimbre(actions_, recorder_, mode, beats, key, value);
        break;
    case 6:
        rec::postPressure(actions_, recorder_, mode, beats, key, value);
        break;
    default:
        break;
    }
}

// The event carries time 0 whatever the frame of the change, so readers learn of a start or stop
// to the slice, not to the frame. A stop and a start within one slice appear as two events in that
// order.
void TrackRecorderNode::writeOutport(bool value) noexcept
{
    outport_.writable<engine::BoolEvent>().push({0, value});
}

// A launcher clip holds the arrangement recording back unless the arrangement is playing too. The
// callers therefore update the flags and launcherClip_ first and ask afterwards.
bool TrackRecorderNode::shouldRecord() const noexcept
{
    return (flags_ & recordingFlag) && ((flags_ & arrangementPlayingFlag) || !launcherClip_) &&
           (flags_ & armedFlag);
}

// Notes can be overdubbed only into a running launcher clip that isn't an audio clip. The walk
// asks again in each pass, so disarming or losing the note source ends an overdub at that frame.
bool TrackRecorderNode::overdubCondition(const engine::BlockContext& context) const noexcept
{
    return context.overdubPlayingLauncherClips && (flags_ & armedFlag) && launcherClip_ &&
           !launcherClipIsAudio_ && noteSource_;
}

// Accepts frames from 0 to context.frames inclusive, since an event can fall on the slice's end; a
// negative frame counts as 0.
double TrackRecorderNode::songPosition(const engine::BlockContext& context, std::int32_t frame) const noexcept
{
    if (frame < context.frames)
        return context.beatAtFrameWithJumps(std::max(frame, 0));
    // The slice's end: one frame past its last.
    const double perFrame = context.isPlaying ? context.tempo / 60 / context.sampleRate : 0.0;
    // One more frame's worth of beats: at tempo 120 and 48000 frames a second that is 120 / 60 /
    // 48000, about 0.0000417 beats. With the transport stopped nothing is added.
    return context.beatAtFrame(context.frames - 1) + perFrame;
}

double TrackRecorderNode::historyPosition(const engine::BlockContext& context,
                                          std::int32_t back) const noexcept
{
    const engine::HistoryRing<double>* history = context.beatHistory;
    if (history && history->data && history->size > 0 && history->position >= 0) {
        // Asking for more than the ring holds gives its oldest entry. The double modulo below
        // keeps the index positive: with size 1000, position 5 and back 10, -5 becomes 995.
        back = std::min(back, history->size - 1);
        const std::int32_t index =
            ((history->position - back) % history->size + history->size) % history->size;
        return history->data[index];
    }
    // Without a history: the slice's own positions, continued backwards at the slice's rate.
    const std::int32_t frame = context.frames - 1 - back;
    if (frame >= 0)
        return context.beatAtFrameWithJumps(frame);
    // The frame is negative here, so the position lies before the slice. With 256 frames and back
    // = 300 it is -45, which at tempo 120 and 48000 frames a second is 0.001875 beats before the
    // first frame.
    return context.beatAtFrame(0) +
           (context.isPlaying ? frame * context.tempo / 60 / context.sampleRate : 0.0);
}

// --- the slice

void TrackRecorderNode::process(const engine::BlockContext& context) noexcept
{
    const std::int32_t n = context.frames;
    // 1. The outport and the arrangement's automation write.
    outport_.writable<engine::BoolEvent>().clear();
    // Decided after the outport was cleared: a resting slice must also drop the previous slice's
    // events, or readers would see the last start or stop again.
    rested_ = hasNothingToDo(context);
    if (rested_)
        return;
    // trackAutomationFlag keeps begins and ends in pairs. While a launcher clip is being written
    // to the arrangement the write goes on even if the arranger switch is off;
    // stopLauncherOnArrangement then ends it.
    if (context.writeArrangerAutomation && !(flags_ & trackAutomationFlag)) {
        rec::postTrackAutomationBegins(actions_, recorder_, songPosition(context, 0));
        flags_ |= trackAutomationFlag;
    } else if (!context.writeArrangerAutomation && (flags_ & trackAutomationFlag) &&
               !(flags_ & launcherOnArrangementFlag)) {
        rec::postTrackAutomationEnds(actions_, recorder_, songPosition(context, 0));
        flags_ &= ~trackAutomationFlag;
    }

    // 2. This slice's notes join the ring.
    if (const engine::EventBufferBase* notes = noteSource_ && rooms_ ? noteSource_->noteBuffer() : nullptr;
        notes && notes->eventSize() == sizeof(engine::NoteEvent)) {
        // The cast relies on the event size compared just above; a buffer with events of another
        // size is skipped whole.
        const auto* events = reinterpret_cast<const engine::NoteEvent*>(notes->data());
        for (std::int32_t i = 0; i < notes->count(); ++i) {
            // One place stays free so that equal read and write indices can mean an empty ring.
            // When it is full the new note is dropped and counted, and the older ones stay. The
            // mask works only with a size that is a power of two.
            if (((noteWrite_ + 1) & (noteRingSize - 1)) == noteRead_) {
                ++droppedNotes_;
                continue;
            }
            rooms_->noteRing[std::size_t(noteWrite_)] = events[i];
            noteWrite_ = (noteWrite_ + 1) & (noteRingSize - 1);
        }
    }

    // 4. The touch list, taken whole before the first segment.
    handleTouches(context);

    // 3, 5 to 7. The walk.
    const auto* clips =
        static_cast<const engine::EventBuffer<engine::ClipEvent>*>(engine::resolvedEventBuffer(clipEvents_));
    const auto* lanes =
        static_cast<const engine::EventBuffer<engine::ClipEvent>*>(engine::resolvedEventBuffer(laneEvents_));
    std::int32_t clipIndex = 0;
    std::int32_t laneIndex = 0;
    // The done marks let each of the slice's single events run once. Without them an event would
    // be offered again at its own frame and the walk would not end.
    bool stopDone = context.recordStopFrame < 0;
    bool startDone = false;
    bool wrapDone = false;
    bool jumpDone = false;
    // Kinds 5 and 6 are passed over here, so they don't split the slice. The index is moved on for
    // good, and a repeated call finds the same event until the walk consumes it.
    const auto nextClip = [&]() -> std::int32_t {
        while (clips && clipIndex < clips->count() &&
               ((*clips)[clipIndex].kind == 5 || (*clips)[clipIndex].kind == 6))
            ++clipIndex;
        return clips && clipIndex < clips->count() ? clipIndex : -1;
    };
    // Start of the part not yet recorded. It only moves forward, up to n.
    std::int32_t l = 0;
    for (;;) {
        std::int32_t u = n;
        std::int32_t event = noEvent;
        const auto consider = [&](std::int32_t frame, std::int32_t candidate) {
            // An event with a frame already passed is pulled up to l, so that the walk can't go
            // back and record a stretch twice. One beyond the slice is handled at its end.
            frame = std::clamp(frame, l, n);
            if (frame <= u) {
                u = frame;
                event = candidate;
            }
        };
        if (flags_ & armChangeFlag)
            consider(0, armChange);
        if (flags_ & inputChangeFlag)
            consider(0, inputChange);
        if (!stopDone)
            consider(context.recordStopFrame, recordStop);
        if (!startDone) {
            std::int32_t frame = -1;
            if (context.recordStartFrame >= 0)
                frame = context.recordStartFrame;
            else if (context.isRecording && !(flags_ & recordingFlag))
                frame = 0;
            // Settles the question for the whole slice. Otherwise a stop later in it, which clears
            // recordingFlag while isRecording is still set, would look like a reason to start
            // again.
            if (frame < 0) {
                startDone = true;
            } else if (!stopDone && frame == context.recordStopFrame) {
                // A stop and a start on one frame: the node stops when it records, else starts.
                if (flags_ & recordingFlag) {
                    startDone = true;
                } else {
                    // The stop may have been offered just above for this very frame. Offering the
                    // start now replaces it, because ties go to the later candidate.
                    stopDone = true;
                    consider(frame, recordStart);
                }
            } else {
                consider(frame, recordStart);
            }
        }
        if (!wrapDone && context.isPlaying && context.looped)
            consider(context.jumpFrame, loopWrap);
        if (!jumpDone && context.isPlaying && context.jumped && !context.looped)
            consider(context.jumpFrame, jump);
        // Event times count 256ths of a frame, so the shift gives the whole frame: time 2570 falls
        // in frame 10, which begins at 2560.
        if (const std::int32_t i = nextClip(); i >= 0)
            consider((*clips)[i].time >> 8, clipEvent);
        if (lanes && laneIndex < lanes->count())
            consider((*lanes)[laneIndex].time >> 8, laneEvent);

        // 5. Notes and audio up to the event.
        if (l < u) {
            // Notes need a moving transport, samples do not: a file and its tail go on filling
            // while it stands still. Notes come first because the warp markers need the writer's
            // frame count from before this segment's samples are added.
            if (context.isPlaying)
                recordNotes(l, u, context);
            appendAudio(l, u);
        }
        // 6. Overdub and launcher automation write ending.
        if (overdubState_ == 2 && !overdubCondition(context)) {
            // Slot recording and overdub share the launcher list of held notes. While a slot
            // records, the list belongs to it and its notes must stay open.
            if (launcherState_ == 0)
                endHeldNotes(launcher);
            rec::postOverdubEnds(actions_, recorder_, clipOffset_);
            overdubState_ = 0;
        }
        if (launcherAutomation_ && !context.writeClipLauncherAutomation) {
            rec::postLauncherAutomationStops(actions_, recorder_, clipOffset_);
            launcherAutomation_ = false;
        }
        // The stretch up to n has been recorded by now, so nothing is left in the slice.
        if (event == noEvent)
            break;
        // 7. The event.
        switch (event) {
        case recordStart:
            startDone = true;
            break;
        case recordStop:
            stopDone = true;
            break;
        case loopWrap:
            wrapDone = true;
            break;
        case jump:
            jumpDone = true;
            break;
        case clipEvent:
            handleClipEvent((*clips)[clipIndex++], songPosition(context, u), context);
            break;
        case laneEvent:
            // The write ends at the restart but can begin again: the next touch finds
            // launcherAutomation_ cleared and posts a new start.
            if ((*lanes)[laneIndex++].kind == 2 && launcherAutomation_ && launcherClip_) {
                rec::postLauncherAutomationStops(actions_, recorder_, clipOffset_);
                launcherAutomation_ = false;
            }
            break;
        default:
            break;
        }
        if (event != clipEvent && event != laneEvent)
            handleEvent(event, u, context);
        // Several events on one frame are handled by further passes with an empty segment, in
        // which nothing is recorded.
        l = u;
    }

    // 8. Grid points while the track's automation is written.
    if (flags_ & trackAutomationFlag) {
        for (std::int32_t i = 0; i < context.tickRecordCount; ++i)
            rec::postTrackAutomationExtends(actions_, recorder_, context.tickRecords[i].beat);
    }

    // 9. The meter cadence: running lengths and clear ranges.
    if (context.meterUpdate) {
        if (arrangementState_ == 1 || arrangementState_ == 2) {
            if (!context.looped) {
                // Frame 0 of the slice lies n - 1 frames back, and context.offset is added to
                // that. The maximum keeps the reported end from shrinking. A looped slice is left
                // out because the wrap has already posted its end.
                arrangementEnd_ = std::max(arrangementEnd_, historyPosition(context, n + context.offset - 1));
                rec::postArrangementExtends(actions_, recorder_, arrangementEnd_);
            }
        } else if ((flags_ & recordingFlag) && arrangementState_ == 0) {
            const double q = songPosition(context, 0);
            if (launcherClip_) {
                if (q > 0)
                    rec::postLauncherOnArrangementEnd(actions_, recorder_, q);
            } else if (launcherState_ == 0 && !(flags_ & arrangementPlayingFlag) && q > lastPosition_) {
                // Posted in adjoining pieces: with lastPosition_ at 4.0 and q at 4.5 the range is
                // 4.0 to 4.5, and the next one starts at 4.5. Starts, stops and jumps reset
                // lastPosition_, so a piece doesn't span a stretch that wasn't played.
                rec::postClearRange(actions_, recorder_, lastPosition_, q);
                lastPosition_ = q;
            }
        }
        if (launcherState_ != 0)
            rec::postSlotLength(actions_, recorder_, slotPosition_);
        if (launcherAutomation_)
            rec::postLauncherAutomationExtends(actions_, recorder_, clipOffset_);
    }

    // 10. A loop wrap ends the pass's track automation and begins the next one's.
    if (context.looped && (flags_ & trackAutomationFlag)) {
        rec::postTrackAutomationEnds(actions_, recorder_, context.loopEnd);
        rec::postTrackAutomationBegins(actions_, recorder_, context.loopStart);
    }

    // 11. The ring moves on to the next slice and forgets what is older than a tenth of a second.
    if (rooms_) {
        // In whole frames relative to the next slice's start: -4800 at 48000 frames a second.
        // After a slice of 256 frames a note from frame 100 stands at -156 and is kept. Such a
        // note is still recorded if a recording starts soon enough, moved to the start of the
        // segment that takes it.
        const std::int32_t oldest = -static_cast<std::int32_t>(context.sampleRate / 10);
        auto& ring = rooms_->noteRing;
        for (std::int32_t i = noteRead_; i != noteWrite_; i = (i + 1) & (noteRingSize - 1))
            ring[std::size_t(i)].time -= n * 256;
        while (noteRead_ != noteWrite_ && (ring[std::size_t(noteRead_)].time >> 8) < oldest)
            noteRead_ = (noteRead_ + 1) & (noteRingSize - 1);
    }
}

bool TrackRecorderNode::hasNothingToDo(const engine::BlockContext& context) const noexcept
{
    if (!restsIn(context))
        return false;
    // A lane's loop restart only ends a launcher automation write, which an idle recorder has not
    // started: only the clip events can wake it.
    const engine::EventBufferBase* clips = engine::resolvedEventBuffer(clipEvents_);
    // Checked apart from the node's own state, since a launch arrives through the connected
    // outport and leaves no mark in the node beforehand.
    return !clips || clips->count() == 0;
}

bool TrackRecorderNode::ownRest() const noexcept
{
    // The walk below would post nothing and change nothing anyone reads: no recording, write, file
    // or launcher clip of its own, nothing pending, no note or sample taken, and a slice that
    // starts, stops, wraps, jumps and launches nothing. Most tracks of a document are like this
    // most of the time, so this is what their recorders cost a slice.
    constexpr std::uint8_t busyFlags =
        recordingFlag | launcherOnArrangementFlag | armChangeFlag | inputChangeFlag | trackAutomationFlag;
    // A running launcher clip alone keeps the node awake, because clipOffset_ has to advance with
    // it even when nothing is recorded.
    if ((flags_ & busyFlags) || arrangementState_ != 0 || launcherState_ != 0 || overdubState_ != 0 ||
        launcherAutomation_ || audioFileActive_ || launcherClip_ ||
        (touchRooms_ && !touchRooms_->touches.empty()))
        return false;
    if (rooms_) {
        // With rooms and a note source the ring has to be fed in each slice, even with nothing
        // recording, so that a recording can pick up notes played just before its start.
        if (noteSource_ || noteRead_ != noteWrite_)
            return false;
        // A writer that is still busy depends on appendAudio being called for its tail or its
        // retries, although no file counts as active any more.
        for (const auto& writer : rooms_->writers) {
            if (writer && !writer->isIdle())
                return false;
        }
    }
    return true;
}

void TrackRecorderNode::handleEvent(std::int32_t event, std::int32_t frame,
                                    const engine::BlockContext& context) noexcept
{
    // The position that holds from this frame on, so at a wrap or jump it lies after the jump,
    // while jumpFromBeat is where the old stretch ended.
    const double p = songPosition(context, frame);
    const double beforeJump = context.jumpFromBeat;
    switch (event) {
    case recordStart:
        rec::postRecordingStarts(actions_, recorder_, p);
        // Has to be set before shouldRecord is asked, which reads it.
        flags_ |= recordingFlag;
        if (launcherClip_) {
            startLauncherOnArrangement(p);
            clipSongPosition_ = p;
        }
        if (shouldRecord())
            startArrangement(p, context);
        lastPosition_ = p;
        return;
    case recordStop:
        // The clip is closed before the recording's end is posted, so the model receives them in
        // that order. A slot recording goes on: it ends with its own clip event, by disarming or
        // by an input change.
        if (arrangementState_ == 1 || arrangementState_ == 2)
            stopArrangement(p);
        if (flags_ & recordingFlag) {
            if (launcherClip_)
                stopLauncherOnArrangement(p, context);
            rec::postRecordingEnds(actions_, recorder_, p);
            flags_ &= ~recordingFlag;
        }
        return;
    case loopWrap:
        // The same clip is ended and started again at its current offset, so the arrangement gets
        // one stretch for each pass of the loop.
        if (arrangementState_ == 0 && (flags_ & recordingFlag) && launcherClip_) {
            rec::postLauncherOnArrangementEnds(actions_, recorder_, beforeJump);
            rec::postLauncherOnArrangementStarts(actions_, recorder_, p, launcherClip_, clipOffset_);
        } else if (arrangementState_ == 1 || arrangementState_ == 2) {
            arrangementEnd_ = std::max(arrangementEnd_, beforeJump);
            rec::postArrangementExtends(actions_, recorder_, arrangementEnd_);
            if (arrangementState_ == 1) {
                // The file is kept open across the wrap and the new clip points further into it.
                // For a loop from 4 to 8 recorded from its start, the first clip ends at 8 and the
                // second begins at 4 with 4 beats into the same file.
                endAudioClip(false, beforeJump, true);
                startAudioClip(false, nullptr, p, context);
            } else {
                rec::postInstrumentClipEnds(actions_, recorder_, beforeJump);
                rec::postInstrumentClipStarts(actions_, recorder_, p);
                arrangementStart_ = arrangementEnd_ = p;
            }
        }
        lastPosition_ = p;
        return;
    case jump:
        if (arrangementState_ == 1 || arrangementState_ == 2) {
            arrangementEnd_ = std::max(arrangementEnd_, beforeJump);
            rec::postArrangementExtends(actions_, recorder_, arrangementEnd_);
            // Unlike a loop wrap, a jump ends the recording at the position it left, and nothing
            // is started here at the new position.
            stopArrangement(beforeJump);
        }
        lastPosition_ = p;
        return;
    case armChange: {
        // Copies the latched wish into the state in force and clears the request, so that the
        // tests below see the new arm state.
        flags_ =
            static_cast<std::uint8_t>((flags_ & ~armedFlag) | ((flags_ & armedValueFlag) ? armedFlag : 0));
        flags_ &= ~armChangeFlag;
        if (shouldRecord() && arrangementState_ == 0)
            startArrangement(p, context);
        else if (!shouldRecord() && arrangementState_ != 0)
            stopArrangement(p);
        // Disarming ends a slot recording too. Arming doesn't start one; that takes a slot event.
        if (!(flags_ & armedFlag) && launcherState_ != 0)
            stopLauncher();
        return;
    }
    case inputChange:
        // Both recordings are closed before the sources are replaced, since closing them and
        // starting the next one depend on which source is set.
        if (arrangementState_ != 0)
            stopArrangement(p);
        if (launcherState_ != 0)
            stopLauncher();
        audioSource_ = pendingAudio_;
        noteSource_ = pendingNotes_;
        flags_ &= ~inputChangeFlag;
        if ((audioSource_ || noteSource_) && shouldRecord())
            startArrangement(p, context);
        return;
    default:
        return;
    }
}

void TrackRecorderNode::startLauncherOnArrangement(double p) noexcept
{
    rec::postLauncherOnArrangementStarts(actions_, recorder_, p, launcherClip_, clipOffset_);
    flags_ |= launcherOnArrangementFlag;
    // A launcher clip written to the arrangement brings its automation along, so the track's write
    // begins here unless it is already running.
    if (!(flags_ & trackAutomationFlag)) {
        rec::postTrackAutomationBegins(actions_, recorder_, p);
        flags_ |= trackAutomationFlag;
    }
}

void TrackRecorderNode::stopLauncherOnArrangement(double p, const engine::BlockContext& context) noexcept
{
    rec::postLauncherOnArrangementEnds(actions_, recorder_, p);
    flags_ &= ~launcherOnArrangementFlag;
    // Leaves the write running when the arranger switch asks for it in its own right; otherwise
    // the begin posted with the launcher clip gets its end here.
    if ((flags_ & trackAutomationFlag) && !context.writeArrangerAutomation) {
        rec::postTrackAutomationEnds(actions_, recorder_, p);
        flags_ &= ~trackAutomationFlag;
    }
}

void TrackRecorderNode::handleClipEvent(const engine::ClipEvent& event, double p,
                                        const engine::BlockContext& context) noexcept
{
    switch (event.kind) {
    case 0: { // launch clip
        launcherClip_ = event.target;
        const auto* clip = dynamic_cast<const engine::SequencedClip*>(event.target);
        launcherClipIsAudio_ = clip && clip->isAudioClip();
        clipOffset_ = event.position;
        // The song position at which the clip's beat 0 would lie: launched at 16 with an offset of
        // 2, it is 14.
        clipSongPosition_ = p - clipOffset_;
        if (arrangementState_ != 0)
            stopArrangement(p);
        if (flags_ & recordingFlag)
            startLauncherOnArrangement(p);
        return;
    }
    // The order matters: the ends posted here carry clipOffset_, and the test for a clip on the
    // arrangement reads launcherClip_, so both are reset only afterwards. With the clip gone
    // shouldRecord may turn true, and the arrangement recording resumes at this frame.
    case 1: // stop clip
        clipSongPosition_ = p;
        lastPosition_ = p;
        if (launcherAutomation_) {
            rec::postLauncherAutomationStops(actions_, recorder_, clipOffset_);
            launcherAutomation_ = false;
        }
        if (overdubState_ == 2) {
            if (launcherState_ == 0)
                endHeldNotes(launcher);
            rec::postOverdubEnds(actions_, recorder_, clipOffset_);
            overdubState_ = 0;
        }
        if ((flags_ & recordingFlag) && launcherClip_)
            stopLauncherOnArrangement(p, context);
        clipOffset_ = 0;
        launcherClip_ = nullptr;
        launcherClipIsAudio_ = false;
        if (shouldRecord() && arrangementState_ == 0)
            startArrangement(p, context);
        return;
    case 3: // arrangement starts
        flags_ |= arrangementPlayingFlag;
        if (shouldRecord() && arrangementState_ == 0)
            startArrangement(p, context);
        return;
    case 4: // arrangement stops
        flags_ &= ~arrangementPlayingFlag;
        // Ranges to clear are measured from here while the arrangement stays silent.
        lastPosition_ = p;
        return;
    case 7: // slot recording starts
        // A second start while a slot records is ignored, and the running recording keeps its
        // slot.
        if (launcherState_ == 0)
            startLauncher(event.target, p, context);
        return;
    case 8:
        if (launcherState_ != 0)
            stopLauncher();
        return;
    default:
        return;
    }
}

// --- recordings

void TrackRecorderNode::startArrangement(double p, const engine::BlockContext& context) noexcept
{
    // Audio takes precedence when both sources are set. With neither, nothing starts and the
    // outport stays as it was.
    if (audioSource_) {
        startAudioClip(false, nullptr, p, context);
    } else if (noteSource_) {
        arrangementState_ = 2;
        rec::postInstrumentClipStarts(actions_, recorder_, p);
    } else {
        return;
    }
    writeOutport(true);
    arrangementStart_ = arrangementEnd_ = p;
}

void TrackRecorderNode::stopArrangement(double p) noexcept
{
    if (arrangementState_ == 1) {
        // A file that a slot recording also uses must stay open; only the arrangement's clip is
        // ended then.
        endAudioClip(false, p, launcherState_ == 1);
    } else if (arrangementState_ == 2) {
        endHeldNotes(arrangement);
        rec::postInstrumentClipEnds(actions_, recorder_, p);
    }
    lastPosition_ = p;
    arrangementState_ = 0;
    arrangementStart_ = arrangementEnd_ = 0;
    writeOutport(false);
}

void TrackRecorderNode::startLauncher(engine::EngineNode* slot, double p,
                                      const engine::BlockContext& context) noexcept
{
    if (audioSource_) {
        startAudioClip(true, slot, p, context);
    } else if (noteSource_) {
        launcherState_ = 2;
        rec::postInstrumentSlotStarts(actions_, recorder_, p, slot);
    } else {
        return;
    }
    writeOutport(true);
    // Slot positions count from the recording's start and not from the song, so the end posted
    // later is also the length.
    slotPosition_ = 0;
}

void TrackRecorderNode::stopLauncher() noexcept
{
    if (launcherState_ == 1) {
        // The file stays open as long as the arrangement records into it as well.
        endAudioClip(true, slotPosition_, arrangementState_ == 1);
    } else if (launcherState_ == 2) {
        endHeldNotes(launcher);
        rec::postInstrumentSlotEnds(actions_, recorder_, slotPosition_);
    }
    writeOutport(false);
    launcherState_ = 0;
}

// Closes notes whose key is still down when a recording ends, with the length reached so far and a
// release value of 0.5. Without this they would stay open in the model. Clearing keeps the
// reserved memory.
void TrackRecorderNode::endHeldNotes(Mode mode) noexcept
{
    if (!rooms_)
        return;
    for (const HeldNote& note : rooms_->held[mode]) {
        rec::postNoteOff(actions_, recorder_, modePointer(mode), note.length, note.key, 0.5f);
    }
    rooms_->held[mode].clear();
}

// --- notes

void TrackRecorderNode::recordNotes(std::int32_t l, std::int32_t u,
                                    const engine::BlockContext& context) noexcept
{
    const double d = context.beatsBetween(l * 256, u * 256);
    const bool overdub = overdubCondition(context);
    if (rooms_ && (arrangementState_ == 2 || launcherState_ == 2 || overdub)) {
        // Applies to arrangement notes alone; slot and overdub positions use the clip's own
        // counters without it.
        const std::int32_t noteLatency = arrangementState_ == 2 ? noteInputLatency(context) : 0;
        const auto& ring = rooms_->noteRing;
        while (noteRead_ != noteWrite_ && ring[std::size_t(noteRead_)].time < u * 256) {
            engine::NoteEvent event = ring[std::size_t(noteRead_)];
            noteRead_ = (noteRead_ + 1) & (noteRingSize - 1);
            // A note left from an earlier slice or segment is moved to this segment's start, so
            // that its offset o can't be negative.
            event.time = std::max(event.time, l * 256);
            const std::int32_t t = event.time >> 8;
            const double o = context.beatsBetween(l * 256, event.time);
            if (arrangementState_ == 2) {
                // Looks up where the song was when the note was played. In a slice of 256 frames a
                // note at frame 100 is 155 frames back; a latency of 64 makes that 219, the
                // position of frame 36. Notes from before the recording's start are put at 0.
                const double position = std::max(
                    0.0, historyPosition(context, noteLatency + context.frames - t - 1) - arrangementStart_);
                recordNote(arrangement, event, position, o);
            }
            if (launcherState_ == 2) {
                recordNote(launcher, event, o + slotPosition_, o);
            } else if (overdub) {
                const double position = o + clipOffset_;
                // The overdub opens with its first note and not with the condition, so a clip that
                // is merely played along with gets no overdub.
                if (overdubState_ != 2) {
                    rec::postOverdubStarts(actions_, recorder_, position, launcherClip_);
                    overdubState_ = 2;
                }
                recordNote(launcher, event, position, o);
            }
        }
        for (Mode mode : {arrangement, launcher}) {
            for (HeldNote& note : rooms_->held[mode]) {
                // Runs after the segment's events, so notes begun in it are included and those
                // released in it are already gone.
                note.length += d;
                rec::postHeldNoteLength(actions_, recorder_, modePointer(mode), note.key, note.length);
            }
        }
    }
    // Warp markers at the grid points while a file records.
    if (audioFileActive_) {
        const TrackRecorderSampleWriter* writer = currentWriter();
        const std::uint64_t offered = writer ? writer->framesOffered() : 0;
        for (std::int32_t i = 0; i < context.tickRecordCount; ++i) {
            const std::int32_t frame = context.tickRecords[i].time >> 8;
            if (frame < l || frame >= u)
                continue;
            // Beats into the file at this grid point. The file's very beginning gets no marker
            // here, as 0 is skipped below.
            const double beats = context.beatsBetween(l * 256, frame * 256) + audioPosition_;
            if (beats <= 0)
                continue;
            // The samples of this segment aren't offered yet, so the frame within the segment is
            // added: with 1000 frames offered and l = 64, a grid point at frame 100 marks frame
            // 1036.
            rec::postWarpMarker(actions_, recorder_, beats, static_cast<std::int64_t>(offered) + (frame - l));
        }
    }
    // Advanced last, because the notes and markers above were placed relative to the segment's
    // start. As the function runs only while playing, these counters stand still with the
    // transport.
    if (launcherState_ != 0)
        slotPosition_ += d;
    if (overdubState_ == 2)
        overdubPosition_ += d;
    if (launcherClip_)
        clipOffset_ += d;
    if (audioFileActive_)
        audioPosition_ += d;
}

void TrackRecorderNode::recordNote(Mode mode, const engine::NoteEvent& event, double position,
                                   double o) noexcept
{
    // Recording needs the track armed, and arming built the rooms.
    auto& held = rooms_->held[mode];
    const auto find = [&]() {
        return std::find_if(held.begin(), held.end(),
                            [&](const HeldNote& note) { return note.key == event.key; });
    };
    switch (event.kind) {
    case 0: {
        rec::postNoteOn(actions_, recorder_, modePointer(mode), position, event.key, event.key, event.value);
        // The length starts at -o so that adding the whole segment comes out right. A note 0.005
        // beats into a segment of 0.02 starts at -0.005 and has 0.015 at the segment's end;
        // released 0.01 into the next one, it is 0.025 long.
        if (held.size() < heldNoteRoom)
            held.push_back({-o, position, event.key});
        else
            ++droppedNotes_;
        return;
    }
    case 1: {
        const auto note = find();
        // A release without a known start, such as a key pressed before the recording began, is
        // ignored.
        if (note == held.end())
            return;
        rec::postNoteOff(actions_, recorder_, modePointer(mode), o + note->length, event.key, event.value);
        held.erase(note);
        return;
    }
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
        const auto note = find();
        if (note == held.end())
            return; // only held notes have expressions
        postExpression(event.kind, modePointer(mode), o + note->length, event.key, event.value);
        return;
    }
    case 7: {
        std::uint32_t message = 0;
        // The value's bits are the message here, not a number, so they are copied unchanged; a
        // conversion from float would alter them.
        std::memcpy(&message, &event.value, sizeof message);
        rec::postLauncherMidi(actions_, recorder_, position, static_cast<std::int32_t>(message));
        return;
    }
    default:
        return;
    }
}

// --- automation

void TrackRecorderNode::recordAutomationPoint(const AutomationRecordingPoint& point) noexcept
{
    stir();
    // Touches wait in the list for the next slice. Without rooms, or once touchRoom of them are
    // waiting, a further one is counted and dropped, which keeps the push free of allocation.
    if (!touchRooms_ || touchRooms_->touches.size() >= touchRoom) {
        ++droppedTouches_;
        return;
    }
    touchRooms_->touches.push_back(
        {point.value, point.previousValue, point.atom, point.node, point.target, point.mode});
}

// Tells whether the parameter's start was already posted for this touch. Needs the touch rooms, as
// do markStarted and clearStarted; handleTouches checks for them before it calls these.
bool TrackRecorderNode::isStarted(const core::EngineObject* atom) const noexcept
{
    const auto& started = touchRooms_->started;
    return std::find(started.begin(), started.end(), atom) != started.end();
}

void TrackRecorderNode::markStarted(core::EngineObject* atom) noexcept
{
    // When the list is full the atom stays unmarked, and its next touch posts a start again.
    if (!isStarted(atom) && touchRooms_->started.size() < touchRoom)
        touchRooms_->started.push_back(atom);
}

void TrackRecorderNode::clearStarted(const core::EngineObject* atom) noexcept
{
    auto& started = touchRooms_->started;
    if (const auto it = std::find(started.begin(), started.end(), atom); it != started.end())
        started.erase(it);
}

void TrackRecorderNode::handleTouches(const engine::BlockContext& context) noexcept
{
    // Touches are only taken into rooms: without them there is nothing to walk.
    if (!touchRooms_ || touchRooms_->touches.empty())
        return;
    auto& reported = touchRooms_->reported;
    // Touches carry no time of their own, so they are all placed at the slice's first frame.
    const double frame0 = songPosition(context, 0);
    for (const Touch& touch : touchRooms_->touches) {
        // A move of more than 0.5 is written as a step: from 0.2 to 0.9, the old value is posted
        // first at the same position. Smaller moves get just the new value, to be joined to the
        // point before.
        const bool isJump = std::fabs(touch.value - touch.previous) > 0.5;
        if (touch.state == 0 || touch.state == 1) {
            bool launcherRan = false;
            bool arrangementRan = false;
            if (context.writeClipLauncherAutomation && (launcherState_ != 0 || launcherClip_)) {
                // A recording slot counts from its own start; otherwise the point goes into the
                // running clip at its offset, and the first such point opens the automation write.
                double target = slotPosition_;
                if (launcherState_ == 0) {
                    target = clipOffset_;
                    if (!launcherAutomation_) {
                        rec::postLauncherAutomationStarts(actions_, recorder_, clipOffset_, launcherClip_);
                        launcherAutomation_ = true;
                    }
                }
                if (!isStarted(touch.atom))
                    rec::postClipParameterStarts(actions_, recorder_, touch.node, touch.previous);
                if (isJump)
                    rec::postLauncherAutomationPoint(actions_, recorder_, touch.node, target, touch.previous);
                rec::postLauncherAutomationPoint(actions_, recorder_, touch.node, target, touch.value);
                launcherRan = true;
            }
            if (context.writeArrangerAutomation ||
                ((flags_ & launcherOnArrangementFlag) && touch.state == 1)) {
                if (!isStarted(touch.atom))
                    rec::postTrackParameterStarts(actions_, recorder_, touch.node, touch.previous);
                if (isJump)
                    rec::postTrackAutomationPoint(actions_, recorder_, touch.node, frame0, touch.previous);
                rec::postTrackAutomationPoint(actions_, recorder_, touch.node, frame0, touch.value);
                arrangementRan = true;
            }
            // Marked only after both branches, so that one touch can post its start to the
            // launcher clip and to the track.
            if (launcherRan || arrangementRan)
                markStarted(touch.atom);
            else if (touch.state == 1 &&
                     std::find(reported.begin(), reported.end(), touch.atom) == reported.end() &&
                     reported.size() < touchRoom) {
                // Moved by hand while its automation plays and nothing is written: the atom is told
                // once, as its manual override.
                reported.push_back(touch.atom);
                if (queue_ && touch.target &&
                    !core::line::value_atom::postManualOverride(*queue_, touch.target, true))
                    ++actions_.dropped;
            }
            continue;
        }
        if (const auto it = std::find(reported.begin(), reported.end(), touch.atom); it != reported.end())
            reported.erase(it); // released: the next move by hand is reported again
        // State 4 ends the parameter's write in every mode, state 3 only in write mode 1; in other
        // modes it stays started after state 3.
        if ((touch.state == 4 || (touch.state == 3 && context.automationWriteMode == 1)) &&
            (launcherAutomation_ || context.writeArrangerAutomation ||
             (flags_ & launcherOnArrangementFlag))) {
            rec::postTrackParameterEnds(actions_, recorder_, touch.node, frame0);
            if (context.writeClipLauncherAutomation && launcherAutomation_ && launcherClip_)
                rec::postLauncherAutomationEnds(actions_, recorder_, touch.node, clipOffset_);
            // Lets the next touch post its starting value afresh.
            clearStarted(touch.atom);
        }
    }
    touchRooms_->touches.clear();
}

// --- audio

void TrackRecorderNode::startAudioClip(bool slot, engine::EngineNode* slotNode, double p,
                                       const engine::BlockContext& context) noexcept
{
    const std::int32_t noteId = ++audioClipNoteId_;
    double beatsIntoFile = 0;
    std::int64_t sampleTime = 0;
    if (audioFileActive_) {
        // The file is already running, for the other recording or from before a loop wrap, so the
        // clip points at the beats and frames reached in it. No new file id or recording number is
        // used up.
        beatsIntoFile = audioPosition_;
        sampleTime = currentWriter() ? static_cast<std::int64_t>(currentWriter()->framesOffered()) : 0;
    } else {
        audioFileId_ = services_ ? services_->takeAudioFileId() : ++ownAudioFileIds_;
        const std::int32_t number = provider_ ? provider_->takeRecordingNumber() : 0;
        // Takes the other writer, as the last one may still be filling its tail.
        currentWriter_ ^= 1;
        const engine::AudioBuffer* input = audioSource_ ? audioSource_->audioBuffer() : nullptr;
        // At most two channels are recorded, and one is assumed while the source has no buffer.
        const std::int32_t channels = input ? std::min(input->channels, 2) : 1;
        const auto rate = static_cast<std::int32_t>(context.sampleRate);
        const std::int32_t latency = audioInputLatency(context);
        // Without a project folder or a file-name provider the writer thread refuses the file and
        // reports it written with no frames, as it does for a base name that would leave the project.
        if (TrackRecorderSampleWriter* writer = currentWriter())
            writer->start(audioFileId_, directory_, provider_ ? provider_->baseName() : nullptr, number, rate,
                          channels, latency);
        rec::postAudioFileStarts(actions_, recorder_, audioFileId_, provider_, number, rate, channels);
        audioFileActive_ = true;
        audioSlot_ = slot;
        audioPosition_ = 0;
    }
    if (slot)
        rec::postAudioSlotStarts(actions_, recorder_, noteId, p, slotNode, audioFileId_, beatsIntoFile,
                                 sampleTime);
    else
        rec::postAudioClipStarts(actions_, recorder_, noteId, p, audioFileId_, beatsIntoFile, sampleTime);
    if (slot) {
        launcherState_ = 1;
    } else {
        arrangementState_ = 1;
        arrangementStart_ = arrangementEnd_ = p;
    }
}

void TrackRecorderNode::endAudioClip(bool slot, double p, bool keepFile) noexcept
{
    const TrackRecorderSampleWriter* writer = currentWriter();
    // The frames handed to the writer so far. With no writer, or one that refused or finished its
    // file, the length is 0.
    const std::int64_t frames =
        writer && !writer->isIdle() ? static_cast<std::int64_t>(writer->framesOffered()) : 0;
    // The action takes an int32, so the length stops at 2147483647 frames, a little over 12 hours
    // at 48000 frames a second.
    const auto length = static_cast<std::int32_t>(std::min<std::int64_t>(frames, INT32_MAX));
    if (slot)
        rec::postAudioSlotEnds(actions_, recorder_, audioClipNoteId_, p, audioPosition_, length);
    else
        rec::postAudioClipEnds(actions_, recorder_, audioClipNoteId_, p, audioPosition_, length);
    if (slot)
        launcherState_ = 0;
    else
        arrangementState_ = 0;
    if (!keepFile)
        endAudioFile();
}

void TrackRecorderNode::endAudioFile() noexcept
{
    TrackRecorderSampleWriter* writer = currentWriter();
    if (writer && !writer->isIdle()) {
        // The file started `latency` frames late; it keeps that many frames after the stop.
        if (writer->tailCount() == 0)
            writer->finish();
    }
    rec::postAudioFileEnds(actions_, recorder_);
    if (!writer) {
        // No writer thread: nothing reached the disk, and the file's end says so.
        rec::postAudioFileWritten(actions_, recorder_, audioFileId_, std::int64_t(0));
    }
    // From here on appendAudio treats the writer as one that is running out, so a remaining tail
    // is filled by the segments that follow.
    audioFileActive_ = false;
}

std::int32_t TrackRecorderNode::audioInputLatency(const engine::BlockContext& context) const noexcept
{
    if (!audioSource_)
        return 0;
    const std::int32_t correction =
        services_ ? services_->settings().recordingCorrectionOffset.load(std::memory_order_relaxed) : 0;
    // Combines the document's latency, the slice's offset and the correction from the settings. A
    // negative sum is cut to 0, as a file can't start before its samples arrive.
    return std::max(audioSource_->recordingCompensationDelay(latency_, context.offset, correction), 0);
}

std::int32_t TrackRecorderNode::noteInputLatency(const engine::BlockContext& context) const noexcept
{
    return noteSource_ ? std::max(noteSource_->recordingCompensationDelay(context.offset), 0) : 0;
}

void TrackRecorderNode::appendAudio(std::int32_t l, std::int32_t u) noexcept
{
    const engine::AudioBuffer* input = audioSource_ ? audioSource_->audioBuffer() : nullptr;
    // A source without a buffer in this slice is recorded as silence, so the file keeps its length
    // and later samples stay in place.
    const engine::AudioBuffer& buffer = input ? *input : *silence_;
    if (!rooms_)
        return;
    // Both writers are served, since one may be filling its tail while the other records the
    // current file.
    for (std::int32_t i = 0; i < 2; ++i) {
        TrackRecorderSampleWriter* writer = rooms_->writers[std::size_t(i)].get();
        if (!writer || writer->isIdle())
            continue;
        if (audioFileActive_ && i == currentWriter_) {
            writer->appendSamples(buffer, l, u - l);
        } else if (writer->tailCount() > 0) {
            // Takes no more than the tail still needs: with 300 frames left and a segment of 256,
            // 44 remain, and the next segment gives those and finishes the file.
            const std::int32_t count = std::min(writer->tailCount(), u - l);
            writer->appendSamples(buffer, l, count);
            writer->setTailCount(writer->tailCount() - count);
            if (writer->tailCount() == 0)
                writer->finish();
        } else {
            // Neither recording nor short of samples, yet not idle: the writer is called again in
            // each segment until it comes to rest.
            writer->retryPending();
        }
    }
}

} // namespace kvl::mirror
