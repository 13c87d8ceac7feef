#include "olvest/core/relationships/RelationshipDefinition.h"

namespace olvest::core {

// Function-local statics: definitions are built during other translation units' static
// initialisation, so the kinds must exist on first use.
const base::core::String* RelationshipDefinition::strongKind()
{
    static const base::core::String kind("strong");
    return &kind;
}

const base::core::String* RelationshipDefinition::sharedKind()
{
    static const base::core::String kind("shared");
    return &kind;
}

const base::core::String* RelationshipDefinition::weakKind()
{
    static const base::core::String kind("weak");
    return &kind;
}

} // namespace olvest::core
