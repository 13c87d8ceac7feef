/*
 * Gives object classes their id attribute, the fallback answers for making instances, and the
 * lookup of the core module. Initializing the members uses that lookup to name the attribute's
 * declaring class. The attribute keeps no value of its own: reads and writes go straight to the
 * model object's id.
 */
#include "olvest/core/schema/ObjectClassDefinition.h"

#include "olvest/core/definitions/Model.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/schema/CoreModuleDefinition.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

// Null comes back for a null class, a class without a module, or a module that is in no model and
// is not the core module itself.
CoreModuleDefinition* coreModuleOf(const ClassDefinition* classDefinition)
{
    ModuleDefinition* module = classDefinition ? classDefinition->getModule() : nullptr;
    if (!module)
        return nullptr;
    // This also works while the core module's constructor body runs, since the object's dynamic
    // type is already CoreModuleDefinition there.
    if (auto* core = dynamic_cast<CoreModuleDefinition*>(module))
        return core;
    Model* model = module->getModel();
    return model ? model->getCoreModule() : nullptr;
}

ObjectClassDefinition::IDAttributeDefinition::IDAttributeDefinition(ClassDefinition* objectClass)
    : Int32AttributeDefinition(
          {.name = "managed_object_ID", .id = 14, .flags = 1, .declaringClass = objectClass})
{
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

// Reached when a class has no default instance; after the report the caller gets null if
// reportIllegalState returns.
base::core::SmartPtr<ModelObject> ObjectClassDefinition::createDefaultInstance() const
{
    base::core::StringBuilder text;
    text.appendString(getQualifiedName());
    text.append(" does not have a default constructor");
    static ReportSite site{"ClassDefinition", __LINE__};
    reportIllegalState(text.toString(), site);
    return nullptr;
}

base::core::SmartPtr<ModelObject> ObjectClassDefinition::createInstance() const
{
    static ReportSite site{"ClassDefinition", __LINE__};
    reportIllegalState("Cannot allocate an instance of a class that is abstract", site);
    return nullptr;
}

void ObjectClassDefinition::initializeMembers()
{
    CoreModuleDefinition* core = coreModuleOf(this);
    // The declaring class is the core module's object class even when a subclass runs this. For
    // unique_object (id 11), the new attribute belongs to that class's own slot but names object
    // (id 10) as its declarer.
    idAttribute_ = base::core::makeCounted<IDAttributeDefinition>(core ? core->getObjectClass() : nullptr);
    addMemberDefinition(idAttribute_.get());
}

} // namespace olvest::core
