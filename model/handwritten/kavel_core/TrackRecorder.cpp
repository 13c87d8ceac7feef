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
#include "engine/mirror/recording/RecordingMessages.h"
#include "engine/mirror/recording/TrackRecorderNode.h"
#include "engine/mirror/tracks/RecorderMessages.h"

#include "olvest/client/Client.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace kvl::core {

namespace recorder = messages::recorder;
using Tag = engine::Arguments::Tag;

namespace {

// The argument tags each action carries (messages::recorder), in order; an action whose arguments
// differ is reported and dropped, never read past its arguments or as another type.
struct ActionShape
{
    std::int32_t code;
    std::vector<Tag> tags;
};

constexpr Tag I32 = Tag::int32;
constexpr Tag I64 = Tag::int64;
constexpr Tag F32 = Tag::float32;
constexpr Tag F64 = Tag::float64;
constexpr Tag Node = Tag::nodeRef;
constexpr Tag Ptr = Tag::pointer;

const std::vector<ActionShape>& actionShapes()
{
    static const std::vector<ActionShape> shapes = {
        {recorder::recordingStarts, {F64}},
        {recorder::recordingEnds, {F64}},
        {recorder::instrumentClipStarts, {F64}},
        {recorder::instrumentClipEnds, {F64}},
        {recorder::audioFileStarts, {I32, Node, I32, I32, I32}},
        {recorder::audioFileEnds, {}},
        {recorder::audioClipStarts, {I32, F64, I32, F64, I64}},
        {recorder::warpMarker, {F64, I64}},
        {recorder::audioClipEnds, {I32, F64, F64, I32}},
        {recorder::arrangementExtends, {F64}},
        {recorder::instrumentSlotStarts, {F64, Node}},
        {recorder::instrumentSlotEnds, {F64}},
        {recorder::audioSlotStarts, {I32, F64, Node, I32, F64, I64}},
        {recorder::audioSlotEnds, {I32, F64, F64, I32}},
        {recorder::slotLength, {F64}},
        {recorder::noteOn, {Ptr, F64, I32, I32, F32}},
        {recorder::noteOff, {Ptr, F64, I32, F32}},
        {recorder::heldNoteLength, {Ptr, I32, F64}},
        {recorder::transpose, {Ptr, F64, I32, F32}},
        {recorder::gain, {Ptr, F64, I32, F32}},
        {recorder::pan, {Ptr, F64, I32, F32}},
        {recorder::timbre, {Ptr, F64, I32, F32}},
        {recorder::pressure, {Ptr, F64, I32, F32}},
        {recorder::launcherAutomationPoint, {Node, F64, F64}},
        {recorder::launcherMidi, {F64, I32}},
        {recorder::launcherAutomationEnds, {Node, F64}},
        {recorder::launcherOnArrangementStarts, {F64, Node, F64}},
        {recorder::launcherOnArrangementEnds, {F64}},
        {recorder::overdubStarts, {F64, Node}},
        {recorder::overdubEnds, {F64}},
        {recorder::launcherAutomationStarts, {F64, Node}},
        {recorder::launcherAutomationStops, {F64}},
        {recorder::launcherAutomationExtends, {F64}},
        {recorder::launcherOnArrangementEnd, {F64}},
        {recorder::clearRange, {F64, F64}},
        {recorder::trackAutomationBegins, {F64}},
        {recorder::trackParameterStarts, {Node, F64}},
        {recorder::clipParameterStarts, {Node, F64}},
        {recorder::trackAutomationEnds, {F64}},
        {recorder::trackAutomationExtends, {F64}},
        {recorder::trackAutomationPoint, {Node, F64, F64}},
        {recorder::trackParameterEnds, {Node, F64}},
        {messages::recording::audioFileWritten, {I32, I64}},
    };
    return shapes;
}

void reportAction(std::int32_t code, const char* why)
{
    std::fprintf(stderr, "Track recorder: action %d dropped: %s\n", static_cast<int>(code), why);
}

} // namespace

void TrackRecorder::setRecordedFileNameProvider(EngineRecordedFileNameProvider* target)
{
    TrackRecorderBase::setRecordedFileNameProvider(target);
    if (engineNodeIfCreated())
        postAttributeChange(recorder::fileNameProvider,
                            engine::Arguments::withNodeRef(target ? target->getEngineNode() : nullptr));
}

void TrackRecorder::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    const auto& shapes = actionShapes();
    const auto shape =
        std::find_if(shapes.begin(), shapes.end(), [code](const ActionShape& s) { return s.code == code; });
    if (shape == shapes.end())
        return; // the unused codes (18, 19, 37) and any other
    const std::int32_t count = arguments ? arguments->count() : 0;
    if (count != static_cast<std::int32_t>(shape->tags.size())) {
        reportAction(code, "wrong argument count");
        return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (arguments->tag(i) != shape->tags[static_cast<std::size_t>(i)]) {
            reportAction(code, "wrong argument type");
            return;
        }
    }
    if (arguments) {
        dispatch(code, *arguments);
    } else {
        engine::Arguments none;
        dispatch(code, none);
    }
}

EngineObjectNode* TrackRecorder::createEngineNode()
{
    TrackRecorderNodeSetup setup;
    if (EngineContext* context = engineContext()) {
        setup.queue = context->queue();
        setup.writerThread = context->sampleWriter();
    }
    setup.recorder = this;
    if (EngineRecordedFileNameProvider* provider = getRecordedFileNameProvider())
        setup.provider = dynamic_cast<RecordedFileNameProviderNode*>(provider->getEngineNode());
    const auto mode = [](std::int32_t m) {
        return const_cast<void*>(static_cast<const void*>(&RecordingMode::values[m]));
    };
    setup.arrangementMode = mode(TrackRecorderBuffer::arrangement);
    setup.launcherMode = mode(TrackRecorderBuffer::launcher);
    return new TrackRecorderNode(this, setup);
}

TrackRecorder::~TrackRecorder()
{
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
    if (buffer_->getClient())
        buffer_->detach();
    buffer_ = nullptr;
}

void TrackRecorder::flushBuffer()
{
    getOrCreateBuffer().flush();
}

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
    if (--openRecordings_ == 0) {
        stopUndoableRecording();
        dropBuffer();
        beingDeleted_.clear();
    }
}

ValueAtom* TrackRecorder::liveAtom(const engine::Arguments& arguments, std::int32_t index) const
{
    ValueAtom* atom = objectAt<ValueAtom>(arguments, index);
    return atom && !isBeingDeleted(atom) ? atom : nullptr;
}

void TrackRecorder::dispatch(std::int32_t code, const engine::Arguments& a)
{
    using Buffer = TrackRecorderBuffer;
    const auto noteMode = [&](std::int32_t index) -> std::optional<Buffer::Mode> {
        const std::optional<Buffer::Mode> mode = Buffer::modeOf(a.pointerAt(index));
        if (!mode)
            reportAction(code, "unknown recording mode");
        return mode;
    };
    const auto noHeldNote = [&](bool found) {
        if (!found)
            reportAction(code, "no held note with that note id");
    };
    switch (code) {
    case recorder::recordingStarts:
        open();
        flushBuffer();
        startRecording(a.doubleAt(0));
        break;
    case recorder::recordingEnds:
        flushBuffer();
        stopRecording(a.doubleAt(0));
        close();
        break;
    case recorder::instrumentClipStarts:
        flushBuffer();
        startRecordingInstrumentClip(a.doubleAt(0));
        break;
    case recorder::instrumentClipEnds:
        flushBuffer();
        extendRecordingClip(a.doubleAt(0));
        stopRecordingInstrumentClip();
        break;
    case recorder::audioFileStarts:
        flushBuffer();
        startRecordingAudioFile(a.int32At(0), objectAt<EngineRecordedFileNameProvider>(a, 1), a.int32At(2),
                                a.int32At(3), a.int32At(4));
        break;
    case recorder::audioFileEnds:
        flushBuffer();
        stopRecordingAudioFile();
        break;
    case recorder::audioClipStarts:
        flushBuffer();
        startRecordingAudioClip(a.int32At(0), a.doubleAt(1), a.int32At(2), a.doubleAt(3), a.int64At(4));
        break;
    case recorder::warpMarker:
        getOrCreateBuffer().addWarpMarker(a.doubleAt(0), a.int64At(1));
        break;
    case recorder::audioClipEnds:
        flushBuffer();
        stopRecordingAudioClip(a.int32At(0), a.doubleAt(1), a.doubleAt(2), a.int32At(3));
        break;
    case recorder::arrangementExtends:
        getOrCreateBuffer().setPendingExtension(a.doubleAt(0));
        break;
    case recorder::instrumentSlotStarts:
        open();
        flushBuffer();
        startRecordingInstrumentSlot(a.doubleAt(0), objectAt<MatrixSlot>(a, 1));
        break;
    case recorder::instrumentSlotEnds:
        flushBuffer();
        stopRecordingInstrumentSlot(a.doubleAt(0));
        getOrCreateBuffer().discardLauncherClipAutomation();
        close();
        break;
    case recorder::audioSlotStarts:
        open();
        flushBuffer();
        startRecordingAudioSlot(a.int32At(0), a.doubleAt(1), objectAt<MatrixSlot>(a, 2), a.int32At(3),
                                a.doubleAt(4), a.int64At(5));
        break;
    case recorder::audioSlotEnds:
        flushBuffer();
        stopRecordingAudioSlot(a.int32At(0), a.doubleAt(1), a.doubleAt(2), a.int32At(3));
        getOrCreateBuffer().discardLauncherClipAutomation();
        close();
        break;
    case recorder::slotLength:
        getOrCreateBuffer().setPendingLauncherDuration(a.doubleAt(0));
        break;
    case recorder::noteOn:
        if (const auto mode = noteMode(0))
            getOrCreateBuffer().noteOn(*mode, a.int32At(2), a.doubleAt(1), a.int32At(3), a.floatAt(4));
        break;
    case recorder::noteOff:
        // A note off for a note that is not held is ignored.
        if (const auto mode = noteMode(0))
            getOrCreateBuffer().noteOff(*mode, a.int32At(2), a.doubleAt(1), a.floatAt(3));
        break;
    case recorder::heldNoteLength:
        if (const auto mode = noteMode(0))
            noHeldNote(getOrCreateBuffer().heldNoteLength(*mode, a.int32At(1), a.doubleAt(2)));
        break;
    case recorder::transpose:
    case recorder::gain:
    case recorder::pan:
    case recorder::timbre:
    case recorder::pressure:
        if (const auto mode = noteMode(0))
            noHeldNote(getOrCreateBuffer().noteExpression(*mode,
                                                          Buffer::Expression(code - recorder::transpose),
                                                          a.int32At(2), a.doubleAt(1), a.floatAt(3)));
        break;
    case recorder::launcherAutomationPoint:
        if (ValueAtom* atom = liveAtom(a, 0))
            getOrCreateBuffer().addAutomationPoint(false, atom, a.doubleAt(1), a.doubleAt(2));
        break;
    case recorder::launcherMidi: {
        const auto message = static_cast<std::uint32_t>(a.int32At(1));
        const std::uint32_t data1 = (message >> 8) & 0x7F;
        const std::uint32_t data2 = (message >> 16) & 0x7F;
        auto* types = MidiPassthroughValueType::values;
        switch (message & 0xF0) {
        case 0xE0:
            writeLauncherClipAutomationFromMidi(&types[0], 0, a.doubleAt(0),
                                                ((double(data2 * 128 + data1) - 8192) / 8192 + 1) * 0.5);
            break;
        case 0xD0:
            writeLauncherClipAutomationFromMidi(&types[1], 0, a.doubleAt(0), data1 / 127.0);
            break;
        case 0xB0:
            writeLauncherClipAutomationFromMidi(&types[2], static_cast<std::int32_t>(data1), a.doubleAt(0),
                                                data2 / 127.0);
            break;
        default:
            break;
        }
        break;
    }
    case recorder::launcherAutomationEnds:
        if (ValueAtom* atom = liveAtom(a, 0))
            getOrCreateBuffer().finishAutomation(false, atom, a.doubleAt(1));
        break;
    case recorder::launcherOnArrangementStarts:
        flushBuffer();
        getOrCreateBuffer().startLauncherClipOnArrangement();
        startRecordingLauncherClipOnArrangement(a.doubleAt(0), objectAt<NoteClipEvent>(a, 1), a.doubleAt(2));
        break;
    case recorder::launcherOnArrangementEnds:
        flushBuffer();
        stopRecordingLauncherClipOnArrangement(a.doubleAt(0));
        getOrCreateBuffer().releaseLauncherClipOnArrangement();
        break;
    case recorder::overdubStarts:
        open();
        flushBuffer();
        startLauncherClipOverdubbing(a.doubleAt(0), objectAt<NoteClipEvent>(a, 1));
        break;
    case recorder::overdubEnds:
        getOrCreateBuffer().discardLauncherClipAutomation();
        flushBuffer();
        stopLauncherClipOverdubbing(a.doubleAt(0));
        close();
        break;
    case recorder::launcherAutomationStarts:
        open();
        flushBuffer();
        startLauncherClipAutomationWrite(a.doubleAt(0), objectAt<NoteClipEvent>(a, 1));
        break;
    case recorder::launcherAutomationStops:
        getOrCreateBuffer().discardLauncherClipAutomation();
        flushBuffer();
        stopLauncherClipAutomationWrite(a.doubleAt(0));
        close();
        break;
    case recorder::launcherAutomationExtends:
        getOrCreateBuffer().extendAutomation(false, a.doubleAt(0));
        break;
    case recorder::launcherOnArrangementEnd:
        getOrCreateBuffer().setLauncherClipOnArrangementEnd(a.doubleAt(0));
        break;
    case recorder::clearRange:
        getOrCreateBuffer().addClearRange(a.doubleAt(0), a.doubleAt(1));
        break;
    case recorder::trackAutomationBegins:
        open();
        flushBuffer();
        beginTrackAutomationWrite(a.doubleAt(0));
        break;
    case recorder::trackParameterStarts:
        if (ValueAtom* atom = liveAtom(a, 0)) {
            flushBuffer();
            startRecordingTrackAutomationForParam(atom, a.doubleAt(1));
        }
        break;
    case recorder::clipParameterStarts:
        if (ValueAtom* atom = liveAtom(a, 0)) {
            flushBuffer();
            startRecordingClipAutomationForParam(atom, a.doubleAt(1));
        }
        break;
    case recorder::trackAutomationEnds: {
        TrackRecorderBuffer& buffer = getOrCreateBuffer();
        buffer.finishAllTrackAutomation(a.doubleAt(0));
        buffer.flush();
        endTrackAutomationWrite(a.doubleAt(0));
        buffer.dropTrackAutomation();
        close();
        break;
    }
    case recorder::trackAutomationExtends:
        getOrCreateBuffer().extendAutomation(true, a.doubleAt(0));
        break;
    case recorder::trackAutomationPoint:
        if (ValueAtom* atom = liveAtom(a, 0))
            getOrCreateBuffer().addAutomationPoint(true, atom, a.doubleAt(1), a.doubleAt(2));
        break;
    case recorder::trackParameterEnds:
        if (ValueAtom* atom = objectAt<ValueAtom>(a, 0))
            getOrCreateBuffer().finishAutomation(true, atom, a.doubleAt(1));
        break;
    case messages::recording::audioFileWritten:
        finishedWritingAudioFile(a.int32At(0), a.int64At(1));
        break;
    default:
        break;
    }
}

void TrackRecorder::onObjectDeleted(olvest::core::ModelObject* object)
{
    // Outside a recording no action can name the object any more: nothing to remember.
    if (openRecordings_ == 0 || !object || !dynamic_cast<EngineObject*>(object) ||
        dynamic_cast<TemporalEvent*>(object))
        return;
    if (std::find(beingDeleted_.begin(), beingDeleted_.end(), object) == beingDeleted_.end())
        beingDeleted_.push_back(object);
    if (buffer_)
        buffer_->dropAutomationOf(object);
}

bool TrackRecorder::isBeingDeleted(const olvest::core::ModelObject* object) const
{
    for (; object; object = object->getParent()) {
        if (std::find(beingDeleted_.begin(), beingDeleted_.end(), object) != beingDeleted_.end())
            return true;
    }
    return false;
}

} // namespace kvl::core
