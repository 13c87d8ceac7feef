#pragma once

#include "olvest/core/definitions/Definition.h"

#include <cstdint>
#include <map>
#include <vector>

namespace olvest::core {

class AttributeDefinition;
class ClassInvariant;
class ClassType;
class MemberDefinition;
class ModelObject;
class OperationDefinition;
class PropertyDefinition;
class RelationshipDefinition;

// What an object reader delivers at the start of every object: resolved by id when the id is not
// 0, else by (qualified) name.
struct ClassReference
{
    std::int32_t classId = 0;
    base::core::String name;
};

// The run-time description of one model class: its id, its place in the class tree and its members.
// Generated code derives one XClass per model class and fills it through the construction
// protocol: the module registers the class, the model adds the module, then the three passes
// initializeSupertypes, initializeMembers and resolveMembers run over all classes. Read-only
// afterwards and shared by all threads.
class ClassDefinition : public DefinitionWithType
{
public:
    ClassDefinition(const base::core::String& name, std::int32_t classId);
    ~ClassDefinition() override;

    ModuleDefinition* getModule() const override { return module_; }
    // The class's ClassType.
    base::core::SmartPtr<Type> getType() const override;

    virtual bool isAbstract() const { return false; }
    virtual bool hasDefaultInstance() const { return false; }
    // A default object of the class; only classes with hasDefaultInstance provide one. The class
    // definitions of the schema (ObjectClassDefinition) report an illegal state and answer null.
    virtual base::core::SmartPtr<ModelObject> createDefaultInstance() const = 0;
    // A new object of exactly this class, fields at their initial values, relationships not yet
    // bound. Abstract classes report an illegal state and answer null (ObjectClassDefinition).
    virtual base::core::SmartPtr<ModelObject> createInstance() const = 0;
    // Reports "Not implemented"; the text is not used.
    virtual void notImplemented(const base::core::String& text) const;

    // The three passes of module initialisation, run in registration order over all classes.
    virtual void initializeSupertypes() {}
    virtual void initializeMembers() {}
    virtual void resolveMembers() {}

    // Sets the module and the qualified name "module.class"; called by the registering module.
    void setModule(ModuleDefinition* module);
    // Stores the superclass and appends this class to its subclasses; null only clears it.
    void setSuperclass(ClassDefinition* superclass);

    ClassDefinition* getSuperclass() const noexcept { return superclass_; }
    const std::vector<ClassDefinition*>& getSubclasses() const noexcept { return subclasses_; }
    std::int32_t getId() const noexcept { return classReference_.classId; }
    const base::core::String& getQualifiedName() const noexcept { return qualifiedName_; }
    const ClassReference& getClassReference() const noexcept { return classReference_; }

    // Member order: the id attribute first, then the members from the root class down.
    const std::vector<base::core::SmartPtr<MemberDefinition>>& getMembers() const noexcept
    {
        return members_;
    }
    // Attributes and relationships in member order: the order of writing and of compact reading.
    const std::vector<PropertyDefinition*>& getProperties() const noexcept { return properties_; }
    const std::vector<AttributeDefinition*>& getAttributes() const noexcept { return attributes_; }
    const std::vector<RelationshipDefinition*>& getRelationships() const noexcept { return relationships_; }
    // The owning relationships: an object's children are exactly what these hold.
    const std::vector<RelationshipDefinition*>& getStrongRelationships() const noexcept
    {
        return strongRelationships_;
    }
    const std::vector<OperationDefinition*>& getOperations() const noexcept { return operations_; }
    const std::vector<base::core::SmartPtr<ClassInvariant>>& getInvariants() const noexcept
    {
        return invariants_;
    }

    // True when other is this class or one of its superclasses.
    bool isSubclassOf(const ClassDefinition* other) const noexcept;

    // Takes a reference to member and indexes it; a later member of the same name or id replaces
    // the earlier one in the maps, the lists keep both. Id 0 is not indexed by id.
    void addMemberDefinition(MemberDefinition* member);

    // Lookups answer null when nothing matches or the member found is of another kind.
    MemberDefinition* findMemberByName(const base::core::String& name) const;
    PropertyDefinition* findPropertyByName(const base::core::String& name) const;
    AttributeDefinition* findAttributeByName(const base::core::String& name) const;
    RelationshipDefinition* findRelationshipByName(const base::core::String& name) const;
    MemberDefinition* findMemberById(std::int32_t memberId) const;
    PropertyDefinition* findPropertyById(std::int32_t memberId) const;

    // Appends an invariant; while the class is built, like its members. An object checks its
    // class's invariants (ModelObject::checkInvariants).
    void addInvariant(ClassInvariant* invariant);

private:
    ClassReference classReference_;
    base::core::String qualifiedName_;
    ClassDefinition* superclass_ = nullptr;
    std::vector<ClassDefinition*> subclasses_;
    std::vector<base::core::SmartPtr<MemberDefinition>> members_;
    std::map<base::core::String, MemberDefinition*> membersByName_;
    std::map<std::int32_t, MemberDefinition*> membersById_;
    // The same ids, each with its member if that is a property, else null: readers look every
    // property up by id, without a dynamic_cast each time.
    std::map<std::int32_t, PropertyDefinition*> propertiesById_;
    std::vector<PropertyDefinition*> properties_;
    std::vector<AttributeDefinition*> attributes_;
    std::vector<RelationshipDefinition*> relationships_;
    std::vector<RelationshipDefinition*> strongRelationships_;
    std::vector<OperationDefinition*> operations_;
    std::vector<base::core::SmartPtr<ClassInvariant>> invariants_;
    ModuleDefinition* module_ = nullptr;
    base::core::SmartPtr<ClassType> type_;
};

} // namespace olvest::core
