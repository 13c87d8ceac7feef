/*
 * Turns the actions a track's recording node reports into operations on the model.
 * handleEngineAction dispatches each one to a handler below. A handler that starts a recording
 * opens it, flushes the buffer and then sends its operation; one that ends it flushes, sends and
 * closes; running values and notes only go into the buffer. Flushing first keeps what was
 * collected earlier ahead of the new operation. Opens and closes must pair up, since their shared
 * count decides when the undoable recording begins and ends, and when the buffer and the list of
 * objects being deleted are let go.
 */
#include "kavel_core/TrackRecorder.h"

#include "kavel_core/EngineRecordedFileNameProvider.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/MatrixSlot.h"
#include "kavel_core/MidiPassthroughValueType.h"
#include "kavel_core/NoteClipEvent.h"
#include "kavel_core/RecordingMode.h"
#include "kavel_core/TemporalEvent.h"
#include "kavel_core/TrackRecorderBuffer.h"
#include "kavel_core/ValueAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/recording/RecordedFileNameProviderNode.h"
#include "engine/mirror/recording/TrackRecorderNode.h"

#include "olvest/client/Client.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace kvl::core {

namespace action = line::track_recorder::action;

namespace {

void reportAction(std::int32_t code, const char* why)
{
    std::fprintf(stderr, "Track recorder: action %d dropped: %s\n", static_cast<int>(code), why);
}

// The model object of an engine node as T: null unless it is the node of a T.
template <class T> T* objectOf(engine::EngineNode* node)
{
    // A null node, or one that is no object node, gives null at the first cast; the node of
    // another kind of object gives null at the second. Callers pass that null on or test for it.
    auto* objectNode = dynamic_cast<mirror::EngineObjectNode*>(node);
    return objectNode ? dynamic_cast<T*>(objectNode->modelObject()) : nullptr;
}

// The recording mode of a note action, reported when unknown.
std::optional<TrackRecorderBuffer::Mode> noteMode(std::int32_t code, const void* mode)
{
    const std::optional<TrackRecorderBuffer::Mode> known = TrackRecorderBuffer::modeOf(mode);
    if (!known)
        reportAction(code, "unknown recording mode");
    return known;
}

void noHeldNote(std::int32_t code, bool found)
{
    if (!found)
        reportAction(code, "no held note with that note id");
}

} // namespace

void TrackRecorder::setRecordedFileNameProvider(EngineRecordedFileNameProvider* target)
{
    TrackRecorderBase::setRecordedFileNameProvider(target);
    line::track_recorder::postFileNameProvider(*this, target ? target->getEngineNode() : nullptr);
}

void TrackRecorder::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    line::track_recorder::dispatchAction(*this, code,
                                         arguments); // the unused codes (18, 19, 37) and any other: nothing
}

mirror::EngineObjectNode* TrackRecorder::createEngineNode()
{
    mirror::TrackRecorderNodeSetup setup;
    // Without an engine context the queue and the writer thread keep the setup's defaults.
    if (mirror::EngineContext* context = engineContext()) {
        setup.queue = context->queue();
        setup.writerThread = context->sampleWriter();
    }
    setup.recorder = this;
    if (EngineRecordedFileNameProvider* provider = getRecordedFileNameProvider())
        setup.provider = dynamic_cast<mirror::RecordedFileNameProviderNode*>(provider->getEngineNode());
    // The node gets the addresses of the two mode values as opaque pointers. noteMode recognises a
    // mode by address alone, so copies of the values would not do.
    const auto mode = [](std::int32_t m) {
        return const_cast<void*>(static_cast<const void*>(&RecordingMode::values[m]));
    };
    setup.arrangementMode = mode(TrackRecorderBuffer::arrangement);
    setup.launcherMode = mode(TrackRecorderBuffer::launcher);
    return new mirror::TrackRecorderNode(this, setup);
}

TrackRecorder::~TrackRecorder()
{
    // The buffer sends through this recorder, so it must be off the client before the recorder
    // goes.
    dropBuffer();
}

TrackRecorderBuffer& TrackRecorder::getOrCreateBuffer()
{
    if (!buffer_) {
        // Without a client (a recorder outside a served document) the buffer still keeps the order
        // of what is sent; only a client asks it to flush on its own.
        olvest::client::Client* client = olvest::client::Client::forObject(this);
        buffer_ = base::core::SmartPtr<TrackRecorderBuffer>(new TrackRecorderBuffer(client, *this));
        if (client)
            client->registerCustomBuffer(buffer_.get());
    }
    return *buffer_;
}

void TrackRecorder::dropBuffer()
{
    if (!buffer_)
        return;
    // Only a buffer made with a client was registered, so only such a one is detached, and that
    // before the pointer is released.
    if (buffer_->getClient())
        buffer_->detach();
    buffer_ = nullptr;
}

void TrackRecorder::flushBuffer()
{
    getOrCreateBuffer().flush();
}

// Counts overlapping recordings. If a slot starts while the arrangement records, the count goes
// from 1 to 2 and no second undoable recording is started.
void TrackRecorder::open()
{
    getOrCreateBuffer();
    if (++openRecordings_ == 1)
        startUndoableRecording();
}

void TrackRecorder::close()
{
    if (openRecordings_ == 0)
        return; // a stop without its start: nothing was opened
    // With two recordings open, the first stop takes the count from 2 to 1 and leaves everything
    // in place; the second reaches 0 and ends the undoable recording. Whatever the buffer still
    // holds then is lost, so handlers flush before they close.
    if (--openRecordings_ == 0) {
        stopUndoableRecording();
        dropBuffer();
        beingDeleted_.clear();
    }
}

ValueAtom* TrackRecorder::liveAtom(mirror::EngineObjectNode* node) const
{
    // Null covers three cases: no node, a node of something other than a value atom, and an atom
    // at or below an object being deleted.
    ValueAtom* atom = objectOf<ValueAtom>(node);
    return atom && !isBeingDeleted(atom) ? atom : nullptr;
}

void TrackRecorder::onRecordingStarts(double position)
{
    open();
    flushBuffer();
    startRecording(position);
}

void TrackRecorder::onRecordingEnds(double position)
{
    flushBuffer();
    // The stop must still fall inside the undoable recording, and close() may end that, so close()
    // comes last.
    stopRecording(position);
    close();
}

void TrackRecorder::onInstrumentClipStarts(double position)
{
    flushBuffer();
    startRecordingInstrumentClip(position);
}

void TrackRecorder::onInstrumentClipEnds(double position)
{
    flushBuffer();
    // Sets the clip's final end while it is still being recorded. An extension that was waiting
    // has just gone out with the flush, so this later position is the one that stands.
    extendRecordingClip(position);
    stopRecordingInstrumentClip();
}

void TrackRecorder::onAudioFileStarts(std::int32_t fileId, mirror::EngineObjectNode* provider,
                                      std::int32_t number, std::int32_t rate, std::int32_t channels)
{
    flushBuffer();
    startRecordingAudioFile(fileId, objectOf<EngineRecordedFileNameProvider>(provider), number, rate,
                            channels);
}

void TrackRecorder::onAudioFileEnds()
{
    flushBuffer();
    stopRecordingAudioFile();
}

void TrackRecorder::onAudioClipStarts(std::int32_t noteId, double position, std::int32_t fileId, double beats,
                                      std::int64_t sample)
{
    flushBuffer();
    startRecordingAudioClip(noteId, position, fileId, beats, sample);
}

void TrackRecorder::onWarpMarker(double beats, std::int64_t sampleTime)
{
    // No flush here: markers collect until the next one, which sends them before notes and
    // automation.
    getOrCreateBuffer().addWarpMarker(beats, sampleTime);
}

void TrackRecorder::onAudioClipEnds(std::int32_t noteId, double position, double beats, std::int32_t length)
{
    flushBuffer();
    stopRecordingAudioClip(noteId, position, beats, length);
}

void TrackRecorder::onArrangementExtends(double end)
{
    // Held back until the next flush, which sends it after the notes and automation.
    getOrCreateBuffer().setPendingExtension(end);
}

void TrackRecorder::onInstrumentSlotStarts(double position, engine::EngineNode* slot)
{
    open();
    flushBuffer();
    startRecordingInstrumentSlot(position, objectOf<MatrixSlot>(slot));
}

void TrackRecorder::onInstrumentSlotEnds(double slotPosition)
{
    flushBuffer();
    stopRecordingInstrumentSlot(slotPosition);
    // Automation records outlive a flush, so they are discarded here, after their points have gone
    // out with the one above.
    getOrCreateBuffer().discardLauncherClipAutomation();
    close();
}

void TrackRecorder::onAudioSlotStarts(std::int32_t noteId, double position, engine::EngineNode* slot,
                                      std::int32_t fileId, double beats, std::int64_t sample)
{
    open();
    flushBuffer();
    startRecordingAudioSlot(noteId, position, objectOf<MatrixSlot>(slot), fileId, beats, sample);
}

void TrackRecorder::onAudioSlotEnds(std::int32_t noteId, double slotPosition, double beats,
                                    std::int32_t length)
{
    flushBuffer();
    stopRecordingAudioSlot(noteId, slotPosition, beats, length);
    getOrCreateBuffer().discardLauncherClipAutomation();
    close();
}

void TrackRecorder::onSlotLength(double slotPosition)
{
    getOrCreateBuffer().setPendingLauncherDuration(slotPosition);
}

void TrackRecorder::onNoteOn(void* mode, double position, std::int32_t noteId, std::int32_t key,
                             float velocity)
{
    if (const auto known = noteMode(action::noteOn, mode))
        getOrCreateBuffer().noteOn(*known, noteId, position, key, velocity);
}

// The value named key is matched against the note id given at note on, as in the length and
// expression handlers below.
void TrackRecorder::onNoteOff(void* mode, double length, std::int32_t key, float releaseVelocity)
{
    // A note off for a note that is not held is ignored.
    if (const auto known = noteMode(action::noteOff, mode))
        getOrCreateBuffer().noteOff(*known, key, length, releaseVelocity);
}

void TrackRecorder::onHeldNoteLength(void* mode, std::int32_t key, double length)
{
    if (const auto known = noteMode(action::heldNoteLength, mode))
        noHeldNote(action::heldNoteLength, getOrCreateBuffer().heldNoteLength(*known, key, length));
}

// Shared by the five expression handlers, which differ only in the action code used for reports
// and in the expression they name. The buffer keeps the point with the held note until the next
// flush.
void TrackRecorder::noteExpression(std::int32_t code, TrackRecorderBuffer::Expression expression, void* mode,
                                   double beats, std::int32_t key, float value)
{
    if (const auto known = noteMode(code, mode))
        noHeldNote(code, getOrCreateBuffer().noteExpression(*known, expression, key, beats, value));
}

void TrackRecorder::onTranspose(void* mode, double beats, std::int32_t key, float value)
{
    noteExpression(action::transpose, TrackRecorderBuffer::transpose, mode, beats, key, value);
}

void TrackRecorder::onGain(void* mode, double beats, std::int32_t key, float value)
{
    noteExpression(action::gain, TrackRecorderBuffer::gain, mode, beats, key, value);
}

void TrackRecorder::onPan(void* mode, double beats, std::int32_t key, float value)
{
    noteExpression(action::pan, TrackRecorderBuffer::pan, mode, beats, key, value);
}

void TrackRecorder::onTimbre(void* mode, double beats, std::int32_t key, float value)
{
    noteExpression(action::timbre, TrackRecorderBuffer::timbre, mode, beats, key, value);
}

void TrackRecorder::onPressure(void* mode, double beats, std::int32_t key, float value)
{
    noteExpression(action::pressure, TrackRecorderBuffer::pressure, mode, beats, key, value);
}

void TrackRecorder::onLauncherAutomationPoint(mirror::EngineObjectNode* atom, double clipPosition,
                                              double value)
{
    // False picks the launcher clip's automation; the track handlers below pass true.
    if (ValueAtom* live = liveAtom(atom))
        getOrCreateBuffer().addAutomationPoint(false, live, clipPosition, value);
}

void TrackRecorder::onLauncherMidi(double clipPosition, std::int32_t midi)
{
    // The status sits in the lowest byte, then the first and second data bytes, each cut to 7
    // bits. For example 0x4007B0 is status 0xB0 with data 7 and 64, a control change of controller
    // 7 to 64/127, about 0.504. The mask 0xF0 in the switch ignores the channel.
    const auto message = static_cast<std::uint32_t>(midi);
    const std::uint32_t data1 = (message >> 8) & 0x7F;
    const std::uint32_t data2 = (message >> 16) & 0x7F;
    auto* types = MidiPassthroughValueType::values;
    switch (message & 0xF0) {
    case 0xE0:
        // Pitch bend joins the two data bytes into 14 bits and maps them onto 0 to just under 1: 0
        // gives 0, the centre 8192 gives 0.5 and 16383 gives about 0.99994.
        writeLauncherClipAutomationFromMidi(&types[0], 0, clipPosition,
                                            ((double(data2 * 128 + data1) - 8192) / 8192 + 1) * 0.5);
        break;
    case 0xD0:
        // Channel pressure has a single data byte, and no controller number, so 0 is passed.
        writeLauncherClipAutomationFromMidi(&types[1], 0, clipPosition, data1 / 127.0);
        break;
    case 0xB0:
        writeLauncherClipAutomationFromMidi(&types[2], static_cast<std::int32_t>(data1), clipPosition,
                                            data2 / 127.0);
        break;
    default:
        break;
    }
}

void TrackRecorder::onLauncherAutomationEnds(mirror::EngineObjectNode* atom, double clipPosition)
{
    if (ValueAtom* live = liveAtom(atom))
        getOrCreateBuffer().finishAutomation(false, live, clipPosition);
}

void TrackRecorder::onLauncherOnArrangementStarts(double position, engine::EngineNode* clip, double offset)
{
    flushBuffer();
    getOrCreateBuffer().startLauncherClipOnArrangement();
    startRecordingLauncherClipOnArrangement(position, objectOf<NoteClipEvent>(clip), offset);
}

void TrackRecorder::onLauncherOnArrangementEnds(double position)
{
    // Must run while the launcher clip is still tracked, so that its last end time is sent before
    // the stop; only then is the tracking released. This pair of handlers does not change the
    // count of open recordings.
    flushBuffer();
    stopRecordingLauncherClipOnArrangement(position);
    getOrCreateBuffer().releaseLauncherClipOnArrangement();
}

void TrackRecorder::onOverdubStarts(double clipPosition, engine::EngineNode* clip)
{
    open();
    flushBuffer();
    startLauncherClipOverdubbing(clipPosition, objectOf<NoteClipEvent>(clip));
}

void TrackRecorder::onOverdubEnds(double clipPosition)
{
    // Discarding comes before the flush, unlike at the end of a slot, so launcher automation still
    // waiting in the buffer is not sent.
    getOrCreateBuffer().discardLauncherClipAutomation();
    flushBuffer();
    stopLauncherClipOverdubbing(clipPosition);
    close();
}

void TrackRecorder::onLauncherAutomationStarts(double clipPosition, engine::EngineNode* clip)
{
    open();
    flushBuffer();
    startLauncherClipAutomationWrite(clipPosition, objectOf<NoteClipEvent>(clip));
}

void TrackRecorder::onLauncherAutomationStops(double clipPosition)
{
    // As at the end of an overdub, automation still waiting is discarded and not flushed.
    getOrCreateBuffer().discardLauncherClipAutomation();
    flushBuffer();
    stopLauncherClipAutomationWrite(clipPosition);
    close();
}

void TrackRecorder::onLauncherAutomationExtends(double clipPosition)
{
    getOrCreateBuffer().extendAutomation(false, clipPosition);
}

void TrackRecorder::onLauncherOnArrangementEnd(double position)
{
    getOrCreateBuffer().setLauncherClipOnArrangementEnd(position);
}

void TrackRecorder::onClearRange(double start, double end)
{
    getOrCreateBuffer().addClearRange(start, end);
}

void TrackRecorder::onTrackAutomationBegins(double position)
{
    open();
    flushBuffer();
    beginTrackAutomationWrite(position);
}

void TrackRecorder::onTrackParameterStarts(mirror::EngineObjectNode* atom, double previous)
{
    // For an atom that is being deleted nothing happens, not even the flush.
    if (ValueAtom* live = liveAtom(atom)) {
        flushBuffer();
        startRecordingTrackAutomationForParam(live, previous);
    }
}

void TrackRecorder::onClipParameterStarts(mirror::EngineObjectNode* atom, double previous)
{
    if (ValueAtom* live = liveAtom(atom)) {
        flushBuffer();
        startRecordingClipAutomationForParam(live, previous);
    }
}

void TrackRecorder::onTrackAutomationEnds(double position)
{
    // The order matters: the records are extended to the end and marked finished, the flush sends
    // their points and finishes, then the write ends, and only afterwards are the records dropped.
    // close() comes last because it may drop the buffer this reference names.
    TrackRecorderBuffer& buffer = getOrCreateBuffer();
    buffer.finishAllTrackAutomation(position);
    buffer.flush();
    endTrackAutomationWrite(position);
    buffer.dropTrackAutomation();
    close();
}

void TrackRecorder::onTrackAutomationExtends(double position)
{
    getOrCreateBuffer().extendAutomation(true, position);
}

void TrackRecorder::onTrackAutomationPoint(mirror::EngineObjectNode* atom, double position, double value)
{
    if (ValueAtom* live = liveAtom(atom))
        getOrCreateBuffer().addAutomationPoint(true, live, position, value);
}

void TrackRecorder::onTrackParameterEnds(mirror::EngineObjectNode* atom, double position)
{
    // Ends the parameter's automation even while it is being deleted.
    if (ValueAtom* parameter = objectOf<ValueAtom>(atom))
        getOrCreateBuffer().finishAutomation(true, parameter, position);
}

void TrackRecorder::onAudioFileWritten(std::int32_t fileId, std::int64_t frames)
{
    // Touches neither the buffer nor the count, so it works the same when the last recording has
    // already closed.
    finishedWritingAudioFile(fileId, frames);
}

void TrackRecorder::onObjectDeleted(olvest::core::ModelObject* object)
{
    // Outside a recording no action can name the object any more: nothing to remember.
    if (openRecordings_ == 0 || !object || !dynamic_cast<EngineObject*>(object) ||
        dynamic_cast<TemporalEvent*>(object))
        return;
    // An object reported twice is listed once.
    if (std::find(beingDeleted_.begin(), beingDeleted_.end(), object) == beingDeleted_.end())
        beingDeleted_.push_back(object);
    // Points already collected for parameters at or below the object go too; otherwise the next
    // flush would still send them.
    if (buffer_)
        buffer_->dropAutomationOf(object);
}

bool TrackRecorder::isBeingDeleted(const olvest::core::ModelObject* object) const
{
    // Walks up from the object, so a parameter counts as being deleted when only something above
    // it was reported. The object passed in must still be alive, since its parents are read; null
    // gives false.
    for (; object; object = object->getParent()) {
        if (std::find(beingDeleted_.begin(), beingDeleted_.end(), object) != beingDeleted_.end())
            return true;
    }
    return false;
}

} // namespace kvl::core
