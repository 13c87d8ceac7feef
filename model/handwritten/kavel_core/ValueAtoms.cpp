// The engine sides of the value atoms (the common hooks of every parameter, then each kind's node,
// value message and actions) and of the trigger atom beside them.

#include "kavel_core/BooleanValueAtom.h"
#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/DecimalValueType.h"
#include "kavel_core/DelayBounds.h"
#include "kavel_core/DeviceChainPreviewSession.h"
#include "kavel_core/DeviceModulationMapping.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/IndexedValueAtom.h"
#include "kavel_core/IndexedValueItem.h"
#include "kavel_core/IndexedValueType.h"
#include "kavel_core/IntegerValueAtom.h"
#include "kavel_core/IntegerValueType.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/MidiPassthroughValueAtom.h"
#include "kavel_core/Track.h"
#include "kavel_core/TriggerAtom.h"
#include "kavel_core/ValueAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/parameters/DecimalValueAtomNode.h"
#include "engine/mirror/parameters/DiscreteValueAtomNode.h"
#include "engine/mirror/parameters/MidiPassthroughValueAtomNode.h"
#include "engine/mirror/parameters/TriggerProcessor.h"
#include "olvest/core/attributes/AttributeField.h"
#include "olvest/core/types/EnumValue.h"

#include <vector>

namespace kvl::core {

namespace {

// Null counts as id 0, so callers can cast the result to an engine enum without a check of their
// own.
std::int32_t ordinal(const olvest::core::EnumValue* value)
{
    return value ? value->getValueId() : 0;
}

// The first argument of an action, when it has the tag.
bool argument(const engine::Arguments* arguments, engine::Arguments::Tag tag)
{
    // The tests run left to right, so null or empty arguments fail before tag(0) is read. After a
    // true result the caller may read element 0 as that type.
    return arguments && arguments->count() > 0 && arguments->tag(0) == tag;
}

} // namespace

// Common hooks.

bool ValueAtom::isAssigningPreset() const
{
    // The walk starts at the parent and stops at the first document it meets. An atom that is not
    // below a document counts as not assigning, so its values are posted with the flag off.
    for (const olvest::core::ModelObject* object = getParent(); object; object = object->getParent()) {
        if (const auto* document = dynamic_cast<const KavelDocument*>(object))
            return document->isAssigningPresetSetting();
    }
    return false;
}

ValueAtomSetup ValueAtom::valueAtomSetup()
{
    ValueAtomSetup setup;
    setup.object = this;
    setup.atom = this;
    setup.actionTarget = this;
    // Without an engine context the queue and format keep the defaults of ValueAtomSetup.
    if (const EngineContext* context = engineContext()) {
        setup.queue = context->queue();
        setup.format = context->format();
    }
    if (EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper())
        setup.sharedMemory.reset(dynamic_cast<EngineSharedMemoryHelperNode*>(helper->getEngineNode()));
    // The automation recorder of the enclosing track, when its node exists already; otherwise the
    // track hands it over when its node is made (trackNodeCreated).
    if (Track* track = insidePreviewSession_ ? nullptr : enclosingTrack()) {
        if (auto* host = dynamic_cast<AutomationRecorderHost*>(track->engineNodeIfCreated()))
            setup.recordingTarget = host->automationRecorder();
    }
    // These are starting values only. Later changes of the delay and of hasTrackAutomation reach
    // the node as messages from their apply hooks, while the clip automation state comes back from
    // the node through handleEngineAction.
    setup.automationDelay = getAutomationPlaybackTimeAlignmentDelay();
    setup.hasTrackAutomation = getHasTrackAutomation();
    setup.playingClipAutomation = getIsPlayingClipAutomation();
    return setup;
}

Track* ValueAtom::enclosingTrack() const
{
    for (olvest::core::ModelObject* object = getParent(); object; object = object->getParent()) {
        if (auto* track = dynamic_cast<Track*>(object))
            return track;
    }
    return nullptr;
}

void ValueAtom::attachedToObserver(olvest::core::ModelObject* observer)
{
    ValueAtomBase::attachedToObserver(observer);
    if (auto* track = dynamic_cast<Track*>(observer)) {
        // The message is needed only when both nodes exist. If the atom has no node yet,
        // valueAtomSetup picks up the recorder when one is made; if the track has none,
        // trackNodeCreated delivers it later.
        EngineObjectNode* trackNode = track->engineNodeIfCreated();
        if (trackNode && engineNodeIfCreated() && !insidePreviewSession_)
            postAttributeChange(ValueAtomNode::recordingTargetMessage,
                                engine::Arguments::withNodeRef(trackNode));
    } else if (dynamic_cast<DeviceChainPreviewSession*>(observer)) {
        // Setting the mark posts nothing. It is read when a setup is filled, when a track is
        // reported and when a track's node is made, and it holds back the recorder in all three.
        insidePreviewSession_ = true;
    }
}

void ValueAtom::detachedFromObserver(olvest::core::ModelObject* observer, bool deleted)
{
    ValueAtomBase::detachedFromObserver(observer, deleted);
    if (dynamic_cast<DeviceChainPreviewSession*>(observer))
        insidePreviewSession_ = false;
}

void ValueAtom::trackNodeCreated(AutomationRecorder* recorder)
{
    // With no node yet the cast gives null and nothing happens; a node made afterwards finds the
    // recorder through valueAtomSetup.
    if (auto* node = dynamic_cast<ValueAtomNode*>(engineNodeIfCreated()); node && !insidePreviewSession_)
        node->setRecordingTarget(recorder);
}

void ValueAtom::fillModulationMappings(ValueAtomNode& node)
{
    // The room is the larger of the node's standard reserve and the mappings already present, so
    // it covers the current count from the start. insertModulationMapping relies on mappingRoom_
    // matching what the node was given here.
    mappingRoom_ =
        std::max<std::size_t>(ValueAtomNode::reservedMappings, std::size_t(modulationMappingsCount()));
    node.reserveMappings(mappingRoom_);
    // Relation 0 is the mapping list, the same number that the insert, remove and clear hooks
    // below post with. The room is reserved before the children are added to it.
    node.createChildNodes(0, modulationMappings_);
}

void ValueAtom::applyHasTrackAutomation(bool value)
{
    storeAndPostAlways(ValueAtomNode::hasTrackAutomationMessage, hasTrackAutomation_, value);
}

void ValueAtom::applyAutomationPlaybackTimeAlignmentDelay(std::int32_t value)
{
    // The check comes ahead of both the store and the message.
    checkDelayFrames(*this, "automation_playback_time_alignment_delay", value);
    storeAndPostAlways(ValueAtomNode::automationDelayMessage, automationPlaybackTimeAlignmentDelay_, value);
}

void ValueAtom::insertModulationMapping(DeviceModulationMapping* item, std::int32_t index)
{
    // The base inserts first, so the count compared below already includes the new item.
    ValueAtomBase::insertModulationMapping(item, index);
    // With a room of 16, the seventeenth mapping makes the count 17, the room becomes 32 and the
    // larger list is posted ahead of the insertion that needs it. Without a node nothing is
    // tracked here, since fillModulationMappings sets the room from the count when a node is made.
    // Removing mappings leaves the room as it is, so growing back to the same size posts no new
    // list.
    if (engineNodeIfCreated() && std::size_t(modulationMappingsCount()) > mappingRoom_) {
        // The node never grows its list on the audio thread: it gets a larger one first.
        mappingRoom_ *= 2;
        auto* arguments = new engine::Arguments;
        arguments->appendOwnedObject(new ModulationMappingList(mappingRoom_));
        postAttributeChange(ValueAtomNode::mappingListMessage, arguments);
    }
    postChildInserted(0, item, index);
}

void ValueAtom::removeModulationMapping(DeviceModulationMapping* item, std::int32_t index, bool deleted)
{
    // The reverse of the insertion order: the message is made while the item is still in the
    // model's list, and only then does the base take it out and deal with `deleted`.
    postChildRemoved(0, item, index);
    ValueAtomBase::removeModulationMapping(item, index, deleted);
}

void ValueAtom::clearModulationMappings()
{
    // Posted before the base empties the list, for the same reason as a single removal.
    postRelationCleared(0);
    ValueAtomBase::clearModulationMappings();
}

void ValueAtom::notifyEngineStartedAdjusting()
{
    // The message id says everything, so the arguments are empty; the same goes for the finished
    // and restore messages below.
    postAttributeChange(ValueAtomNode::startedAdjustingMessage, new engine::Arguments);
}

void ValueAtom::notifyEngineFinishedAdjusting()
{
    postAttributeChange(ValueAtomNode::finishedAdjustingMessage, new engine::Arguments);
}

void ValueAtom::askEngineToRestoreAutomationControl()
{
    postAttributeChange(ValueAtomNode::restoreAutomationControlMessage, new engine::Arguments);
}

void ValueAtom::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    // Both actions handled here carry a boolean, so anything else is dropped before the code is
    // looked at, and an unknown code with a boolean is ignored. The kinds must therefore pick out
    // automationValueAction before they call this, or the playback value would be lost.
    if (!argument(arguments, engine::Arguments::Tag::boolean))
        return;
    if (code == ValueAtomNode::manualOverrideAction)
        setIsManualOverride(arguments->boolAt(0));
    else if (code == ValueAtomNode::playingClipAutomationAction)
        setIsPlayingClipAutomation(arguments->boolAt(0));
}

// Decimal.

EngineObjectNode* DecimalValueAtom::createEngineNode()
{
    // The other kinds follow the same sequence: common setup, the kind's own value data, the node,
    // syncFromModel, then the mappings.
    ValueAtomSetup setup = valueAtomSetup();
    DecimalValueSetup value{.value = getValue()};
    // Without a decimal type only the value is set, and the limits, domains, origin and smoothing
    // keep the defaults of DecimalValueSetup.
    if (const auto* type = dynamic_cast<const DecimalValueType*>(getValueType())) {
        value.minimum = type->getMin();
        value.maximum = type->getMax();
        // The enum ids are cast straight to the engine's enum, so the numbering of NumericDomain
        // has to agree with the ids of the model's domain values.
        value.domain = engine::NumericDomain(ordinal(type->getDomain()));
        value.engineDomain = engine::NumericDomain(ordinal(type->getEngineDomain()));
        value.valueOrigin = ordinal(type->getValueOrigin());
        value.smoothing = type->getParameterSmoothing();
    }
    auto* node = new DecimalValueAtomNode(setup, value);
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

const engine::ProcessorCreator* DecimalValueAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<DecimalValueProcessor>::instance();
}

void DecimalValueAtom::applyValue(double value)
{
    olvest::core::storeIfChanged(value_, value);
    // The post does not depend on whether the store changed anything: applying an equal value
    // again still sends it to the node, with the preset flag of that moment.
    postValue(value_);
}

void DecimalValueAtom::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    // The action ends here even when the tag is wrong; a playback value of another type is dropped
    // and not passed to the base.
    if (code == ValueAtomNode::automationValueAction) {
        if (argument(arguments, engine::Arguments::Tag::float64))
            setValueFromAutomationPlayback(arguments->doubleAt(0));
        return;
    }
    DecimalValueAtomBase::handleEngineAction(code, arguments);
}

// Boolean.

EngineObjectNode* BooleanValueAtom::createEngineNode()
{
    ValueAtomSetup setup = valueAtomSetup();
    auto* node = new BooleanValueAtomNode(setup, getValue(), useFineModulationThreshold());
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

void BooleanValueAtom::applyValue(bool value)
{
    olvest::core::storeIfChanged(value_, value);
    postValue(value_);
}

void BooleanValueAtom::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    // The playback value is a boolean too, so the common handler would accept its tag but find no
    // matching code. It has to be caught here.
    if (code == ValueAtomNode::automationValueAction) {
        if (argument(arguments, engine::Arguments::Tag::boolean))
            setValueFromAutomationPlayback(arguments->boolAt(0));
        return;
    }
    BooleanValueAtomBase::handleEngineAction(code, arguments);
}

// Integer.

EngineObjectNode* IntegerValueAtom::createEngineNode()
{
    ValueAtomSetup setup = valueAtomSetup();
    // Without an integer type the range stays 0 to 0 whatever the value is.
    DiscreteValueSetup value{getValue(), 0, 0};
    if (const auto* type = dynamic_cast<const IntegerValueType*>(getValueType())) {
        value.minimum = type->getMin();
        value.maximum = type->getMax();
    }
    auto* node = new IntegerValueAtomNode(setup, value);
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

void IntegerValueAtom::applyValue(std::int32_t value)
{
    olvest::core::storeIfChanged(value_, value);
    postValue(value_);
}

void IntegerValueAtom::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    if (code == ValueAtomNode::automationValueAction) {
        if (argument(arguments, engine::Arguments::Tag::int32))
            setValueFromAutomationPlayback(arguments->int32At(0));
        return;
    }
    IntegerValueAtomBase::handleEngineAction(code, arguments);
}

// Indexed.

IndexedValueType* IndexedValueAtom::indexedValueType() const
{
    return dynamic_cast<IndexedValueType*>(getValueType());
}

std::int32_t IndexedValueAtom::indexOfValue(std::int32_t id) const
{
    const IndexedValueType* type = indexedValueType();
    // An atom whose type is missing or not an indexed one has no positions, which gives -1.
    return type ? type->indexOfValue(id) : -1;
}

EngineObjectNode* IndexedValueAtom::createEngineNode()
{
    ValueAtomSetup setup = valueAtomSetup();
    std::vector<std::int32_t> ids;
    if (const IndexedValueType* type = indexedValueType()) {
        for (std::int32_t i = 0; i < type->itemsCount(); ++i) {
            const IndexedValueItem* item = type->itemAt(i);
            // An empty slot still takes a place in the list, with id 0, so that positions agree
            // with the type's. Items with ids 10, none and 30 give 10, 0, 30, and id 30 stays at
            // index 2.
            ids.push_back(item ? item->getId() : 0);
        }
    }
    // indexOfValue looks in the type and not in `ids`, so it does not matter whether the move or
    // the lookup is evaluated first.
    auto* node = new IndexedValueAtomNode(setup, std::move(ids), indexOfValue(getValue()));
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

void IndexedValueAtom::applyValue(std::int32_t value)
{
    olvest::core::storeIfChanged(value_, value);
    // The model holds an item's id but the node works with its index. With ids 10, 20 and 30,
    // applying 20 stores 20 and posts 1; without an indexed type -1 is posted.
    postValue(indexOfValue(value_));
}

void IndexedValueAtom::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    if (code == ValueAtomNode::automationValueAction) {
        const IndexedValueType* type = indexedValueType();
        if (!argument(arguments, engine::Arguments::Tag::int32) || !type)
            return;
        const std::int32_t index = arguments->int32At(0);
        // The bounds are tested before itemAt is called, and an empty slot is refused because it
        // has no id to set.
        if (index < 0 || index >= type->itemsCount() || !type->itemAt(index))
            return;
        // The way back from index to id: with ids 10, 20 and 30, index 2 from the node sets the
        // value 30.
        setValueFromAutomationPlayback(type->itemAt(index)->getId());
        return;
    }
    IndexedValueAtomBase::handleEngineAction(code, arguments);
}

// MIDI pass-through.

EngineObjectNode* MidiPassthroughValueAtom::createEngineNode()
{
    ValueAtomSetup setup = valueAtomSetup();
    // The other kinds hand over the model's value; this node starts at a fixed 0.0 and takes only
    // the MIDI type and its parameter from the model. A missing type counts as id 0.
    auto* node = new MidiPassthroughValueAtomNode(setup, MidiPassthroughType(ordinal(getMidiValueType())),
                                                  getTypeParameter(), 0.0);
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

const engine::ProcessorCreator* MidiPassthroughValueAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<MidiPassthroughValueAtomProcessor>::instance();
}

// Trigger.

const engine::ProcessorCreator* TriggerAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<TriggerProcessor>::instance();
}

void TriggerAtom::applyTriggerToggle(bool value)
{
    olvest::core::storeIfChanged(triggerToggle_, value);
    // The toggle's value is not sent. Each application posts one trigger, even if the value equals
    // the one held, so the message means "fire" and not "on" or "off".
    postAttributeChange(TriggerProcessor::triggerMessage, new engine::Arguments);
}

} // namespace kvl::core
