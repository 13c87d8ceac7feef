#pragma once

#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/definitions/ClassDefinition.h"

namespace olvest::core {

// Base of every class definition of the generated schema, and the class of the framework's root
// class "object". Every object class's first member is its own instance of the id attribute.
class ObjectClassDefinition : public ClassDefinition
{
public:
    // The implicit identity attribute "managed_object_ID" (member id 14, flag 1, no default, no
    // limits). Its value is the object id field of the model object; the "object" class declares it.
    class IDAttributeDefinition : public Int32AttributeDefinition
    {
    public:
        explicit IDAttributeDefinition(ClassDefinition* objectClass);

        std::int32_t getValue(ModelObject* object) const override;
        void setValueRaw(ModelObject* object, std::int32_t value) const override;
        // Ids are given locally and never recorded for the application: both store.
        void setValue(ModelObject* object, std::int32_t value) const override;
        void setValueThroughObject(ModelObject* object, std::int32_t value) const override;
    };

    ObjectClassDefinition(const base::core::String& name, std::int32_t classId);
    ~ObjectClassDefinition() override;

    bool isAbstract() const override { return true; }
    // The framework's answers for a class that provides neither: the illegal states "<qualified
    // name> does not have a default constructor" and "Cannot allocate an instance of a class that
    // is abstract" (reported as from ClassDefinition), and null.
    base::core::SmartPtr<ModelObject> createDefaultInstance() const override;
    base::core::SmartPtr<ModelObject> createInstance() const override;
    // Creates and adds the id attribute. Generated classes run this first.
    void initializeMembers() override;

    virtual IDAttributeDefinition* getIdAttributeDefinition() const { return idAttribute_.get(); }

private:
    base::core::SmartPtr<IDAttributeDefinition> idAttribute_;
};

class CoreModuleDefinition;

// The framework's core module, reached from any class through its module's model (or directly for
// the core classes, whose passes run before the core module is in a model).
CoreModuleDefinition* coreModuleOf(const ClassDefinition* classDefinition);

} // namespace olvest::core
