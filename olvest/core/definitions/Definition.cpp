/*
 * Reaches a definition's model through its module, giving null while it has no module.
 */
#include "olvest/core/definitions/Definition.h"

#include "olvest/core/definitions/ModuleDefinition.h"

namespace olvest::core {

Model* Definition::getModel() const
{
    ModuleDefinition* module = getModule();
    return module ? module->getModel() : nullptr;
}

} // namespace olvest::core
