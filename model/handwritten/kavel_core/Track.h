#pragma once

#include "kavel_core/TrackBase.h"

#include "engine/mirror/messages/kavel_core/TrackLine.h"

#include <cstdint>

namespace engine {
class EngineNode;
}

namespace kvl::mirror {
struct TrackNodeSetup;
} // namespace kvl::mirror

namespace kvl::core {

// The engine's side of a track: its node takes part in its group's run order while it and every
// enclosing group are active. The node hears the channel's "active" and latency, the pitch-bend
// settings, the two delays (each time the application applies one, also an unchanged value), the
// arrangement becoming active, the queued launcher action and a launcher clip about to go; its
// automation lanes (relation 0) and the tracks it must run after (relation 1) follow its lists. The
// node's actions report the launcher's doings to the application. A strong member dropped from
// anywhere in the track is first reported to the track's recorder, so that a recording in progress
// stops naming it. Model thread.
class Track : public TrackBase, private line::track::Actions
{
public:
    using TrackBase::TrackBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // The parameters below the track whose nodes were made before the track's record into the new
    // node's recorder from now on.
    void engineNodeCreated(mirror::EngineObjectNode* node) override;
    bool observesDescendants() const override { return true; }
    // Posted with the clip's current node, also when the clip has none (null).
    void aboutToRemoveLauncherClip(NoteClipEvent* clip) override;
    // Unknown codes and actions whose arguments do not fit are dropped.
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;
    // The clip of the track (in a launcher slot or on its timeline) whose node is `node`; null when
    // none is.
    ClipEvent* launcherClipOfNode(const engine::EngineNode* node) const;

    void applyCompensationLatencyInSamples(std::int32_t value) override;
    void applyDelayAtInputRelativeToSequencer(std::int32_t value) override;
    void applyNoteOutputCompensationDelay(std::int32_t value) override;
    // Posts only when the arrangement becomes (or stays) active.
    void applyIsArrangementActive(bool value) override;
    // After the generated setter, the action by its class: the clip's (or slot's) node made when it
    // has none; no action, and a launch without its clip or a recording without its slot, post
    // clear_queued_action.
    void setQueuedMatrixAction(QueuedMatrixAction* target) override;

    // The held one-to-one targets the application sets: after the generated setter, the track's node
    // swaps the new target's node in (made here when missing) and lets go of the old one. A new
    // mixer's mute is what the sends of the chains inside the track follow from then on.
    void setDeviceChain(DeviceChain* target) override;
    void setMixer(TrackMixerModule* target) override;
    void setInputSummationPoint(TrackAudioDestination* target) override;
    void setNoteDestination(TrackNoteDestination* target) override;
    void setPreviewNotePlayer(PreviewNotePlayer* target) override;
    void setNoteObserver(NoteObserverAtom* target) override;
    void setSourceVuMeter(VuMeterAtom* target) override;

    void insertAutomationLane(PermanentAutomationLane* item, std::int32_t index) override;
    void removeAutomationLane(PermanentAutomationLane* item, std::int32_t index,
                              bool deleted = true) override;
    void clearAutomationLanes() override;
    void insertPrerequisiteTrack(Track* item, std::int32_t index) override;
    void removePrerequisiteTrack(Track* item, std::int32_t index, bool deleted = true) override;
    void clearPrerequisiteTracks() override;

    void fireOneToOneChanged(olvest::core::Relationship* relationship, olvest::core::ModelObject* newTarget,
                             bool deleteOld) override;
    void fireItemRemoved(olvest::core::Relationship* relationship, olvest::core::ModelObject* item,
                         std::int32_t index, bool deleteItem) override;
    void fireAllItemsRemoved(olvest::core::Relationship* relationship) override;

private:
    // The node's actions (line::track).
    void onLaunchedOrStopped(engine::EngineNode* clip) override;
    void onSlotRecordStarted() override;
    void onReturnedToArrangement(bool on) override;
    void onMonitorChanged(bool on) override;

    void tellRecorderDeleted(olvest::core::ModelObject* object);
    // The nodes of the track's five output sources, which the track's node holds and points.
    void takeOutputSources(mirror::TrackNodeSetup& setup);
};

} // namespace kvl::core
