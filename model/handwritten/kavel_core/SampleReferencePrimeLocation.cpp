/*
 * Gives a prime location its engine side as soon as the object has been read and a media manager
 * is known, whichever comes last. afterRead, insertion into the media manager and
 * connectPrimeLocations all end in connectMedia, which makes the node once. After that, changes to
 * the ranges and the subband wish are stored in the model and passed on to the node.
 */
#include "kavel_core/SampleReferencePrimeLocation.h"

#include "kavel_core/EngineObject.h"
#include "kavel_core/MediaManager.h"

#include "engine/mirror/EngineContext.h"

#include "olvest/core/objects/TreeManager.h"

#include <span>

namespace kvl::core {

namespace {

// The media manager of the engine context that serves the object's tree: through the nearest
// engine object above it, else through the manager of its tree.
engine::MediaManager* reachableMedia(const olvest::core::ModelObject& object)
{
    // The nearest engine object settles the answer: if it has no context the result is null, and
    // the tree's manager is not tried.
    for (const olvest::core::ModelObject* above = object.getParent(); above; above = above->getParent()) {
        if (const auto* engineObject = dynamic_cast<const EngineObject*>(above)) {
            const mirror::EngineContext* context = engineObject->engineContext();
            return context ? context->mediaManager() : nullptr;
        }
    }
    auto* source = dynamic_cast<mirror::EngineContextSource*>(olvest::core::TreeManager::of(&object));
    return source ? source->engineContext().mediaManager() : nullptr;
}

} // namespace

SampleReferencePrimeLocation::~SampleReferencePrimeLocation() = default;

void SampleReferencePrimeLocation::afterRead(const olvest::core::ReadOptions& options)
{
    SampleReferencePrimeLocationBase::afterRead(options);
    // Set before connectMedia, which refuses an object that has not been read. If no media manager
    // is reachable yet, a later call connects it.
    read_ = true;
    connectMedia();
}

bool SampleReferencePrimeLocation::connectMedia(engine::MediaManager* media)
{
    // Makes repeated calls harmless: the first node stays, even if another `media` is passed.
    if (node_)
        return true;
    if (!media)
        media = reachableMedia(*this);
    if (!read_ || !media)
        return false;
    node_ = std::make_unique<mirror::SampleReferencePrimeLocationNode>(*media);
    // Hands over the values held now, including changes applied while there was no node.
    node_->afterRead(localPlaybackPath_, interleavedBlockRanges_, wantSubBandData_);
    return true;
}

void SampleReferencePrimeLocation::applyInterleavedBlockRanges(const std::vector<std::int32_t>& value)
{
    // Without a node the ranges just stay in the model until connectMedia passes them on.
    SampleReferencePrimeLocationBase::applyInterleavedBlockRanges(value);
    if (node_)
        node_->applyBlockRanges(std::span<const std::int32_t>(value));
}

void SampleReferencePrimeLocation::applyWantSubBandData(bool value)
{
    SampleReferencePrimeLocationBase::applyWantSubBandData(value);
    if (node_)
        node_->applyWantSubbandData(value);
}

void MediaManager::insertPrimeLocation(SampleReferencePrimeLocation* item, std::int32_t index)
{
    // Connecting follows the insertion because the search for a media manager climbs from the
    // object's parent. An item not yet read stays unconnected here and tries again in its own
    // afterRead.
    MediaManagerBase::insertPrimeLocation(item, index);
    if (item)
        item->connectMedia();
}

void MediaManager::connectPrimeLocations(engine::MediaManager& media)
{
    // Passing `media` spares each location the search; empty entries are skipped and connected
    // ones keep their node.
    for (std::int32_t i = 0; i < primeLocationsCount(); ++i) {
        if (SampleReferencePrimeLocation* location = primeLocationAt(i))
            location->connectMedia(&media);
    }
}

} // namespace kvl::core
