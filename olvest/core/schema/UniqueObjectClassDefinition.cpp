/*
 * Adds a UUID attribute to what the root class provides and places the class under object. The
 * attribute passes every read and write to the UniqueObject itself. Both initialization passes
 * reach the core classes through coreModuleOf, so the module link must exist before they run.
 */
#include "olvest/core/schema/UniqueObjectClassDefinition.h"

#include "olvest/core/objects/UniqueObject.h"
#include "olvest/core/schema/CoreModuleDefinition.h"

namespace olvest::core {

// The base is written with core:: because the plain name means this nested class here.
UniqueObjectClassDefinition::UUIDAttributeDefinition::UUIDAttributeDefinition(
    ClassDefinition* uniqueObjectClass)
    : core::UUIDAttributeDefinition({.name = "UUID", .id = 15, .declaringClass = uniqueObjectClass})
{
}

base::core::UUID UniqueObjectClassDefinition::UUIDAttributeDefinition::getValue(ModelObject* object) const
{
    // The cast is unchecked, here and in the setters: object must really be a UniqueObject.
    return static_cast<UniqueObject*>(object)->getUuid();
}

void UniqueObjectClassDefinition::UUIDAttributeDefinition::setValueRaw(ModelObject* object,
                                                                       const base::core::UUID& value) const
{
    static_cast<UniqueObject*>(object)->setUuid(value);
}

void UniqueObjectClassDefinition::UUIDAttributeDefinition::setValue(ModelObject* object,
                                                                    const base::core::UUID& value) const
{
    static_cast<UniqueObject*>(object)->setUuid(value);
}

void UniqueObjectClassDefinition::UUIDAttributeDefinition::setValueThroughObject(
    ModelObject* object, const base::core::UUID& value) const
{
    static_cast<UniqueObject*>(object)->setUuid(value);
}

UniqueObjectClassDefinition::UniqueObjectClassDefinition(const base::core::String& name, std::int32_t classId)
    : ObjectClassDefinition(name, classId)
{
}

UniqueObjectClassDefinition::~UniqueObjectClassDefinition() = default;

void UniqueObjectClassDefinition::initializeSupertypes()
{
    CoreModuleDefinition* core = coreModuleOf(this);
    setSuperclass(core ? core->getObjectClass() : nullptr);
}

void UniqueObjectClassDefinition::initializeMembers()
{
    // The base runs first, so the id attribute (14) is added before the UUID attribute (15).
    ObjectClassDefinition::initializeMembers();
    CoreModuleDefinition* core = coreModuleOf(this);
    // A subclass running this gets its own attribute instance, still declared by unique_object.
    uuidAttribute_ =
        base::core::makeCounted<UUIDAttributeDefinition>(core ? core->getUniqueObjectClass() : nullptr);
    addMemberDefinition(uuidAttribute_.get());
}

} // namespace olvest::core
