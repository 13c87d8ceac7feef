// The engine's halves of the sample resources and multisample zones.

#include "kavel_core/MultisampleResource.h"
#include "kavel_core/MultisampleZone.h"
#include "kavel_core/SingleSampleResource.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/EngineSharedMemoryHelper.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaPath.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/sampling/SamplerMessages.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"

#include "olvest/core/attributes/NumericAttributeDefinition.h"

#include "base/core/SmartPtr.h"

#include <cstdio>
#include <string>

namespace kvl::core {

namespace sampler = messages::sampler;

namespace {

// The media item of a local playback path: none for an empty path, no media manager or a bad
// item number after the last "?" (reported once, here).
engine::MediaItemReference* acquireItemOf(engine::MediaManager* media, const base::core::String& path)
{
    const engine::MediaPath split = engine::splitMediaPath(path);
    if (split.badOffset) {
        std::fputs(
            ("Single sample resource: no item number after the last \"?\" of the local playback path \"" +
             path.toUtf8() + "\"; no sample is played\n")
                .c_str(),
            stderr);
        return nullptr;
    }
    return media && split.namesMediaItem()
               ? media->acquireSampleMediaItem(split.file, static_cast<std::uint64_t>(split.offset))
               : nullptr;
}

engine::MediaManager* mediaOf(const EngineObject& object)
{
    const EngineContext* context = object.engineContext();
    return context ? context->mediaManager() : nullptr;
}

// The release hook of a resource (`release`: the engine object's). No parent node owns a resource's
// node (components and zones only refer to it), so when the engine object only drops it (the
// queue deletes a subtree that the audio thread has let go, or no engine runs any more), the
// resource deletes it. `context`: the one the node was made in (the object's tree may be half
// destroyed by now).
template <class Release>
bool releaseUnownedNode(const EngineObject& object, const EngineContext* context, Release release)
{
    EngineObjectNode* node = object.engineNodeIfCreated();
    const EngineCommandQueue* queue = context ? context->queue() : nullptr;
    const bool letGo = node && context && (!queue || queue->isDeletingReleasedComponents());
    if (!release())
        return false;
    // Inside the deletion of a removed component the node goes with the other dropped nodes, after
    // the owners dropped before it and before what it owns (its meter helper's node, which that
    // helper drops later): deleting it here would leave the helper dropping a deleted node.
    if (letGo && !EngineObjectNode::collectOrphan(node))
        delete node;
    return true;
}

} // namespace

bool SingleSampleResource::prepareForDeletion()
{
    return releaseUnownedNode(*this, nodeContext_,
                              [this] { return SingleSampleResourceBase::prepareForDeletion(); });
}

bool MultisampleResource::prepareForDeletion()
{
    return releaseUnownedNode(*this, nodeContext_,
                              [this] { return MultisampleResourceBase::prepareForDeletion(); });
}

EngineObjectNode* MultisampleZone::createEngineNode()
{
    SingleSampleResource* resource = getResource();
    auto* resourceNode = resource ? dynamic_cast<SamplerResourceNode*>(resource->getEngineNode()) : nullptr;
    return new MultisampleZoneNode(this, {getLowKey(), getHighKey(), getLowVelocity(), getHighVelocity()},
                                   resourceNode);
}

EngineObjectNode* MultisampleResource::createEngineNode()
{
    nodeContext_ = engineContext();
    auto* node = new MultiSampleResourceNode(this);
    node->resetForSync();
    createChildNodesFrom(*node, sampler::zonesRelation, zonesCount(),
                         [this](std::int32_t i) { return zoneAt(i); });
    return node;
}

EngineObjectNode* SingleSampleResource::createEngineNode()
{
    nodeContext_ = engineContext();
    SingleSampleSettings settings;
    settings.sampleStart = getSampleStart();
    settings.sampleEnd = getSampleEnd();
    settings.loopStart = getLoopStart();
    settings.loopEnd = getLoopEnd();
    settings.loopCrossfadeLength = getLoopCrossfadeLength();
    settings.keytrack = getKeytrack();
    settings.rootKey = getRootKey();
    settings.fineTune = float(getFineTune());
    settings.gainDb = float(getGainDb());
    settings.loopEnable = getLoopEnable();
    settings.reverse = getReverse();
    EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper();
    auto* helperNode =
        helper ? dynamic_cast<EngineSharedMemoryHelperNode*>(helper->getEngineNode()) : nullptr;
    engine::MediaManager* media = mediaOf(*this);
    return new SingleSampleResourceNode(this, settings, media, acquireItemOf(media, localPlaybackPath_),
                                        helperNode);
}

void MultisampleZone::applyLowKey(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->lowKey->checkFromStream(value);
    storeAndPostAlways(sampler::lowKey, lowKey_, value);
}

void MultisampleZone::applyHighKey(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->highKey->checkFromStream(value);
    storeAndPostAlways(sampler::highKey, highKey_, value);
}

void MultisampleZone::applyLowVelocity(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->lowVelocity->checkFromStream(value);
    storeAndPostAlways(sampler::lowVelocity, lowVelocity_, value);
}

void MultisampleZone::applyHighVelocity(std::int32_t value)
{
    static_cast<MultisampleZoneClass*>(getDefinition())->highVelocity->checkFromStream(value);
    storeAndPostAlways(sampler::highVelocity, highVelocity_, value);
}

void MultisampleZone::setResource(SingleSampleResource* target)
{
    // The old sample (and with it its node's removal) goes only after the commands posted here.
    const base::core::SmartPtr<SingleSampleResource> old(getResource());
    MultisampleZoneBase::setResource(target);
    SingleSampleResource* resource = getResource();
    if (resource == old.get() || !engineNodeIfCreated())
        return;
    EngineObjectNode* node = resource ? resource->getEngineNode() : nullptr;
    if (auto* owner = dynamic_cast<MultisampleResource*>(parentWithNode(*this)))
        owner->postZoneResource(*this, node);
    else
        postAttributeChange(sampler::zoneResource, engine::Arguments::withNodeRef(node));
}

void MultisampleResource::postZoneResource(MultisampleZone& zone, EngineObjectNode* resource)
{
    const std::int32_t index = indexOfZone(&zone);
    if (index >= 0)
        postChildRemoved(sampler::zonesRelation, &zone, index);
    zone.postAttributeChange(sampler::zoneResource, engine::Arguments::withNodeRef(resource));
    if (index >= 0)
        postChildInserted(sampler::zonesRelation, &zone, index);
}

void MultisampleResource::insertZone(MultisampleZone* item, std::int32_t index)
{
    MultisampleResourceBase::insertZone(item, index);
    postChildInserted(sampler::zonesRelation, item, index);
}

void MultisampleResource::removeZone(MultisampleZone* item, std::int32_t index, bool deleted)
{
    postChildRemoved(sampler::zonesRelation, item, index);
    MultisampleResourceBase::removeZone(item, index, deleted);
}

void MultisampleResource::clearZones()
{
    postRelationCleared(sampler::zonesRelation);
    MultisampleResourceBase::clearZones();
}

void SingleSampleResource::applyLocalPlaybackPath(const base::core::String& value)
{
    olvest::core::storeIfChanged(localPlaybackPath_, value);
    if (!engineNodeIfCreated())
        return;
    engine::MediaManager* media = mediaOf(*this);
    engine::MediaItemReference* reference = acquireItemOf(media, localPlaybackPath_);
    auto* arguments = new engine::Arguments();
    arguments->appendOwnedObject(new sampler::MediaItemArgument(media, reference));
    postAttributeChange(sampler::mediaItem, arguments);
}

void SingleSampleResource::applyKeytrack(bool value)
{
    storeAndPostAlways(sampler::keytrack, keytrack_, value);
}

void SingleSampleResource::applyRootKey(std::int32_t value)
{
    static_cast<SingleSampleResourceClass*>(getDefinition())->rootKey->checkFromStream(value);
    storeAndPostAlways(sampler::rootKey, rootKey_, value);
}

void SingleSampleResource::applyFineTune(double value)
{
    storeAndPostAlways(sampler::fineTune, fineTune_, value);
}

void SingleSampleResource::applyGainDb(double value)
{
    storeAndPostAlways(sampler::gainDb, gainDb_, value);
}

void SingleSampleResource::applySampleStart(double value)
{
    storeAndPostAlways(sampler::sampleStart, sampleStart_, value);
}

void SingleSampleResource::applySampleEnd(double value)
{
    storeAndPostAlways(sampler::sampleEnd, sampleEnd_, value);
}

void SingleSampleResource::applyLoopStart(double value)
{
    storeAndPostAlways(sampler::loopStart, loopStart_, value);
}

void SingleSampleResource::applyLoopEnd(double value)
{
    storeAndPostAlways(sampler::loopEnd, loopEnd_, value);
}

void SingleSampleResource::applyLoopCrossfadeLength(double value)
{
    storeAndPostAlways(sampler::loopCrossfadeLength, loopCrossfadeLength_, value);
}

void SingleSampleResource::applyLoopEnable(bool value)
{
    storeAndPostAlways(sampler::loopEnable, loopEnable_, value);
}

void SingleSampleResource::applyReverse(bool value)
{
    storeAndPostAlways(sampler::reverse, reverse_, value);
}

} // namespace kvl::core
