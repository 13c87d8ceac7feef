#pragma once

#include "olvest/core/attributes/UUIDAttributeDefinition.h"
#include "olvest/core/schema/ObjectClassDefinition.h"

namespace olvest::core {

// The class of the framework class "unique_object" and of generated classes derived from it:
// objects that carry a base::core::UUID as their second member.
class UniqueObjectClassDefinition : public ObjectClassDefinition
{
public:
    // The attribute "UUID" (member id 15, flag 0), read and written through the object's UUID
    // accessors; the "unique_object" class declares it.
    class UUIDAttributeDefinition : public core::UUIDAttributeDefinition
    {
    public:
        explicit UUIDAttributeDefinition(ClassDefinition* uniqueObjectClass);

        base::core::UUID getValue(ModelObject* object) const override;
        void setValueRaw(ModelObject* object, const base::core::UUID& value) const override;
        void setValue(ModelObject* object, const base::core::UUID& value) const override;
        void setValueThroughObject(ModelObject* object, const base::core::UUID& value) const override;
    };

    UniqueObjectClassDefinition(const base::core::String& name, std::int32_t classId);
    ~UniqueObjectClassDefinition() override;

    bool isAbstract() const override { return true; }
    // The superclass is the core "object" class.
    void initializeSupertypes() override;
    // The id attribute, then the UUID attribute.
    void initializeMembers() override;

    virtual UUIDAttributeDefinition* getUuidAttributeDefinition() const { return uuidAttribute_.get(); }

private:
    base::core::SmartPtr<UUIDAttributeDefinition> uuidAttribute_;
};

} // namespace olvest::core
