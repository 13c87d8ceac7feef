#pragma once

// The bodies of GeneratedClass that make instances, for the generated source of each class, which
// instantiates its GeneratedClass explicitly (template class GeneratedClass<...>;). Elsewhere the
// class's definition is only named, so the module's source, which constructs every definition,
// does not instantiate every object class at once.

#include "olvest/core/schema/GeneratedClass.h"

namespace olvest::core {

template <class X, class SuperClass, ClassFacts facts>
base::core::SmartPtr<ModelObject> GeneratedClass<X, SuperClass, facts>::createInstance() const
{
    if constexpr (facts.abstract)
        return ObjectClassDefinition::createInstance();
    else
        return base::core::SmartPtr<X>::fromNew(new X());
}

template <class X, class SuperClass, ClassFacts facts>
base::core::SmartPtr<ModelObject> GeneratedClass<X, SuperClass, facts>::createDefaultInstance() const
{
    if constexpr (facts.defaultInstance) {
        base::core::SmartPtr<ModelObject> object = this->createInstance();
        object->bindRelationships();
        return object;
    } else {
        return ObjectClassDefinition::createDefaultInstance();
    }
}

} // namespace olvest::core
