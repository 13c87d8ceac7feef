#pragma once

#include "kavel_core/TrackRecorderBase.h"
#include "kavel_core/TrackRecorderBuffer.h"

#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"

#include "base/core/SmartPtr.h"

#include <cstdint>
#include <vector>

namespace kvl::core {

// The recorder of one track: what its node reports while recording reaches the application through
// the generated operation stubs, which queue each report in the client's reduction buffer in call
// order. Starts and stops of recordings go out at once; notes, expressions, automation points, warp
// markers, clear ranges and running lengths collect in a TrackRecorderBuffer, which the client
// flushes before its changes and the recorder before each operation it sends at once. Node
// arguments become their model objects; the first of the open recordings sends
// "start_undoable_recording", the last to close "stop_undoable_recording" and drops the buffer.
// Automation of a parameter that is being deleted is not reported; a length or expression for a
// note that is not held, and an unknown recording mode, are reported on standard error and
// ignored; an action whose values do not fit its kind is dropped. Model thread ("Object Manager").
class TrackRecorder : public TrackRecorderBase, private line::track_recorder::Actions
{
public:
    using TrackRecorderBase::TrackRecorderBase;
    ~TrackRecorder() override;

    // The audio-thread half, fed by the track's node after each slice.
    mirror::EngineObjectNode* createEngineNode() override;

    // The generated setter, then the provider's node (none for no provider) to the recorder's node.
    void setRecordedFileNameProvider(EngineRecordedFileNameProvider* target) override;
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;

    // The track drops `object` (or the subtree under it) during a recording: automation of a
    // parameter at or below it is reported no more while the recordings last. Objects that are not
    // engine objects, and events of timelines, are not tracked.
    void onObjectDeleted(olvest::core::ModelObject* object);
    // Whether `object` or an object above it was reported by onObjectDeleted.
    bool isBeingDeleted(const olvest::core::ModelObject* object) const;
    std::int32_t openRecordings() const noexcept { return openRecordings_; }

    // The buffer, made and registered with the document's client on first need.
    TrackRecorderBuffer& getOrCreateBuffer();
    // Detaches the buffer from its client and lets it go (what it still holds is not sent).
    void dropBuffer();

private:
    void open();
    void close();
    // The value atom of a node, or null when it is being deleted (the action is dropped).
    ValueAtom* liveAtom(mirror::EngineObjectNode* node) const;
    void flushBuffer();

    // What the node reports (line::track_recorder).
    void onRecordingStarts(double position) override;
    void onRecordingEnds(double position) override;
    void onInstrumentClipStarts(double position) override;
    void onInstrumentClipEnds(double position) override;
    void onAudioFileStarts(std::int32_t fileId, mirror::EngineObjectNode* provider, std::int32_t number,
                           std::int32_t rate, std::int32_t channels) override;
    void onAudioFileEnds() override;
    void onAudioClipStarts(std::int32_t noteId, double position, std::int32_t fileId, double beats,
                           std::int64_t sample) override;
    void onWarpMarker(double beats, std::int64_t sampleTime) override;
    void onAudioClipEnds(std::int32_t noteId, double position, double beats, std::int32_t length) override;
    void onArrangementExtends(double end) override;
    void onInstrumentSlotStarts(double position, engine::EngineNode* slot) override;
    void onInstrumentSlotEnds(double slotPosition) override;
    void onAudioSlotStarts(std::int32_t noteId, double position, engine::EngineNode* slot,
                           std::int32_t fileId, double beats, std::int64_t sample) override;
    void onAudioSlotEnds(std::int32_t noteId, double slotPosition, double beats,
                         std::int32_t length) override;
    void onSlotLength(double slotPosition) override;
    void onNoteOn(void* mode, double position, std::int32_t noteId, std::int32_t key,
                  float velocity) override;
    void onNoteOff(void* mode, double length, std::int32_t key, float releaseVelocity) override;
    void onHeldNoteLength(void* mode, std::int32_t key, double length) override;
    void onTranspose(void* mode, double beats, std::int32_t key, float value) override;
    void onGain(void* mode, double beats, std::int32_t key, float value) override;
    void onPan(void* mode, double beats, std::int32_t key, float value) override;
    void onTimbre(void* mode, double beats, std::int32_t key, float value) override;
    void onPressure(void* mode, double beats, std::int32_t key, float value) override;
    void onLauncherAutomationPoint(mirror::EngineObjectNode* atom, double clipPosition,
                                   double value) override;
    void onLauncherMidi(double clipPosition, std::int32_t midi) override;
    void onLauncherAutomationEnds(mirror::EngineObjectNode* atom, double clipPosition) override;
    void onLauncherOnArrangementStarts(double position, engine::EngineNode* clip, double offset) override;
    void onLauncherOnArrangementEnds(double position) override;
    void onOverdubStarts(double clipPosition, engine::EngineNode* clip) override;
    void onOverdubEnds(double clipPosition) override;
    void onLauncherAutomationStarts(double clipPosition, engine::EngineNode* clip) override;
    void onLauncherAutomationStops(double clipPosition) override;
    void onLauncherAutomationExtends(double clipPosition) override;
    void onLauncherOnArrangementEnd(double position) override;
    void onClearRange(double start, double end) override;
    void onTrackAutomationBegins(double position) override;
    void onTrackParameterStarts(mirror::EngineObjectNode* atom, double previous) override;
    void onClipParameterStarts(mirror::EngineObjectNode* atom, double previous) override;
    void onTrackAutomationEnds(double position) override;
    void onTrackAutomationExtends(double position) override;
    void onTrackAutomationPoint(mirror::EngineObjectNode* atom, double position, double value) override;
    void onTrackParameterEnds(mirror::EngineObjectNode* atom, double position) override;
    void onAudioFileWritten(std::int32_t fileId, std::int64_t frames) override;
    // An expression change of a held note; `code` names the action in a report.
    void noteExpression(std::int32_t code, TrackRecorderBuffer::Expression expression, void* mode,
                        double beats, std::int32_t key, float value);

    std::int32_t openRecordings_ = 0;
    // Compared by address only, never followed; cleared when the last recording closes. Known
    // weakness: a new object made at a listed address before then goes unreported too; recordings
    // are short beside the life of a parameter, and no listener tells the recorder of the end of a
    // deletion yet.
    std::vector<const olvest::core::ModelObject*> beingDeleted_;
    base::core::SmartPtr<TrackRecorderBuffer> buffer_;
};

} // namespace kvl::core
