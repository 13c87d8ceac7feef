#include "engine/mirror/parameters/ValueAtomNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/PreparedSwap.h"

#include <cstring>
#include <utility>

namespace kvl::core {

ValueAtomNode::ValueAtomNode(ValueAtomSetup& setup)
    : AbstractAtomNode(setup.object, *setup.atom), format_(setup.format),
      helper_(std::move(setup.sharedMemory)), queue_(setup.queue), actionTarget_(setup.actionTarget),
      recordingTarget_(setup.recordingTarget), plannedRecordingTarget_(setup.recordingTarget),
      automationDelay_(setup.automationDelay)
{
    atomFlags_ |= dispatchFlag;
    setFlag(trackAutomationFlag, setup.hasTrackAutomation);
    setFlag(playingClipFlag, setup.playingClipAutomation);
    if (helper_) {
        helper_->attach(this);
        helper_->setShouldBeUpdatedForward(sharedMemoryUpdateMessage);
    }
}

ValueAtomNode::~ValueAtomNode() = default;

void ValueAtomNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    const bool hasArgument = arguments && arguments->count() > 0;
    switch (messageId) {
    case valueMessage:
        if (hasArgument) {
            const bool preset = arguments->count() > 1 &&
                                arguments->tag(1) == engine::Arguments::Tag::boolean && arguments->boolAt(1);
            applyValue(*arguments, preset ? ValueSource::presetAssignment : ValueSource::application);
        }
        return;
    case hasTrackAutomationMessage:
        if (hasArgument && arguments->tag(0) == engine::Arguments::Tag::boolean)
            setFlag(trackAutomationFlag, arguments->boolAt(0));
        return;
    case restoreAutomationControlMessage:
        if (isManualOverride()) {
            setFlag(manualOverrideFlag, false);
            postAction(manualOverrideAction, false);
        }
        recordPoint(0, 0, 4);
        return;
    case startedAdjustingMessage:
        return;
    case finishedAdjustingMessage:
        recordPoint(0, 0, 3);
        return;
    case automationDelayMessage:
        if (hasArgument && arguments->tag(0) == engine::Arguments::Tag::int32) {
            automationDelay_ = arguments->int32At(0);
            if (AutomationLaneSequencerChainBase* chain = automationChain())
                chain->setDelay(automationDelay_);
        }
        return;
    case sharedMemoryUpdateMessage:
        if (helper_ && helper_->shouldBeUpdated())
            resumeIfIdle();
        return;
    case recordingTargetMessage:
        if (hasArgument && arguments->tag(0) == engine::Arguments::Tag::nodeRef) {
            auto* host = dynamic_cast<AutomationRecorderHost*>(arguments->nodeRefAt(0));
            recordingTarget_ = host ? host->automationRecorder() : nullptr;
        }
        return;
    case mappingListMessage:
        adoptMappingList(arguments);
        return;
    default:
        AbstractAtomNode::applyAttribute(messageId, arguments);
    }
}

bool ValueAtomNode::planMessage(std::int32_t messageId, const engine::Arguments* arguments)
{
    switch (messageId) {
    case recordingTargetMessage:
        if (arguments && arguments->count() > 0 && arguments->tag(0) == engine::Arguments::Tag::nodeRef) {
            auto* host = dynamic_cast<AutomationRecorderHost*>(arguments->nodeRefAt(0));
            plannedRecordingTarget_ = host ? host->automationRecorder() : nullptr;
        }
        return false;
    case valueMessage:
    case restoreAutomationControlMessage:
    case finishedAdjustingMessage:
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

void ValueAtomNode::adoptMappingList(engine::Arguments* arguments) noexcept
{
    auto* list =
        arguments && arguments->count() > 0 && arguments->tag(0) == engine::Arguments::Tag::ownedObject
            ? dynamic_cast<ModulationMappingList*>(arguments->ownedObjectAt(0))
            : nullptr;
    if (!list || list->mappings.capacity() < mappings_.size())
        return;
    list->mappings.assign(mappings_.begin(), mappings_.end());
    // The old list goes back in the message, to be freed on the model thread.
    mappings_.swap(list->mappings);
}

void ValueAtomNode::childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    auto* mapping = dynamic_cast<ModulationMapping*>(child);
    if (relation != 0 || !mapping || index < 0 || std::size_t(index) > mappings_.size())
        return;
    // Past the room the model sent, the insert is dropped rather than grown here.
    if (mappings_.size() == mappings_.capacity())
        return;
    mappings_.insert(mappings_.begin() + index, mapping);
    recomputeModulationFlags();
}

void ValueAtomNode::childRemoved(std::int32_t relation, EngineObjectNode*, std::int64_t index)
{
    if (relation != 0 || index < 0 || std::size_t(index) >= mappings_.size())
        return;
    mappings_.erase(mappings_.begin() + index);
    recomputeModulationFlags();
}

void ValueAtomNode::relationCleared(std::int32_t relation)
{
    if (relation != 0)
        return;
    mappings_.clear();
    recomputeModulationFlags();
}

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
    if (idle_ && hasPendingChange())
        resume();
    AbstractAtomNode::activate();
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
    postAction(manualOverrideAction, on);
}

void ValueAtomNode::setPlayingClipAutomation(bool on) noexcept
{
    if (on == isPlayingClipAutomation())
        return;
    setFlag(playingClipFlag, on);
    postAction(playingClipAutomationAction, on);
}

void ValueAtomNode::resume()
{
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
    if (std::byte* at = record(12)) {
        const std::uint16_t relative = relativeActive ? 1 : 0;
        std::memcpy(at, &value, sizeof value);
        std::memcpy(at + 10, &relative, sizeof relative);
    }
}

template <typename... Values>
void ValueAtomNode::postAction(std::int32_t code, Values... values) const noexcept
{
    if (queue_ && actionTarget_)
        queue_->postAction(actionTarget_, code, values...);
}

// The value types the atom classes report.
template void ValueAtomNode::postAction(std::int32_t) const noexcept;
template void ValueAtomNode::postAction(std::int32_t, bool) const noexcept;
template void ValueAtomNode::postAction(std::int32_t, std::int32_t) const noexcept;
template void ValueAtomNode::postAction(std::int32_t, double) const noexcept;

void ValueAtomNode::recordPoint(double value, double previousValue, std::uint8_t mode) const noexcept
{
    if (recordingTarget_)
        recordingTarget_->recordAutomationPoint(
            {value, previousValue, modelObject(), 0, mode, const_cast<ValueAtomNode*>(this), actionTarget_});
}

} // namespace kvl::core
