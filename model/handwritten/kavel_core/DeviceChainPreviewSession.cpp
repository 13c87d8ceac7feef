#include "kavel_core/DeviceChainPreviewSession.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Device.h"

namespace kvl::core {

void DeviceChainPreviewSession::setPreviewPlaybackDevice(Device* target)
{
    DeviceChainPreviewSessionBase::setPreviewPlaybackDevice(target);
    Device* held = getPreviewPlaybackDevice();
    const EngineContext* context = held ? held->engineContext() : nullptr;
    if (context && context->queue())
        nodeForInsert(*held);
}

} // namespace kvl::core
