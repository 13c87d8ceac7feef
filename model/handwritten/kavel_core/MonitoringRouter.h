#pragma once

#include "kavel_core/MonitoringRouterBase.h"

namespace kvl::core {

// The engine's side of the document's monitoring router: its node, and the two switches (mono
// preview, solo as cue), which reach the node after every change from the application. Model
// thread.
class MonitoringRouter : public MonitoringRouterBase
{
public:
    using MonitoringRouterBase::MonitoringRouterBase;

    EngineObjectNode* createEngineNode() override;
    // Each stores a changed switch, then posts the switch held in every case.
    void applySoloAsCue(bool value) override;
    void applyMonoPreview(bool value) override;
};

} // namespace kvl::core
