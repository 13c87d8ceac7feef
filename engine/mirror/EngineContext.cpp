/*
 * Sets both media pointers; converting to the MediaItemSource base needs MediaManager's full
 * definition.
 */
#include "engine/mirror/EngineContext.h"

#include "engine/core/media/MediaManager.h"

namespace kvl::mirror {

void EngineContext::setMediaManager(engine::MediaManager* media) noexcept
{
    mediaManager_ = media;
    mediaItems_ = media;
}

} // namespace kvl::mirror
