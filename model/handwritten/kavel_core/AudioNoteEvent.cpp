/*
 * Turns an audio note into its engine node and keeps that node's sample current. Creation and path
 * changes both go through newPlaybackSample(), which splits the held path and takes a reference to
 * the media item. Creation moves just that reference into the node, while a later path change
 * posts the whole object.
 */
#include "kavel_core/AudioNoteEvent.h"

#include "kavel_core/AudioNoteContentTimeline.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/SharedOnsetEventTimelineReference.h"
#include "kavel_core/WarpEventTimeline.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/messages/kavel_core/AudioNoteEventLine.h"
#include "engine/mirror/timelines/EventNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/timelines/PlaybackPathArgument.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kvl::core {

mirror::EngineObjectNode* AudioNoteEvent::createEngineNode()
{
    // The cast is unchecked, so the content timeline has to be an AudioNoteContentTimeline.
    // Without one, the warp timeline and the onset reference stay null.
    auto* content = static_cast<AudioNoteContentTimeline*>(getContentTimeline());
    mirror::EventTimelineNode* warpTimeline = nullptr;
    mirror::EngineObjectNode* onsetReference = nullptr;
    if (content) {
        warpTimeline = static_cast<mirror::EventTimelineNode*>(
            nodeOf<mirror::EngineObjectNode>(content->getWarpEventTimeline()));
        onsetReference = nodeOf<mirror::EngineObjectNode>(content->getOnsetEventTimelineReference());
    }
    const mirror::AudioNoteSettings settings{.warpMode = ordinalOf(getWarpMode()),
                                             .fadeIn = getFadeIn(),
                                             .fadeOut = getFadeOut(),
                                             .preserveOnsetsMode = ordinalOf(getPreserveOnsetsMode()),
                                             .warpGrainSize = ordinalOf(getWarpGrainSize()),
                                             .previewOnsets = getPreviewOnsets(),
                                             .reverse = getReverse(),
                                             .sampleStartTime = getSampleStartTime(),
                                             .sampleStopTime = getSampleStopTime()};
    // The object is owned here, and its sample alone moves into the node; the rest is freed on
    // return.
    std::unique_ptr<mirror::PlaybackPathArgument> path(newPlaybackSample());
    return new mirror::AudioNoteEventNode(this, getTime(), getDuration(),
                                          nodeOf<mirror::EngineObjectNode>(content), getIsEffectivelyMuted(),
                                          warpTimeline, onsetReference, std::move(path->sample), settings);
}

void AudioNoteEvent::applyLocalPlaybackPath(const base::core::String& value)
{
    // The store comes first because newPlaybackSample() reads the field. Without a node nothing is
    // acquired, and createEngineNode() picks the path up later.
    olvest::core::storeIfChanged(localPlaybackPath_, value);
    if (engineNodeIfCreated())
        line::audio_note_event::postLocalPlaybackPath(*this, newPlaybackSample());
}

mirror::PlaybackPathArgument* AudioNoteEvent::newPlaybackSample() const
{
    // For example, "kit.bin?12" splits into the file "kit.bin" and the number 12.
    engine::MediaPath split = engine::splitMediaPath(localPlaybackPath_);
    if (split.badOffset)
        std::fputs(("Audio note event: no item number after the last \"?\" of the local playback path \"" +
                    localPlaybackPath_.toUtf8() + "\"; the path is taken whole\n")
                       .c_str(),
                   stderr);
    std::unique_ptr<engine::MediaItemHandle> sample;
    const mirror::EngineContext* context = engineContext();
    // An item is acquired only when there is a context with media and the path names an item.
    // Otherwise the result still carries the path, with a null sample, so that the node hears of
    // the change.
    if (engine::MediaItemSource* media = context ? context->media() : nullptr;
        media && split.namesMediaItem())
        sample = std::make_unique<engine::MediaItemHandle>(
            *media, media->acquireSampleMediaItem(split.file, static_cast<std::uint64_t>(split.offset)));
    return new mirror::PlaybackPathArgument(std::move(split), std::move(sample));
}

} // namespace kvl::core
