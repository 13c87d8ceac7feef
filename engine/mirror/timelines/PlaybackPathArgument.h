#pragma once
// What an audio note's local playback path message carries to its node.

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaItemSource.h"
#include "engine/core/media/MediaPath.h"

#include <memory>
#include <utility>

namespace kvl::mirror {

// An audio note's "local_playback_path" split into its file and item (engine::splitMediaPath),
// and the reference to that media item taken on the model thread (null where the document has no
// media source), made on the model thread and deleted with the message's arguments. The node swaps
// the reference with the one it held, so that the old one goes back with the arguments. A path
// whose item number was bad arrives whole with item 0 and badOffset set, and no media item is
// made of it: the reference then refers to none.
struct PlaybackPathArgument final : engine::OwnedObject
{
    PlaybackPathArgument(engine::MediaPath split, std::unique_ptr<engine::MediaItemHandle> reference)
        : path(std::move(split)), sample(std::move(reference))
    {
    }
    engine::MediaPath path;
    std::unique_ptr<engine::MediaItemHandle> sample;
};

} // namespace kvl::mirror
