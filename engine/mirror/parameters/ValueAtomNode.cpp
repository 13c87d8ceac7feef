/*
 * Common ground for atoms that hold a value: it handles the value messages, keeps the modulation
 * mappings, switches processing on and off, writes to shared memory and hands automation points to
 * a recorder. Recording has two targets because messages are planned before they are applied:
 * planMessage follows the planned one, prepareRoom uses it to add room to the batch, and
 * recordPoint later uses the applied one. Derived nodes supply the running process function, which
 * getProcessFunction withholds while idle_ is set.
 */
#include "engine/mirror/parameters/ValueAtomNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/PreparedSwap.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"

#include <cstring>
#include <utility>

namespace kvl::mirror {

ValueAtomNode::ValueAtomNode(ValueAtomSetup& setup)
    : AbstractAtomNode(setup.object, *setup.atom), format_(setup.format),
      helper_(std::move(setup.sharedMemory)), queue_(setup.queue), actionTarget_(setup.actionTarget),
      recordingTarget_(setup.recordingTarget), plannedRecordingTarget_(setup.recordingTarget),
      automationDelay_(setup.automationDelay)
{
    atomFlags_ |= dispatchFlag;
    setFlag(trackAutomationFlag, setup.hasTrackAutomation);
    setFlag(playingClipFlag, setup.playingClipAutomation);
    // The forward brings changes of the observed state back to this node as sharedMemoryUpdate
    // messages, which wake it when it is observed.
    if (helper_) {
        helper_->attach(this);
        helper_->setShouldBeUpdatedForward(core::line::value_atom::message::sharedMemoryUpdate);
    }
}

ValueAtomNode::~ValueAtomNode() = default;

void ValueAtomNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::value_atom::dispatchMessage(*this, messageId, arguments))
        AbstractAtomNode::applyAttribute(messageId, arguments);
}

void ValueAtomNode::onAutomationPlaybackTimeAlignmentDelay(std::int32_t value)
{
    automationDelay_ = value;
    if (AutomationLaneSequencerChainBase* chain = automationChain())
        chain->setDelay(automationDelay_);
}

void ValueAtomNode::onRestoreAutomationControl()
{
    if (isManualOverride()) {
        setFlag(manualOverrideFlag, false);
        postAction([](auto& queue, auto* target) {
            core::line::value_atom::postManualOverride(queue, target, false);
        });
    }
    // Recorded even when no override was on, so the recorder hears of the restore either way.
    recordPoint(0, 0, 4);
}

void ValueAtomNode::onSharedMemoryUpdate()
{
    if (helper_ && helper_->shouldBeUpdated())
        resumeIfIdle();
}

void ValueAtomNode::onRecordingTarget(EngineObjectNode* track)
{
    // The cast gives null for a null track and for one that hosts no recorder; both end recording,
    // because recordPoint checks the target.
    auto* host = dynamic_cast<AutomationRecorderHost*>(track);
    recordingTarget_ = host ? host->automationRecorder() : nullptr;
}

// A recordingTarget message changes the plan at once, so a value message planned right after it is
// already judged by the new target, although recordingTarget_ itself changes only when the message
// is applied.
bool ValueAtomNode::planMessage(std::int32_t messageId, const engine::Arguments* arguments)
{
    namespace message = core::line::value_atom::message;
    switch (messageId) {
    case message::recordingTarget:
        if (core::line::holds<EngineObjectNode*>(arguments, 0)) {
            // Planning only reads the record.
            auto* track =
                core::line::valueAt<EngineObjectNode*>(*const_cast<engine::Arguments*>(arguments), 0);
            auto* host = dynamic_cast<AutomationRecorderHost*>(track);
            plannedRecordingTarget_ = host ? host->automationRecorder() : nullptr;
        }
        return false;
    case message::value:
    case message::restoreAutomationControl:
    case message::finishedAdjusting:
        return plannedRecordingTarget_ != nullptr;
    default:
        return false;
    }
}

void ValueAtomNode::prepareRoom(EngineCommandBatch& batch)
{
    if (plannedRecordingTarget_)
        if (auto rooms = plannedRecordingTarget_->prepareTouchRooms())
            batch.swapBefore(std::move(rooms));
}

void ValueAtomNode::onMappingList(engine::OwnedObject* object)
{
    // A list too small for the current mappings is refused, so assign never has to allocate. With
    // 3 mappings, a list of capacity 2 is ignored, while one of capacity 8 takes over the same 3
    // in the same order.
    auto* list = dynamic_cast<ModulationMappingList*>(object);
    if (!list || list->mappings.capacity() < mappings_.size())
        return;
    list->mappings.assign(mappings_.begin(), mappings_.end());
    // The old list goes back in the message, to be freed on the model thread.
    mappings_.swap(list->mappings);
}

void ValueAtomNode::childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    // An index equal to the size appends: with 3 mappings, index 3 is accepted and 4 is dropped.
    auto* mapping = dynamic_cast<ModulationMapping*>(child);
    if (relation != core::line::value_atom::relation::modulationMappings || !mapping || index < 0 ||
        std::size_t(index) > mappings_.size())
        return;
    // Past the room the model sent, the insert is dropped rather than grown here.
    if (mappings_.size() == mappings_.capacity())
        return;
    mappings_.insert(mappings_.begin() + index, mapping);
    recomputeModulationFlags();
}

void ValueAtomNode::childRemoved(std::int32_t relation, EngineObjectNode*, std::int64_t index)
{
    if (relation != core::line::value_atom::relation::modulationMappings || index < 0 ||
        std::size_t(index) >= mappings_.size())
        return;
    mappings_.erase(mappings_.begin() + index);
    recomputeModulationFlags();
}

void ValueAtomNode::relationCleared(std::int32_t relation)
{
    if (relation != core::line::value_atom::relation::modulationMappings)
        return;
    // Clearing keeps the capacity, so later inserts still find the room the model sent.
    mappings_.clear();
    recomputeModulationFlags();
}

// Has to run after each change to mappings_, from which both flags are derived: one polyphonic
// mapping is enough for the polyphonic flag, and an empty list clears both. modulationChanged
// comes last so that it sees the new flags.
void ValueAtomNode::recomputeModulationFlags() noexcept
{
    bool polyphonic = false;
    for (const ModulationMapping* mapping : mappings_)
        polyphonic = polyphonic || mapping->isPolyphonic();
    setFlag(modulationFlag, !mappings_.empty());
    setFlag(polyphonicModulationFlag, polyphonic);
    modulationChanged();
}

engine::ProcessFunction ValueAtomNode::getProcessFunction()
{
    return idle_ ? engine::ProcessFunction{} : runningProcessFunction();
}

void ValueAtomNode::activate()
{
    // An idle node offers an empty process function, so a change still pending has to end the idle
    // state first.
    if (idle_ && hasPendingChange())
        resume();
    AbstractAtomNode::activate();
    setFlag(resetSmoothingFlag, true);
}

void ValueAtomNode::resetState()
{
    AbstractAtomNode::resetState();
    setFlag(resetSmoothingFlag, true);
}

void ValueAtomNode::prepare()
{
    if (helper_ && helper_->shouldBeUpdated())
        resumeIfIdle();
}

void ValueAtomNode::setManualOverride(bool on) noexcept
{
    if (on == isManualOverride())
        return;
    setFlag(manualOverrideFlag, on);
    postAction(
        [on](auto& queue, auto* target) { core::line::value_atom::postManualOverride(queue, target, on); });
}

void ValueAtomNode::setPlayingClipAutomation(bool on) noexcept
{
    if (on == isPlayingClipAutomation())
        return;
    setFlag(playingClipFlag, on);
    postAction([on](auto& queue, auto* target) {
        core::line::value_atom::postPlayingClipAutomation(queue, target, on);
    });
}

void ValueAtomNode::resume()
{
    // Set before the refresh, because getProcessFunction chooses between the running and the empty
    // function by it.
    idle_ = false;
    refreshProcessFunction(this);
}

void ValueAtomNode::goIdle()
{
    idle_ = true;
    refreshProcessFunction(this);
}

bool ValueAtomNode::publishing() const noexcept
{
    return helper_ && helper_->hasOffset() && (idle_ || helper_->shouldBeUpdated());
}

std::byte* ValueAtomNode::record(std::int64_t bytes) const noexcept
{
    if (!helper_ || !helper_->hasOffset())
        return nullptr;
    return static_cast<std::byte*>(meter_->at(helper_->offset(), bytes));
}

void ValueAtomNode::publishInt32(std::int32_t value) const noexcept
{
    if (std::byte* at = record(4))
        std::memcpy(at, &value, sizeof value);
}

void ValueAtomNode::publishDouble(double value, bool relativeActive) const noexcept
{
    // The double takes bytes 0 to 7 and the 16-bit flag bytes 10 and 11, hence 12 in all; bytes 8
    // and 9 are left as they were.
    if (std::byte* at = record(12)) {
        const std::uint16_t relative = relativeActive ? 1 : 0;
        std::memcpy(at, &value, sizeof value);
        std::memcpy(at + 10, &relative, sizeof relative);
    }
}

void ValueAtomNode::recordPoint(double value, double previousValue, std::uint8_t mode) const noexcept
{
    // Without a target the point is dropped, so callers need no check of their own.
    if (recordingTarget_)
        recordingTarget_->recordAutomationPoint(
            {value, previousValue, modelObject(), 0, mode, const_cast<ValueAtomNode*>(this), actionTarget_});
}

} // namespace kvl::mirror
