#include "kavel_core/Device.h"
#include "kavel_core/DelayBounds.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/Component.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/device/DeviceMessages.h"
#include "engine/mirror/device/DeviceNode.h"
#include "olvest/core/attributes/AttributeField.h"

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
    checkDelayFrames(*this, "device_contents_delay", value);
    olvest::core::storeIfChanged(deviceContentsDelay_, value);
    // The bypass delays' lines are made here, never on the audio thread.
    if (engineNodeIfCreated())
        postAttributeChange(messages::device::contentsDelay, DeviceNode::contentsDelayArguments(value));
}

void Device::applyEffectiveActive(bool value)
{
    storeAndPostAlways(messages::device::effectiveActive, effectiveActive_, value);
}

} // namespace kvl::core
