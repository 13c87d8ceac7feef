/*
 * Connects a parameter's value atom to its engine node: the setup the node starts from, the track
 * recorder it reports automation to, its modulation mappings and the adjusting messages. The
 * recorder can arrive by three routes, depending on whether the atom's or the track's node exists
 * first: valueAtomSetup, attachedToObserver or trackNodeCreated. All three leave it out while
 * insidePreviewSession_ is set. Mapping changes update the model list and are mirrored to the node
 * by messages.
 */
#include "kavel_core/ValueAtom.h"

#include "kavel_core/DeviceChainPreviewSession.h"
#include "kavel_core/DeviceModulationMapping.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/Track.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"
#include "engine/mirror/parameters/ValueAtomNode.h"

#include <algorithm>

namespace kvl::core {

// Common hooks.
bool ValueAtom::isAssigningPreset() const
{
    // Walks up to the nearest enclosing document and takes its answer; an atom outside any
    // document counts as not assigning.
    for (const olvest::core::ModelObject* object = getParent(); object; object = object->getParent()) {
        if (const auto* document = dynamic_cast<const KavelDocument*>(object))
            return document->isAssigningPresetSetting();
    }
    return false;
}

mirror::ValueAtomSetup ValueAtom::valueAtomSetup()
{
    mirror::ValueAtomSetup setup;
    setup.object = this;
    setup.atom = this;
    setup.actionTarget = this;
    // Without an engine context, queue and format keep the defaults of the setup structure.
    if (const mirror::EngineContext* context = engineContext()) {
        setup.queue = context->queue();
        setup.format = context->format();
    }
    if (EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper())
        setup.sharedMemory.reset(
            dynamic_cast<mirror::EngineSharedMemoryHelperNode*>(helper->getEngineNode()));
    // The automation recorder of the enclosing track, when its node exists already; otherwise the
    // track hands it over when its node is made (trackNodeCreated).
    if (Track* track = insidePreviewSession_ ? nullptr : enclosingTrack()) {
        // Looks at the track's node without creating it, so building an atom's node never forces
        // the track's node into existence.
        if (auto* host = dynamic_cast<mirror::AutomationRecorderHost*>(track->engineNodeIfCreated()))
            setup.recordingTarget = host->automationRecorder();
    }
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
        mirror::EngineObjectNode* trackNode = track->engineNodeIfCreated();
        // Posted only when both nodes exist. If the atom's node is missing, valueAtomSetup looks
        // the recorder up later; if the track's is missing, trackNodeCreated delivers it.
        if (trackNode && engineNodeIfCreated() && !insidePreviewSession_)
            line::value_atom::postRecordingTarget(*this, trackNode);
    } else if (dynamic_cast<DeviceChainPreviewSession*>(observer)) {
        insidePreviewSession_ = true;
    }
}

void ValueAtom::detachedFromObserver(olvest::core::ModelObject* observer, bool deleted)
{
    // Leaving a track clears the node's recording target, but only when `deleted` is false and the
    // atom has a node. Leaving a preview session just lowers the flag and posts nothing.
    ValueAtomBase::detachedFromObserver(observer, deleted);
    if (dynamic_cast<DeviceChainPreviewSession*>(observer))
        insidePreviewSession_ = false;
    else if (!deleted && dynamic_cast<Track*>(observer) && engineNodeIfCreated())
        line::value_atom::postRecordingTarget(*this, nullptr);
}

void ValueAtom::trackNodeCreated(mirror::AutomationRecorder* recorder)
{
    // Sets the recorder directly on the node instead of posting a message; an atom without a node
    // is skipped and picks the recorder up in valueAtomSetup.
    if (auto* node = dynamic_cast<mirror::ValueAtomNode*>(engineNodeIfCreated());
        node && !insidePreviewSession_)
        node->setRecordingTarget(recorder);
}

void ValueAtom::fillModulationMappings(mirror::ValueAtomNode& node)
{
    // Room for the mappings the atom has: most parameters are never modulated.
    mappingRoom_ = std::size_t(std::max(modulationMappingsCount(), 0));
    // Room is reserved before the children are created, and mappingRoom_ remembers it so that
    // later inserts can tell when the node's list is full.
    node.reserveMappings(mappingRoom_);
    node.createChildNodes(line::value_atom::relation::modulationMappings, modulationMappings_);
}

void ValueAtom::insertModulationMapping(DeviceModulationMapping* item, std::int32_t index)
{
    // The base call comes first so that the count below already includes the new mapping.
    ValueAtomBase::insertModulationMapping(item, index);
    if (engineNodeIfCreated() && std::size_t(modulationMappingsCount()) > mappingRoom_) {
        // The node never grows its list on the audio thread: it gets a larger one first.
        mappingRoom_ = std::max(2 * mappingRoom_, mirror::ValueAtomNode::firstMappingRoom);
        // The larger list must be posted before the insertion that needs it. With room for 8, the
        // ninth mapping asks for 16, or firstMappingRoom if that is larger; from room 0 the
        // doubling gives 0, so firstMappingRoom decides. Removing mappings never lowers
        // mappingRoom_.
        line::value_atom::postMappingList(*this, new mirror::ModulationMappingList(mappingRoom_));
    }
    postChildInserted(line::value_atom::relation::modulationMappings, item, index);
}

void ValueAtom::removeModulationMapping(DeviceModulationMapping* item, std::int32_t index, bool deleted)
{
    // The node is told before the base class takes the mapping out of the model, the reverse of
    // insertion.
    postChildRemoved(line::value_atom::relation::modulationMappings, item, index);
    ValueAtomBase::removeModulationMapping(item, index, deleted);
}

void ValueAtom::clearModulationMappings()
{
    postRelationCleared(line::value_atom::relation::modulationMappings);
    ValueAtomBase::clearModulationMappings();
}

void ValueAtom::notifyEngineStartedAdjusting()
{
    line::value_atom::postStartedAdjusting(*this);
}

void ValueAtom::notifyEngineFinishedAdjusting()
{
    line::value_atom::postFinishedAdjusting(*this);
}

void ValueAtom::askEngineToRestoreAutomationControl()
{
    line::value_atom::postRestoreAutomationControl(*this);
}

void ValueAtom::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    // Codes that the value atom's own dispatch does not take go on to the base class.
    if (!line::value_atom::dispatchAction(*this, code, arguments))
        ValueAtomBase::handleEngineAction(code, arguments);
}

} // namespace kvl::core
