/*
 * Builds the node of a single sample and posts later changes of its media item and root key.
 * Creation and a path change both go through acquireItemOf, which splits the stored path and asks
 * the engine's media manager for the item. Until a node exists a new path is only stored, and
 * createEngineNode acquires the item from it later. createEngineNode also remembers the engine
 * context, which prepareForDeletion needs to release the node.
 */
#include "kavel_core/SingleSampleResource.h"

#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/UnownedNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaPath.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/messages/kavel_core/SingleSampleResourceLine.h"
#include "engine/mirror/sampling/SamplerMessages.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"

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
    // Tested before the media manager is looked at, so a bad number is reported even when there is
    // no manager.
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

// Gives null when the object has no engine context; acquireItemOf then yields no item.
engine::MediaManager* mediaOf(const EngineObject& object)
{
    const mirror::EngineContext* context = object.engineContext();
    return context ? context->mediaManager() : nullptr;
}

} // namespace

bool SingleSampleResource::prepareForDeletion()
{
    // The base class's preparation is passed as a callable, so that releaseUnownedNode can run it
    // as part of its own sequence.
    return releaseUnownedNode(*this, nodeContext_,
                              [this] { return SingleSampleResourceBase::prepareForDeletion(); });
}

mirror::EngineObjectNode* SingleSampleResource::createEngineNode()
{
    // Kept for prepareForDeletion, which works with the context the node was made in, not with one
    // looked up at deletion.
    nodeContext_ = engineContext();
    mirror::SingleSampleSettings settings;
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
        helper ? dynamic_cast<mirror::EngineSharedMemoryHelperNode*>(helper->getEngineNode()) : nullptr;
    engine::MediaManager* media = mediaOf(*this);
    return new mirror::SingleSampleResourceNode(this, settings, media,
                                                acquireItemOf(media, localPlaybackPath_), helperNode);
}

void SingleSampleResource::applyLocalPlaybackPath(const base::core::String& value)
{
    olvest::core::storeIfChanged(localPlaybackPath_, value);
    // The return has to come before the item is acquired: without a node there is no message to
    // own the reference.
    if (!engineNodeIfCreated())
        return;
    engine::MediaManager* media = mediaOf(*this);
    engine::MediaItemReference* reference = acquireItemOf(media, localPlaybackPath_);
    // A null reference is posted too; skipping it would leave the node unaware that the path no
    // longer names an item.
    line::single_sample_resource::postMediaItem(*this, new sampler::MediaItemArgument(media, reference));
}

void SingleSampleResource::applyRootKey(std::int32_t value)
{
    // The check comes before the store, so it sees the value before the field or the node does.
    static_cast<SingleSampleResourceClass*>(getDefinition())->rootKey->checkFromStream(value);
    olvest::core::storeIfChanged(rootKey_, value);
    line::single_sample_resource::postRootKey(*this, rootKey_);
}

} // namespace kvl::core
