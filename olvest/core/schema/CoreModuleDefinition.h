#pragma once

#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/schema/ObjectClassDefinition.h"
#include "olvest/core/schema/UniqueObjectClassDefinition.h"

namespace olvest::core {

// The framework's module "core" with its two abstract classes, "object" (id 10) and
// "unique_object" (id 11, superclass "object"). Complete when constructed: the three passes have
// run on both, so it is ready before any schema module is installed.
class CoreModuleDefinition : public ModuleDefinition
{
public:
    CoreModuleDefinition();
    ~CoreModuleDefinition() override;

    ObjectClassDefinition* getObjectClass() const noexcept { return objectClass_.get(); }
    UniqueObjectClassDefinition* getUniqueObjectClass() const noexcept { return uniqueObjectClass_.get(); }

private:
    base::core::SmartPtr<ObjectClassDefinition> objectClass_;
    base::core::SmartPtr<UniqueObjectClassDefinition> uniqueObjectClass_;
};

} // namespace olvest::core
