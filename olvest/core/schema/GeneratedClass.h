#pragma once

#include "olvest/core/definitions/ModuleTable.h"
#include "olvest/core/schema/CoreModuleDefinition.h"

#include <type_traits>
#include <utility>

namespace olvest::core {

// The facts that place a generated class: the slot of its module in moduleTable, its index in the
// module's registration order, and whether it is abstract or has a default instance.
struct ClassFacts
{
    int moduleSlot;
    int classIndex;
    bool abstract = false;
    bool defaultInstance = false;
};

// The definition of the class these facts place; its module is installed.
template <ClassFacts facts> ClassDefinition* definitionOf()
{
    return moduleTable[facts.moduleSlot]->classAt(static_cast<std::size_t>(facts.classIndex));
}

// What every generated XBase repeats, so that the generated class only names its facts: X is the
// class (generated, or written by hand over XBase), Super the superclass's X (or the framework's
// ModelObject or UniqueObject).
template <class X, class Super, ClassFacts facts> class GeneratedObject : public Super
{
public:
    // An array attribute's recording setter and its definition's setValue only record: the field
    // changes when the application's value comes back through the apply hook.
    static constexpr bool arraySettersRecordOnly = true;

    ClassDefinition* getDefinition() const override { return definitionOf<facts>(); }

    // A new X from its class definition, its relationships bound; the module is installed.
    static base::core::SmartPtr<X> newInstance() requires(!facts.abstract)
    {
        base::core::SmartPtr<ModelObject> object = definitionOf<facts>()->createInstance();
        object->bindRelationships();
        return base::core::staticPointerCast<X>(std::move(object));
    }
};

// What every generated class definition XClass repeats: its answers about instances and its
// superclass. SuperClass is the superclass's XClass, or the framework's ObjectClassDefinition or
// UniqueObjectClassDefinition. A subclass's definition passes its own name and id on.
template <class X, class SuperClass, ClassFacts facts> class GeneratedClass : public SuperClass
{
public:
    static constexpr ClassFacts classFacts = facts;

    GeneratedClass(const base::core::String& name, std::int32_t classId) : SuperClass(name, classId) {}

    bool isAbstract() const override { return facts.abstract; }
    bool hasDefaultInstance() const override { return facts.defaultInstance; }

    // Defined in GeneratedClassInstances.h, which the source of each class instantiates: making
    // an instance builds the whole object class, which only that source needs to see.
    base::core::SmartPtr<ModelObject> createInstance() const override;
    base::core::SmartPtr<ModelObject> createDefaultInstance() const override;

    void initializeSupertypes() override { this->setSuperclass(superclass()); }

protected:
    // Creates a member's definition through its factory (which a subclass's re-declaration
    // overrides), keeps it in its slot and adds it to the class.
    template <class Slot> void addMember(base::core::SmartPtr<Slot>& slot, Slot* definition)
    {
        slot.assign(definition);
        this->addMemberDefinition(definition);
    }

private:
    ClassDefinition* superclass() const
    {
        if constexpr (std::is_same_v<SuperClass, ObjectClassDefinition>)
            return coreModuleOf(this)->getObjectClass();
        else if constexpr (std::is_same_v<SuperClass, UniqueObjectClassDefinition>)
            return coreModuleOf(this)->getUniqueObjectClass();
        else
            return definitionOf<SuperClass::classFacts>();
    }
};

} // namespace olvest::core
