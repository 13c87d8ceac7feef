#pragma once

#include "kavel_core/TrackBase.h"

namespace kvl::core {

// The engine's side of a track: its node takes part in its group's run order while it and every
// enclosing group are active. Model thread.
class Track : public TrackBase
{
public:
    using TrackBase::TrackBase;

    EngineObjectNode* createEngineNode() override;
    // The launcher's clips come with the track's sequencing; until then there is nothing to let go.
    void aboutToRemoveLauncherClip(NoteClipEvent*) override {}
};

} // namespace kvl::core
