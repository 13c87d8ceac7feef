#include "kavel_common_atoms/SampleReferenceAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/MediaItemSource.h"
#include "engine/core/media/MediaPath.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/messages/kavel_common_atoms/SampleReferenceAtomLine.h"

#include <cstdio>

namespace kvl::common_atoms {

namespace {

// The item of path from media: none for an empty path, a bad item number (reported once) or no
// media.
engine::MediaItemReference* acquireItemOf(engine::MediaItemSource* media, const base::core::String& path)
{
    const engine::MediaPath split = engine::splitMediaPath(path);
    if (split.badOffset)
        std::fputs(
            ("Sample reference atom: no item number after the last \"?\" of the local playback path \"" +
             path.toUtf8() + "\"; no sample is opened\n")
                .c_str(),
            stderr);
    return media && split.namesMediaItem()
               ? media->acquireSampleMediaItem(split.file, std::uint64_t(split.offset))
               : nullptr;
}

} // namespace

mirror::SampleReferenceSettings processorSettings(const SampleReferenceAtomBase& atom)
{
    const kvl::mirror::EngineContext* context = atom.engineContext();
    engine::MediaItemSource* media = context ? context->media() : nullptr;
    return {media, acquireItemOf(media, atom.getLocalPlaybackPath())};
}

void SampleReferenceAtom::applyLocalPlaybackPath(const base::core::String& value)
{
    olvest::core::storeIfChanged(localPlaybackPath_, value);
    const kvl::mirror::EngineContext* context = engineContext();
    engine::MediaItemSource* media = context ? context->media() : nullptr;
    // Without a node, an engine or media items, a handle would only be made to be dropped.
    if (!engineNodeIfCreated() || !context || !context->queue() || !media)
        return;
    engine::MediaItemReference* reference = acquireItemOf(media, localPlaybackPath_);
    // An owned engine::MediaItemHandle with the reference (none for an empty path).
    line::sample_reference_atom::postMediaItem(*this, new engine::MediaItemHandle(*media, reference));
}

} // namespace kvl::common_atoms
