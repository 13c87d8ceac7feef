#pragma once
// The messages that the document's sample resources and multisample zones post to their nodes, and
// the object that carries a single-sample resource's media item. The numbers are the nodes' own,
// not the attributes' member ids.

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaManager.h"
#include "engine/mirror/messages/KavelCoreMessages.h"

#include <cstdint>
#include <utility>

namespace kvl::core::messages::sampler {

// Multisample zones: the bounds one int32 each.
constexpr std::int32_t lowKey = 0;
constexpr std::int32_t highKey = 1;
constexpr std::int32_t lowVelocity = 2;
constexpr std::int32_t highVelocity = 3;
constexpr std::int32_t zoneResource = 4; // node reference: the zone's sample, null for none

// Multisample resources: the relation of their zones' nodes.
constexpr std::int32_t zonesRelation = 0;

// Single-sample resources: the media item and the root key (checked against its range before it is
// stored); their other settings come from the generated hooks (messages::single_sample_resource).
constexpr std::int32_t mediaItem = 0; // one owned MediaItemArgument
constexpr std::int32_t rootKey = 4;   // int32

// A single-sample resource's media item, acquired on the model thread from the file and item of its
// "local_playback_path" (none for an empty or bad path). The node swaps it with the one it held, so
// that the reference it gives up travels back in the message: one left here is released when the
// message's arguments are deleted, which the command queue does on the model thread.
class MediaItemArgument final : public engine::OwnedObject
{
public:
    MediaItemArgument(engine::MediaItemSource* media, engine::MediaItemReference* reference) noexcept
        : media_(media), reference_(reference)
    {
    }
    ~MediaItemArgument() override
    {
        if (reference_)
            media_->releaseReference(reference_);
    }
    MediaItemArgument(const MediaItemArgument&) = delete;
    MediaItemArgument& operator=(const MediaItemArgument&) = delete;

    engine::MediaItemReference* reference() const noexcept { return reference_; }
    // The reference, now the caller's to release (MediaManager::releaseReference, model thread).
    engine::MediaItemReference* take() noexcept
    {
        engine::MediaItemReference* taken = reference_;
        reference_ = nullptr;
        return taken;
    }
    // Exchanges the reference and its source with the caller's. Any thread that holds both.
    void swap(engine::MediaItemReference*& reference, engine::MediaItemSource*& source) noexcept
    {
        std::swap(reference_, reference);
        std::swap(media_, source);
    }

private:
    engine::MediaItemSource* media_;
    engine::MediaItemReference* reference_;
};

} // namespace kvl::core::messages::sampler
