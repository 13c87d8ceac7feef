#include "kavel_common_atoms/SampleReferenceAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaItemSource.h"
#include "engine/core/media/MediaPath.h"
#include "engine/mirror/EngineContext.h"

#include <cstdio>

namespace kvl::common_atoms {

void SampleReferenceAtom::applyLocalPlaybackPath(const base::core::String& value)
{
    olvest::core::storeIfChanged(localPlaybackPath_, value);
    const kvl::core::EngineContext* context = engineContext();
    engine::MediaItemSource* media = context ? context->media() : nullptr;
    // Without a node, an engine or media items, a handle would only be made to be dropped.
    if (!engineNodeIfCreated() || !context || !context->queue() || !media)
        return;
    const engine::MediaPath split = engine::splitMediaPath(localPlaybackPath_);
    if (split.badOffset)
        std::fputs(
            ("Sample reference atom: no item number after the last \"?\" of the local playback path \"" +
             localPlaybackPath_.toUtf8() + "\"; no sample is opened\n")
                .c_str(),
            stderr);
    engine::MediaItemReference* reference =
        split.namesMediaItem() ? media->acquireSampleMediaItem(split.file, std::uint64_t(split.offset))
                               : nullptr;
    auto* arguments = new engine::Arguments();
    arguments->appendOwnedObject(new engine::MediaItemHandle(*media, reference));
    postAttributeChange(sampleCommand, arguments);
}

} // namespace kvl::common_atoms
