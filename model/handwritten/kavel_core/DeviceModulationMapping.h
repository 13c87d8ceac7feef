#pragma once

#include "kavel_core/DeviceModulationMappingBase.h"

namespace kvl::core {

// The engine's side of one modulation of a value atom by a modulation source: its node reads the
// source's node (built here when it has none); the amount and the relative delay reach the node
// every time the application applies them, the delay with its line made here.
//
// No node tree owns the node: the value atom's node only lists it. While the engine runs, the node
// goes back the engine's way when the mapping is deleted (the queue deletes both once the audio
// thread lets go); inside the deletion of a removed component it goes with the nodes dropped there;
// with no engine left (the document's nodes already deleted) this object deletes it. Model thread.
class DeviceModulationMapping : public DeviceModulationMappingBase
{
public:
    using DeviceModulationMappingBase::DeviceModulationMappingBase;

    mirror::EngineObjectNode* createEngineNode() override;
    void applyRelativeDelay(std::int32_t value) override;
    bool prepareForDeletion() override;

private:
    const mirror::EngineContext* nodeContext_ = nullptr; // the engine context its node was made in
};

} // namespace kvl::core
