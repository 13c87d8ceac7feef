#include "kavel_core/DeviceChainPreviewSession.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Device.h"

namespace kvl::core {

void DeviceChainPreviewSession::setPreviewPlaybackDevice(Device* target)
{
    DeviceChainPreviewSessionBase::setPreviewPlaybackDevice(target);
    // Only under a chain whose node an engine runs: nodes are built for a graph that will play
    // them, never for a document that no engine mirrors.
    const EngineObject* chain = EngineObject::parentWithNode(*this);
    if (Device* held = getPreviewPlaybackDevice(); held && chain && postsToNode(*chain))
        nodeForInsert(*held);
}

} // namespace kvl::core
