#pragma once

#include "kavel_core/DrumPadsBase.h"

#include "engine/mirror/chains/DrumPadsNode.h"

#include <cstdint>
#include <vector>

namespace kvl::core {

// The engine's side of a drum device's pads: a container of nested chains (the pads' chains) that
// also hands its chokes to its node as one sorted table (line::drum_pads::postChokeTable). The
// table is built anew and posted whenever the choke list changes (insert, remove, clear) and
// whenever an inserted choke changes a key, so the node never keeps a choke that the model
// dropped. Model thread.
class DrumPads : public DrumPadsBase
{
public:
    using DrumPadsBase::DrumPadsBase;

    // The pads' node with the current choke table.
    mirror::EngineObjectNode* createEngineNode() override;

    // The chokes whose keys both lie in 0 to 127, as (source, destination) pairs, sorted
    // ascending; equal entries stay.
    std::vector<mirror::DrumPadsNode::ChokeEntry> chokeTable() const;

    void insertChoke(DrumChoke* item, std::int32_t index) override;
    void removeChoke(DrumChoke* item, std::int32_t index, bool deleted = true) override;
    void clearChokes() override;
    // A choke in this container changed a key.
    void chokeChanged();

private:
    void postChokeTable();
};

} // namespace kvl::core
