#pragma once

#include "kavel_core/SelectableAudioSourceBase.h"

namespace kvl::core {

// The engine's side of every selectable audio source (a track's output before or after its fader,
// a device's or a device chain's output): its node and the delay for recording compensation, which
// reaches the node after every change from the application. Model thread.
class SelectableAudioSource : public SelectableAudioSourceBase
{
public:
    using SelectableAudioSourceBase::SelectableAudioSourceBase;

    mirror::EngineObjectNode* createEngineNode() override;
    // Stores a changed delay, then posts the delay held in every case.
    void applyAbsoluteDelayForRecordingCompensation(std::int32_t value) override;
};

} // namespace kvl::core
