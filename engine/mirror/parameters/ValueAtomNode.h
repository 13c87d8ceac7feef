#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/runtime/EngineServices.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"
#include "engine/mirror/parameters/AutomationLaneSequencerChain.h"
#include "engine/mirror/parameters/AutomationRecorder.h"
#include "engine/mirror/parameters/ModulationMapping.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl::mirror {

class EngineCommandQueue;
class ModelActionTarget;

// What the model hands every value atom node when it builds one (model thread).
struct ValueAtomSetup
{
    core::EngineObject* object = nullptr; // the value atom
    AtomModel* atom = nullptr;            // the same atom as the atom node frame sees it
    // Where the node's model actions go, and to whom; no actions without both.
    EngineCommandQueue* queue = nullptr;
    ModelActionTarget* actionTarget = nullptr;
    // The node of the atom's shared-memory helper, which the value atom node then owns; none for an
    // atom without one (nothing is published).
    std::unique_ptr<EngineSharedMemoryHelperNode> sharedMemory;
    AutomationRecorder* recordingTarget = nullptr;
    engine::ProcessingFormat format;
    std::int32_t automationDelay = 0;
    bool hasTrackAutomation = false;
    bool playingClipAutomation = false;
};

// Where a new value comes from: 0 the atom's value as the node is built, 1 the application, 2 the
// application while a preset is being assigned.
enum class ValueSource : std::int32_t { initial = 0, application = 1, presetAssignment = 2 };

// The node of a value atom (a parameter): it turns the application's value, the parameter's
// automation and its modulation mappings into the signal the device's atoms read, once per slice.
// Its messages, actions and the relation of its modulation mappings are the value atom's of the line
// table (line::value_atom): the value with the preset-assignment flag, track automation, the automation
// alignment delay (copied into every lane of the chain), the application's adjustments (restoring the
// automation control clears a manual override and records a mode-4 point, the end of an adjustment a
// mode-3 point), the shared-memory helper's forward, the enclosing track's node (whose automation
// recorder becomes the target) and a larger mapping list (ModulationMappingList). An index past the
// mapping list is ignored, an insert past the list's room is dropped (the model sends a larger list
// ahead of it). Actions back to the atom: the automation playback value, manual override, playing
// clip automation.
//
// A node whose output cannot change has no process function (idle) until the next change resumes
// it. Built on the model thread while unreachable; everything else on the audio thread.
class ValueAtomNode : public AbstractAtomNode, public core::line::value_atom::Messages
{
public:
    // The room of the first mapping list the model sends a node built without room (most
    // parameters are never modulated, so a node has none until its first mapping).
    static constexpr std::size_t firstMappingRoom = 4;

    explicit ValueAtomNode(ValueAtomSetup& setup);
    ~ValueAtomNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    // A value from the application, or the end of an adjustment, asks for the recorder's touch
    // lists at the commit (prepareRoom), so that the point it records finds them.
    bool planMessage(std::int32_t messageId, const engine::Arguments* arguments) override;
    void prepareRoom(EngineCommandBatch& batch) override;
    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void relationCleared(std::int32_t relation) override;
    engine::ProcessFunction getProcessFunction() override;
    void activate() override;
    // The processors' reset; the next value is taken at once, as after the node was built.
    void resetState() override;
    // Resumes when the shared-memory helper wants the value published.
    void prepare() override;

    // Keeps the chain and writes the node's delay into every lane. Audio thread (or before the
    // node is reachable).
    virtual void attachAutomationChain(AutomationLaneSequencerChainBase* chain) = 0;
    virtual void detachAutomationChain() = 0;
    // A new chain of this node's kind, for the automation lane that binds the parameter. Model thread.
    virtual std::unique_ptr<AutomationLaneSequencerChainBase> createAutomationChain() = 0;
    virtual AutomationLaneSequencerChainBase* automationChain() const noexcept = 0;
    // The application's value normalised to [0, 1], as the track recorder takes it.
    virtual double normalisedOwnValue() const noexcept = 0;
    // Appends the application's value to the track recorder's touch list (both values the same),
    // with `state` 1 while the absolute automation plays, else 0. Audio thread.
    void recordCurrentValue(std::uint8_t state) const noexcept
    {
        const double value = normalisedOwnValue();
        recordPoint(value, value, state);
    }

    // Room for `count` mappings (none when built); model thread, before the node is reachable.
    void reserveMappings(std::size_t count) { mappings_.reserve(count); }

    // Set by the chain's evaluation; a change posts the manual override (playing clip automation) action.
    void setManualOverride(bool on) noexcept;
    void setPlayingClipAutomation(bool on) noexcept;
    // Cleared by the chain's evaluation.
    void setTouch(bool on) noexcept { setFlag(touchFlag, on); }

    bool isIdle() const noexcept { return idle_; }
    bool isManualOverride() const noexcept { return hasFlag(manualOverrideFlag); }
    bool hasTrackAutomation() const noexcept { return hasFlag(trackAutomationFlag); }
    bool isTouched() const noexcept { return hasFlag(touchFlag); }
    bool hasModulation() const noexcept { return hasFlag(modulationFlag); }
    bool hasPolyphonicModulation() const noexcept { return hasFlag(polyphonicModulationFlag); }
    bool isPlayingClipAutomation() const noexcept { return hasFlag(playingClipFlag); }
    std::int32_t automationDelay() const noexcept { return automationDelay_; }
    AutomationRecorder* recordingTarget() const noexcept { return recordingTarget_; }
    // The enclosing track's recorder, set by the model when the track's node is made after this
    // one; model thread, before either node is reachable from a slice (the recording target message
    // otherwise).
    void setRecordingTarget(AutomationRecorder* recorder) noexcept
    {
        recordingTarget_ = recorder;
        plannedRecordingTarget_ = recorder;
    }
    const std::vector<ModulationMapping*>& modulationMappings() const noexcept { return mappings_; }
    EngineSharedMemoryHelperNode* sharedMemoryHelper() const noexcept { return helper_.get(); }
    // The meter memory written to: the process's own unless a test gives another.
    void setMeterMemory(const engine::MeterMemory* memory) noexcept { meter_ = memory; }
    const engine::MeterMemory* meterMemory() const noexcept { return meter_; }
    void useServices(engine::EngineServices& services) override { meter_ = &services.meterMemory(); }

protected:
    static constexpr std::uint8_t manualOverrideFlag = 1;
    static constexpr std::uint8_t trackAutomationFlag = 2;
    static constexpr std::uint8_t touchFlag = 4;
    static constexpr std::uint8_t modulationFlag = 8;
    static constexpr std::uint8_t polyphonicModulationFlag = 16;
    static constexpr std::uint8_t resetSmoothingFlag = 32;
    static constexpr std::uint8_t playingClipFlag = 64;

    bool hasFlag(std::uint8_t flag) const noexcept { return (valueFlags_ & flag) != 0; }
    void setFlag(std::uint8_t flag, bool on) noexcept
    {
        valueFlags_ = on ? valueFlags_ | flag : valueFlags_ & ~flag;
    }

    // The value messages: each kind overrides the one of the type it holds (line::value_atom), and
    // values of another type are dropped.
    static ValueSource sourceOf(bool assigningPreset) noexcept
    {
        return assigningPreset ? ValueSource::presetAssignment : ValueSource::application;
    }
    void onHasTrackAutomation(bool value) override { setFlag(trackAutomationFlag, value); }
    void onAutomationPlaybackTimeAlignmentDelay(std::int32_t value) override;
    void onRestoreAutomationControl() override;
    void onStartedAdjusting() override {}
    void onFinishedAdjusting() override { recordPoint(0, 0, 3); }
    void onSharedMemoryUpdate() override;
    void onRecordingTarget(EngineObjectNode* track) override;
    void onMappingList(engine::OwnedObject* list) override;
    // The routine of a running node; the base asks only while the node is not idle.
    virtual engine::ProcessFunction runningProcessFunction() = 0;
    // Whether the value changed since the node last told the model (activation resumes then).
    virtual bool hasPendingChange() const noexcept = 0;
    // The mapping list or its flags changed.
    virtual void modulationChanged() { resume(); }

    // Leaves idle: the routine is recomputed and the parent told.
    void resume();
    // Clears the routine (idle) and tells the parent.
    void goIdle();
    void resumeIfIdle()
    {
        if (idle_)
            resume();
    }
    // Whether published values are written now: the helper wants them or the node is idle.
    bool publishing() const noexcept;
    // `bytes` bytes of the record when it fits the mapping; else null (also without an offset).
    std::byte* record(std::int64_t bytes) const noexcept;
    void publishInt32(std::int32_t value) const noexcept;
    void publishDouble(double value, bool relativeActive) const noexcept;
    // Posts a pooled model action through `post` (a typed post of line::value_atom) when the node
    // has a queue and a target; dropped when the pool or the ring is full.
    template <typename Post> void postAction(Post&& post) const noexcept
    {
        if (queue_ && actionTarget_)
            post(*queue_, actionTarget_);
    }
    // Appends a recording point when the node has a recording target.
    void recordPoint(double value, double previousValue, std::uint8_t mode) const noexcept;

    const engine::ProcessingFormat format_;

private:
    void recomputeModulationFlags() noexcept;

    std::unique_ptr<EngineSharedMemoryHelperNode> helper_;
    const engine::MeterMemory* meter_ = &engine::meterMemoryOf(nullptr);
    EngineCommandQueue* queue_;
    ModelActionTarget* actionTarget_;
    AutomationRecorder* recordingTarget_;
    AutomationRecorder* plannedRecordingTarget_; // model thread: as the posted messages leave it
    std::vector<ModulationMapping*> mappings_;
    std::int32_t automationDelay_;
    std::uint8_t valueFlags_ = resetSmoothingFlag;
    bool idle_ = false;
};

// Clamps into [0, 1]; NaN becomes 0.
inline double clampUnit(double value) noexcept
{
    return value >= 0 ? (value <= 1 ? value : 1) : 0;
}

} // namespace kvl::mirror
