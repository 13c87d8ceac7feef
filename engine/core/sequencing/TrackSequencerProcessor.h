#pragma once

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/sequencing/LaunchAction.h"
#include "engine/core/sequencing/SequencedEvent.h"
#include "engine/core/sequencing/SequencerProcessor.h"

#include <cstdint>
#include <variant>

namespace engine {

class LauncherSlot;
class TrackSequencerHost;

// Decides per slice what a track plays: its arrangement (mode 0), a launcher clip (1), nothing (2)
// or a recording into a launcher slot (3). Launch requests wait as the pending launch action for
// their grid point; a launched clip arms its follow action; a launched clip whose loop settings
// change is relaunched; the arrangement follows the transport and recording. Every start and stop
// is a clip event on outport 0 (port kind 15): 0 launch clip, 1 stop clip, 3 start and 4 stop the
// arrangement, 5 the arrangement was launched, 6 the position changed while stopped, 7 and 8 slot
// recording start and stop. What it launched goes to the track node as notices.
//
// Grid points are the context's tick records. The queue operations and the synchronisation run on
// the audio thread while the command batch is drained, before the slice; process once per slice.
// Nothing here allocates.
//
// The clips it names (launched, previous, queued) and the slot it records into or is queued to are
// Held: their removal reaches it as the batch removing them applies (clipRemoved, slotRemoved),
// wherever they lie then and whether its track runs in that slice or not (it may be out of the
// document, or the clip moved to another track's slot since it launched it).
class TrackSequencerProcessor final : public SequencerProcessor,
                                      public RemovalListener<SequencedClip>,
                                      public RemovalListener<LauncherSlot>
{
public:
    using LaunchAction = engine::LaunchAction;

    static constexpr std::int32_t outportCapacity = 32;

    enum Mode : std::int32_t { arrangementMode = 0, clipMode = 1, stoppedMode = 2, recordingMode = 3 };

    // The follow action to run when the transport reaches `at`.
    struct FollowAction
    {
        bool armed = false;
        TickRecord at{};
        std::int32_t action = 0;
    };

    // A clip's loop settings at its launch, compared at every grid point.
    struct ClipSettings
    {
        bool loopEnabled = false;
        double loopStart = 0;
        double loopEnd = 0; // rounded loop start plus length
        double playStart = 0;
        double playEnd = 0;
    };

    explicit TrackSequencerProcessor(const ProcessorCreationRecord& record = {},
                                     const ProcessorCreationParameters& parameters = {});
    TrackSequencerProcessor(const TrackSequencerProcessor&) = delete;
    TrackSequencerProcessor& operator=(const TrackSequencerProcessor&) = delete;

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t) override { return nullptr; }
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 1; }
    ProcessFunction getProcessFunction() override;

    void process(const BlockContext& context);

    // The owning track node (notices, slot lookups, document settings); null answers none.
    void setHost(TrackSequencerHost* host) noexcept { host_ = host; }
    // At synchronisation: the mode, the active launcher clip and the track's arm state; the track
    // keeps its arrangement while recording, and the next playing slice resynchronises.
    void synchronise(Mode mode, SequencedClip* clip, bool trackArmed) noexcept;
    void setTrackArmed(bool armed) noexcept { trackArmed_ = armed; }
    void setKeepArrangementWhileRecording(bool keep) noexcept { keepArrangementWhileRecording_ = keep; }
    // The track was switched on or off.
    void requestResync() noexcept { resyncRequested_ = true; }

    // Launch requests. A launch of none is the quantised stop of the track.
    void queueLaunchClip(SequencedClip* clip) noexcept;
    void queueLaunchClipFromBeatTime(SequencedClip* clip, double beatTime,
                                     std::int32_t shouldQuantize) noexcept;
    void queueRecordIntoSlot(LauncherSlot* slot) noexcept;
    void queueLaunchArrangement() noexcept;
    void cancelPendingAction() noexcept { setPending(std::monostate{}); }
    // The clip is leaving the document: a playing one stops at the next slice, and nothing names it
    // afterwards.
    void clipRemoved(SequencedClip* clip) noexcept;
    // The slot is leaving the document: a recording into it stops at the next slice (and its
    // post-recording action with it), a pending recording into it is dropped.
    void slotRemoved(LauncherSlot* slot) noexcept;
    // A clip or slot held was removed.
    void heldRemoved(SequencedClip* clip) noexcept override { clipRemoved(clip); }
    void heldRemoved(LauncherSlot* slot) noexcept override { slotRemoved(slot); }
    // Its track was removed: it names no clip or slot from now on, so that it leaves their holders
    // on the audio thread, not as it is deleted on the model thread while they play on elsewhere.
    void letGoOfHeld() noexcept;

    // What the launch actions run.
    void launch(const TickRecord* point, SequencedClip* clip, double offset, bool setLaunchPosition);
    void launchWithReference(const TickRecord* point, SequencedClip* clip, std::int32_t param,
                             double extraOffset);
    void launchArrangement(const TickRecord* point);
    void recordIntoSlot(const TickRecord* point, LauncherSlot* slot);
    // The quantisation that applies: the document's for 0.
    std::int32_t effectiveQuantization(std::int32_t quantization) const noexcept;
    // (loop start − play start) when the clip uses its loop start as reference, else 0.
    static double launchOffsetOf(const SequencedClip& clip);

    Mode mode() const noexcept { return mode_; }
    bool isActive() const noexcept { return active_; }
    SequencedClip* clip() const noexcept { return clip_; }
    SequencedClip* previousClip() const noexcept { return previousClip_; }
    LauncherSlot* recordSlot() const noexcept { return recordSlot_; }
    const FollowAction& followAction() const noexcept { return followAction_; }
    const LaunchAction* pendingAction() const noexcept { return actionIn(pending_); }
    double launchPosition() const noexcept { return launchPosition_; }

private:
    using PendingAction = std::variant<std::monostate, LaunchClipAction, LaunchClipFromBeatTimeAction,
                                       LaunchArrangementAction, RecordIntoSlotAction>;

    static const LaunchAction* actionIn(const PendingAction& pending) noexcept;
    // Replaces the pending action, holding the clip or slot it names.
    void setPending(const PendingAction& action) noexcept;

    void write(std::int32_t time, double position, EngineNode* target, std::int32_t kind, bool arrangement);
    void launchClip(std::int32_t time, SequencedClip* clip, double offset);
    void stopClip(std::int32_t time, SequencedClip* clip);
    void startArrangement(std::int32_t time, double position);
    void stopArrangement(std::int32_t time);
    void stopRecording(std::int32_t time);
    void stopCurrent(std::int32_t time);

    void arm(const TickRecord* point, double delay, std::int32_t action);
    void disarm() noexcept { followAction_.armed = false; }
    bool followActionDue(const TickRecord& point);
    void performFollowAction(const TickRecord& point);
    // The clip a slot lookup answers for follow actions 3 to 9.
    SequencedClip* lookUpSlotClip(std::int32_t action) const;
    void refreshClipSettings(const TickRecord& point);
    static ClipSettings settingsOf(const SequencedClip& clip);
    // The song position at frame 0, minus the launch position when not before it, plus the clip's
    // launch offset: where a clip launched earlier plays now.
    double resumeOffset(const SequencedClip& clip) const;

    EventOutport output_{PortKind::clip, outportCapacity};
    PendingAction pending_;
    FollowAction followAction_;
    TrackSequencerHost* host_ = nullptr;
    Held<SequencedClip> clip_{*this};
    Held<SequencedClip> previousClip_{*this};
    Held<LauncherSlot> recordSlot_{*this};
    Held<SequencedClip> pendingClip_{*this}; // the clip of pending_
    Held<LauncherSlot> pendingSlot_{*this};  // the slot of pending_
    Mode mode_ = stoppedMode;
    bool active_ = false;
    bool resyncRequested_ = true;
    bool stopRequested_ = false;
    bool keepArrangementWhileRecording_ = false;
    bool trackArmed_ = false;
    double launchPosition_ = 0;
    ClipSettings clipSettings_;
    const BlockContext* context_ = nullptr;
};

} // namespace engine
