#pragma once

#include "base/core/UUID.h"
#include "olvest/core/objects/ModelObject.h"

namespace olvest::core {

// A model object that also has a UUID. The field is declared by the generated class; the "UUID"
// attribute reaches it through these accessors.
class UniqueObject : public ModelObject
{
public:
    virtual base::core::UUID getUuid() const = 0;
    virtual void setUuid(const base::core::UUID& uuid) = 0;
};

} // namespace olvest::core
