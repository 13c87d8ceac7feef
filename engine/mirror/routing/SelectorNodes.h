#pragma once

#include "engine/mirror/EngineObjectNode.h"

#include <cstdint>

namespace kvl::core {

// The node of a source selector: the node of the source bus that a routing component takes its
// input from (none while the selector is empty) and the compensation delay, as the selector posts
// them. Reading and delaying the selected signal comes with the routing components' own work.
// Audio thread, apart from construction.
class SourceSelectorNode : public EngineObjectNode
{
public:
    SourceSelectorNode(EngineObject* object, engine::EngineNode* source, std::int32_t delay) noexcept
        : EngineObjectNode(object), source_(source), delay_(delay)
    {
    }

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    engine::EngineNode* source() const noexcept { return source_; }
    std::int32_t compensationDelay() const noexcept { return delay_; }

private:
    engine::EngineNode* source_;
    std::int32_t delay_;
};

// The node of a destination selector. What it selects comes with the routing components' own
// work.
class DestinationSelectorNode : public EngineObjectNode
{
public:
    using EngineObjectNode::EngineObjectNode;
};

} // namespace kvl::core
