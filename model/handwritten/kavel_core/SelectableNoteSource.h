#pragma once

#include "kavel_core/SelectableNoteSourceBase.h"

namespace kvl::core {

// The engine's side of every selectable note source (a track's, a device's or a device chain's
// note output): its node and the MIDI channel, which reaches the node after every change from the
// application. Model thread.
class SelectableNoteSource : public SelectableNoteSourceBase
{
public:
    using SelectableNoteSourceBase::SelectableNoteSourceBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
