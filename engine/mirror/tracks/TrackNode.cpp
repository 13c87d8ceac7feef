#include "engine/mirror/tracks/TrackNode.h"

namespace kvl::core {

TrackNode::~TrackNode()
{
    delete timeline_;
}

engine::ProcessFunction TrackNode::getProcessFunction()
{
    return isChannelActive() ? ModuleNode::getProcessFunction() : engine::ProcessFunction{};
}

void TrackNode::setParentActive(bool active)
{
    const bool wasActive = isChannelActive();
    TrackOrTrackGroupNode::setParentActive(active);
    refreshProcessFunction(nullptr);
    if (wasActive && !isChannelActive())
        resetState();
}

} // namespace kvl::core
