/*
 * Builds the engine node of a device from the nodes of its parts: the enabled atom, the shared
 * memory helper and the contents, whose nodes are asked for on the way.
 */
#include "kavel_core/NativeDevice.h"

#include "kavel_core/Component.h"
#include "kavel_core/DeviceEnabledValueAtom.h"
#include "kavel_core/EngineSharedMemoryHelper.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/device/DeviceNode.h"

namespace kvl::core {

EngineObjectNode* NativeDevice::createEngineNode()
{
    const EngineContext* context = engineContext();
    // Without an engine context the node starts with a default format.
    auto* node = new NativeDeviceNode(this, context ? context->format() : engine::ProcessingFormat{},
                                      getHasAudioOutput(), getHasNoteOutput());
    // A missing part and a node of another type both end as null here.
    const auto componentNode = [](EngineObject* object) {
        return object ? dynamic_cast<ComponentNode*>(object->getEngineNode()) : nullptr;
    };
    EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper();
    node->syncFromParts(componentNode(getEnabled()),
                        helper ? dynamic_cast<EngineSharedMemoryHelperNode*>(helper->getEngineNode())
                               : nullptr,
                        componentNode(getDeviceContents()), getDeviceContentsDelay(), getEffectiveActive());
    return node;
}

} // namespace kvl::core
