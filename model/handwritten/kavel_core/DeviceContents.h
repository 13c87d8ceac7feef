#pragma once

#include "kavel_core/DeviceContentsBase.h"

#include <cstdint>
#include <vector>

namespace kvl::core {

// The engine's side of a native device's contents, the generic module of its atoms: the child
// list, the polyphony, the execution order, the sleep settings and the wake-up reach the contents'
// node as they are applied (the child list in step with the model: an inserted child with its
// node, built and prepared when it has none; a removal or a clear posted while the items are
// still listed). The node comes with the device nodes; until then a contents has none and posts
// nothing. Model thread.
class DeviceContents : public DeviceContentsBase
{
public:
    using DeviceContentsBase::DeviceContentsBase;

    // A contents node with the device type, children, proxies, wiring, execution order and sleep
    // settings of this contents, synchronised here while it is unreachable.
    mirror::EngineObjectNode* createEngineNode() override;

    void insertChildComponent(Component* item, std::int32_t index) override;
    void removeChildComponent(Component* item, std::int32_t index, bool deleted = true) override;
    void clearChildComponents() override;
    // The generated hook (posted in every case); then every child re-sends its voice settings.
    void applyPolyphony(std::int32_t value) override;
    void applyChildComponentExecutionOrder(const std::vector<std::int16_t>& value) override;
    void doWakeUp() override;
};

} // namespace kvl::core
