/*
 * Makes the object ID look like an ordinary Int32 attribute: the definition reads and writes the
 * ID held by the ModelObject itself. initializeMembers registers that attribute, and coreModuleOf
 * finds the core module whose object class declares it.
 */
#include "olvest/core/ObjectClassDefinition.h"

#include "olvest/core/CoreModuleDefinition.h"
#include "olvest/core/Model.h"
#include "olvest/core/ModelObject.h"

namespace olvest::core {

CoreModuleDefinition* coreModuleOf(const ClassDefinition* classDefinition)
{
    // A null class is accepted and gives null, so a member without an owner class can ask as well.
    ModuleDefinition* module = classDefinition ? classDefinition->getModule() : nullptr;
    if (!module)
        return nullptr;
    // A class of the core module needs no model for the answer.
    if (auto* core = dynamic_cast<CoreModuleDefinition*>(module))
        return core;
    Model* model = module->getModel();
    return model ? model->getCoreModule() : nullptr;
}

ObjectClassDefinition::IDAttributeDefinition::IDAttributeDefinition()
    : Int32AttributeDefinition("managed_object_ID", 14, 1, nullptr, nullptr, nullptr)
{
}

ClassDefinition* ObjectClassDefinition::IDAttributeDefinition::getDeclaringClass() const
{
    // Answers the core object class whichever class owns this member, or null while no core module
    // can be reached.
    CoreModuleDefinition* core = coreModuleOf(getOwnerClass());
    return core ? core->getObjectClass() : nullptr;
}

std::int32_t ObjectClassDefinition::IDAttributeDefinition::getValue(ModelObject* object) const
{
    return object->getObjectId();
}

void ObjectClassDefinition::IDAttributeDefinition::setValueRaw(ModelObject* object, std::int32_t value) const
{
    object->setObjectId(value);
}

void ObjectClassDefinition::IDAttributeDefinition::setValue(ModelObject* object, std::int32_t value) const
{
    // All three setters end in setObjectId.
    object->setObjectId(value);
}

void ObjectClassDefinition::IDAttributeDefinition::setValueThroughObject(ModelObject* object,
                                                                         std::int32_t value) const
{
    object->setObjectId(value);
}

ObjectClassDefinition::ObjectClassDefinition(const base::core::String& name, std::int32_t classId)
    : ClassDefinition(name, classId)
{
}

ObjectClassDefinition::~ObjectClassDefinition() = default;

void ObjectClassDefinition::initializeMembers()
{
    idAttribute_ = new IDAttributeDefinition();
    addMemberDefinition(idAttribute_.get());
}

} // namespace olvest::core
