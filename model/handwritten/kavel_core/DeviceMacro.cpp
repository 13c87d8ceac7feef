#include "kavel_core/DeviceMacro.h"

#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/ModulationSourceAtom.h"

#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/device/DeviceMacroNode.h"

namespace kvl::core {

EngineObjectNode* DeviceMacro::createEngineNode()
{
    const auto componentNode = [](EngineObject* object) {
        return object ? dynamic_cast<ComponentNode*>(object->getEngineNode()) : nullptr;
    };
    ComponentNode* source = componentNode(getSource());
    ComponentNode* amount = componentNode(getAmount());
    return new DeviceMacroNode(this, source, amount);
}

} // namespace kvl::core
