#pragma once

#include "engine/mirror/ComponentNode.h"

namespace engine {
struct BlockContext;
}

namespace kvl::core {

// The node of the transport's groove. The document root (or a preview transport) runs its slice
// step before the transport advances; the groove's timing tables come with the groove's own work,
// and until then the step leaves the context's groove fields as they are. Audio thread.
class GrooveNode : public ComponentNode
{
public:
    using ComponentNode::ComponentNode;

    virtual void processBlock(const engine::BlockContext&) {}
};

} // namespace kvl::core
