#include "kavel_core/Device.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Component.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/device/DeviceMessages.h"

namespace kvl::core {

void Device::setDeviceContents(Component* target)
{
    DeviceBase::setDeviceContents(target);
    if (!postsToNode(*this))
        return;
    EngineObjectNode* contents = nullptr;
    if (Component* held = getDeviceContents()) {
        contents = held->engineNodeIfCreated();
        if (!contents && (contents = held->getEngineNode()))
            contents->prepare();
    }
    postAttributeChange(messages::device::contents, engine::Arguments::withNodeRef(contents));
}

void Device::applyDeviceContentsDelay(std::int32_t value)
{
    storeAndPostAlways(messages::device::contentsDelay, deviceContentsDelay_, value);
}

void Device::applyEffectiveActive(bool value)
{
    storeAndPostAlways(messages::device::effectiveActive, effectiveActive_, value);
}

} // namespace kvl::core
