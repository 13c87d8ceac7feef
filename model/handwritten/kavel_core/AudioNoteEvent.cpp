#include "kavel_core/AudioNoteEvent.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EventMessages.h"

#include <cstdio>
#include <string>

namespace kvl::core {

namespace event = messages::event;

void AudioNoteEvent::applyWarpMode(olvest::core::EnumValue* value)
{
    storeAndPostOrdinal(event::warpMode, warpMode_, value);
}

void AudioNoteEvent::applyPreserveOnsetsMode(olvest::core::EnumValue* value)
{
    storeAndPostOrdinal(event::preserveOnsetsMode, preserveOnsetsMode_, value);
}

void AudioNoteEvent::applyWarpGrainSize(olvest::core::EnumValue* value)
{
    storeAndPostOrdinal(event::warpGrainSize, warpGrainSize_, value);
}

void AudioNoteEvent::applyPreviewOnsets(bool value)
{
    storeAndPostAlways(event::previewOnsets, previewOnsets_, value);
}

void AudioNoteEvent::applyFadeIn(bool value)
{
    storeAndPostAlways(event::fadeIn, fadeIn_, value);
}

void AudioNoteEvent::applyFadeOut(bool value)
{
    storeAndPostAlways(event::fadeOut, fadeOut_, value);
}

void AudioNoteEvent::applyLocalPlaybackPath(const base::core::String& value)
{
    olvest::core::storeIfChanged(localPlaybackPath_, value);
    if (!engineNodeIfCreated())
        return;
    engine::MediaPath split = engine::splitMediaPath(localPlaybackPath_);
    if (split.badOffset)
        std::fputs(("Audio note event: no item number after the last \"?\" of the local playback path \"" +
                    localPlaybackPath_.toUtf8() + "\"; the path is taken whole\n")
                       .c_str(),
                   stderr);
    auto* arguments = new engine::Arguments();
    arguments->appendOwnedObject(new event::PlaybackPathArgument(std::move(split)));
    postAttributeChange(event::localPlaybackPath, arguments);
}

void AudioNoteEvent::applySampleStartTime(double value)
{
    storeAndPostAlways(event::sampleStartTime, sampleStartTime_, value);
}

void AudioNoteEvent::applySampleStopTime(double value)
{
    storeAndPostAlways(event::sampleStopTime, sampleStopTime_, value);
}

void AudioNoteEvent::applyReverse(bool value)
{
    storeAndPostAlways(event::reverse, reverse_, value);
}

} // namespace kvl::core
