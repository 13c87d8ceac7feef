#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaItem.h"

#include "base/core/String.h"

#include <cstdint>
#include <utility>

namespace engine {

// Where the model thread takes references to sample media items and gives them back: the
// engine's MediaManager, a stand-in in tests. Model thread only.
class MediaItemSource
{
public:
    // A reference to the item of (path, offset); null for an empty path.
    virtual MediaItemReference* acquireSampleMediaItem(const base::core::String& path,
                                                       std::uint64_t offset) = 0;
    // Gives up the reference (null: nothing) and frees the handle.
    virtual void releaseReference(MediaItemReference* handle) = 0;

protected:
    ~MediaItemSource() = default;
};

// A reference to a sample media item, or to none, on its way to a processor as an owned object of
// a message's Arguments. The processor swaps it with the one it held, so that the reference it
// gives up travels back with the message; whatever the handle holds when the Arguments are deleted
// (on the model thread) goes back to its source. A message that is dropped (no node, no engine)
// so loses no reference.
class MediaItemHandle final : public OwnedObject
{
public:
    MediaItemHandle(MediaItemSource& source, MediaItemReference* reference) noexcept
        : source_(&source), reference_(reference)
    {
    }
    MediaItemHandle(const MediaItemHandle&) = delete;
    MediaItemHandle& operator=(const MediaItemHandle&) = delete;
    ~MediaItemHandle() override
    {
        if (reference_)
            source_->releaseReference(reference_);
    }

    MediaItemReference* reference() const noexcept { return reference_; }
    // The item referred to; null for none.
    MediaItem* item() const noexcept { return reference_ ? reference_->item : nullptr; }
    // Exchanges the references (and their sources). Any thread that holds both.
    void swap(MediaItemHandle& other) noexcept
    {
        std::swap(source_, other.source_);
        std::swap(reference_, other.reference_);
    }

private:
    MediaItemSource* source_;
    MediaItemReference* reference_;
};

} // namespace engine
