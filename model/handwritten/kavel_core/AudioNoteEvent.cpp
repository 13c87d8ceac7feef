#include "kavel_core/AudioNoteEvent.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EventMessages.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace kvl::core {

namespace event = messages::event;

void AudioNoteEvent::applyLocalPlaybackPath(const base::core::String& value)
{
    olvest::core::storeIfChanged(localPlaybackPath_, value);
    if (!engineNodeIfCreated())
        return;
    auto* arguments = new engine::Arguments();
    arguments->appendOwnedObject(newPlaybackSample());
    postAttributeChange(event::localPlaybackPath, arguments);
}

event::PlaybackPathArgument* AudioNoteEvent::newPlaybackSample() const
{
    engine::MediaPath split = engine::splitMediaPath(localPlaybackPath_);
    if (split.badOffset)
        std::fputs(("Audio note event: no item number after the last \"?\" of the local playback path \"" +
                    localPlaybackPath_.toUtf8() + "\"; the path is taken whole\n")
                       .c_str(),
                   stderr);
    std::unique_ptr<engine::MediaItemHandle> sample;
    const EngineContext* context = engineContext();
    if (engine::MediaItemSource* media = context ? context->media() : nullptr;
        media && split.namesMediaItem())
        sample = std::make_unique<engine::MediaItemHandle>(
            *media, media->acquireSampleMediaItem(split.file, static_cast<std::uint64_t>(split.offset)));
    return new event::PlaybackPathArgument(std::move(split), std::move(sample));
}

} // namespace kvl::core
