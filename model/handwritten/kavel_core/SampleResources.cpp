// The engine's halves of the sample resources and multisample zones.

#include "kavel_core/MultisampleResource.h"
#include "kavel_core/MultisampleZone.h"
#include "kavel_core/SingleSampleResource.h"

#include "engine/core/media/MediaPath.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/sampling/SamplerMessages.h"

#include "olvest/core/attributes/NumericAttributeDefinition.h"

#include <cstdio>
#include <string>

namespace kvl::core {

namespace sampler = messages::sampler;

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
    const EngineContext* context = engineContext();
    engine::MediaManager* media = context ? context->mediaManager() : nullptr;
    engine::MediaItemReference* reference = nullptr;
    const engine::MediaPath split = engine::splitMediaPath(localPlaybackPath_);
    if (split.badOffset)
        std::fputs(
            ("Single sample resource: no item number after the last \"?\" of the local playback path \"" +
             localPlaybackPath_.toUtf8() + "\"; no sample is played\n")
                .c_str(),
            stderr);
    else if (media && split.namesMediaItem())
        reference = media->acquireSampleMediaItem(split.file, static_cast<std::uint64_t>(split.offset));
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
