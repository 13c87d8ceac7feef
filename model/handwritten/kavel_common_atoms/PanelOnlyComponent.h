#pragma once

#include "kavel_common_atoms/PanelOnlyComponentBase.h"

#include <cstdint>

namespace kvl::core {
class Port;
}

namespace kvl::common_atoms {

// The base of the components that only the device's panel uses (labels, images, displays, state
// linkers): their values stay in the model for the panel, and each gets a node that processes
// nothing (PanelOnlyComponentDummyNode), which learns the count of its in ports.
//
// Model thread only.
class PanelOnlyComponent : public PanelOnlyComponentBase
{
public:
    kvl::mirror::EngineObjectNode* createEngineNode() override;
    void insertInPort(kvl::core::Port* item, std::int32_t index) override;
    void removeInPort(kvl::core::Port* item, std::int32_t index, bool deleted = true) override;
    void clearInPorts() override;

private:
    void postInportCount();
};

} // namespace kvl::common_atoms
