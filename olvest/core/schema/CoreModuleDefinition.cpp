/*
 * Both classes are added before initializeClasses runs, because their passes find this module
 * through getModule; its members are already built when the constructor body starts.
 */
#include "olvest/core/schema/CoreModuleDefinition.h"

namespace olvest::core {

CoreModuleDefinition::CoreModuleDefinition()
    : ModuleDefinition("core"), objectClass_(new ObjectClassDefinition("object", 10)),
      uniqueObjectClass_(new UniqueObjectClassDefinition("unique_object", 11))
{
    addClassDefinition(objectClass_.get());
    addClassDefinition(uniqueObjectClass_.get());
    initializeClasses();
}

CoreModuleDefinition::~CoreModuleDefinition() = default;

} // namespace olvest::core
