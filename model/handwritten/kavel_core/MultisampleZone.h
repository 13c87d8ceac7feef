#pragma once

#include "kavel_core/MultisampleZoneBase.h"

#include <cstdint>

namespace kvl::core {

// One key and velocity range of a multisample. Its four bounds go to its node as messages 0 to 3
// (one int32 each) on every change from the application, also an unchanged one; the crossfade
// widths and the layer stay in the model. A bound outside its attribute's range is refused as a
// read refuses it (ValueOutOfRangeException), before anything is stored or posted, so that the
// byte field never holds a value cut to its low bits. Model thread.
class MultisampleZone : public MultisampleZoneBase
{
public:
    using MultisampleZoneBase::MultisampleZoneBase;

    // The node with the four bounds and the node of the zone's resource (made now when missing).
    mirror::EngineObjectNode* createEngineNode() override;

    void applyLowKey(std::int32_t value) override;
    void applyHighKey(std::int32_t value) override;
    void applyLowVelocity(std::int32_t value) override;
    void applyHighVelocity(std::int32_t value) override;
    // A new sample for the zone's node. The zone's node leaves its multisample's list and comes
    // back with the new sample, so that voices playing the old one end before its node, let go
    // of here, is deleted.
    void setResource(SingleSampleResource* target) override;
};

} // namespace kvl::core
