/*
 * Creates a macro's node from the nodes of its source and its amount.
 */
#include "kavel_core/DeviceMacro.h"

#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/ModulationSourceAtom.h"

#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/device/DeviceMacroNode.h"

namespace kvl::core {

mirror::EngineObjectNode* DeviceMacro::createEngineNode()
{
    const auto componentNode = [](EngineObject* object) {
        // A missing object, or a node that is no ComponentNode, gives null, which is passed on to
        // the macro's node.
        return object ? dynamic_cast<mirror::ComponentNode*>(object->getEngineNode()) : nullptr;
    };
    mirror::ComponentNode* source = componentNode(getSource());
    mirror::ComponentNode* amount = componentNode(getAmount());
    return new mirror::DeviceMacroNode(this, source, amount);
}

} // namespace kvl::core
