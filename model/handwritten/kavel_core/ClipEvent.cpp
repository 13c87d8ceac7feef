/*
 * Gathers the settings a clip's node starts with, and has a track's sequencer forget a clip
 * deleted from it.
 */
#include "kavel_core/ClipEvent.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Track.h"

#include "engine/mirror/messages/kavel_core/TrackLine.h"

namespace kvl::core {

mirror::ClipSettings ClipEvent::clipSettings() const
{
    // A missing enumeration value goes in as 0, the same as a value whose id is 0.
    return {.followAction = ordinalOf(getFollowAction()),
            .launchQuantization = ordinalOf(getLaunchQuantization()),
            .followActionDelay = getFollowActionDelay(),
            .useLoopStartAsQuantizationReference = getUseLoopStartAsQuantizationReference()};
}

void ClipEvent::detachedFromObserver(olvest::core::ModelObject* observer, bool deleted)
{
    ClipEventBase::detachedFromObserver(observer, deleted);
    // Other observers, moves and clips without a node post nothing.
    if (auto* track = dynamic_cast<Track*>(observer); track && deleted && engineNodeIfCreated())
        line::track::postForgetLauncherClip(*track, engineNodeIfCreated());
}

} // namespace kvl::core
