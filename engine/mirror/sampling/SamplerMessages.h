#pragma once
// The object that carries a single-sample resource's media item to its node (the message
// line::single_sample_resource::message::mediaItem).

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaManager.h"

#include <utility>

namespace kvl::core::messages::sampler {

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
