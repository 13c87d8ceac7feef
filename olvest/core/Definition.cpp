/*
 * Reaches the model through the module, answering null when there is none.
 */
#include "olvest/core/Definition.h"

#include "olvest/core/ModuleDefinition.h"

namespace olvest::core {

Model* Definition::getModel() const
{
    ModuleDefinition* module = getModule();
    return module ? module->getModel() : nullptr;
}

} // namespace olvest::core
