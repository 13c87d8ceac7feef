/*
 * Builds lookup tables over the installed modules and answers searches by name and id from them.
 * The constructor installs the core module through addModule like any other, which copies pointers
 * to the module's classes and enumerations into maps keyed by qualified name and by id. These maps
 * and the flat lists hold plain pointers; the SmartPtr entries in modules_ keep the modules, and
 * through them the definitions, alive. Searches return null on a miss, except findClass, which
 * throws.
 */
#include "olvest/core/definitions/Model.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/definitions/FindIn.h"
#include "olvest/core/definitions/UnknownClassException.h"
#include "olvest/core/schema/CoreModuleDefinition.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

namespace {

// Registration and lookup must agree on this form: class Order of module shop is stored under
// "shop.Order", and a bare "Order" misses.
base::core::String qualified(const ModuleDefinition* module, const base::core::String& name)
{
    base::core::StringBuilder text;
    text.appendString(module->getName());
    text.appendChar('.');
    text.appendString(name);
    return text.toString();
}

} // namespace

Model::Model() : coreModule_(new CoreModuleDefinition())
{
    addModule(coreModule_.get());
}

Model::~Model() = default;

void Model::addModule(ModuleDefinition* module)
{
    module->setModel(this);
    // A second module of the same name takes over the map entry while modules_ keeps both.
    modulesByName_[module->getName()] = module;
    modules_.emplace_back(module);
    for (const auto& classDefinition : module->getClasses()) {
        classesByQualifiedName_[qualified(module, classDefinition->getName())] = classDefinition.get();
        classes_.push_back(classDefinition.get());
        // Id 0 is left out of the index, so such a class is found by name only. When two classes
        // share another id, the later one takes the entry.
        if (classDefinition->getId() != 0)
            classesById_[classDefinition->getId()] = classDefinition.get();
    }
    for (const auto& enumDefinition : module->getEnums()) {
        enumsByQualifiedName_[qualified(module, enumDefinition->getName())] = enumDefinition.get();
        enums_.push_back(enumDefinition.get());
        if (enumDefinition->getId() != 0)
            enumsById_[enumDefinition->getId()] = enumDefinition.get();
    }
}

ModuleDefinition* Model::findModuleByName(const base::core::String& name) const
{
    return findIn(modulesByName_, name);
}

CoreModuleDefinition* Model::getCoreModule() const
{
    return coreModule_.get();
}

ClassDefinition* Model::findClass(const ClassReference& reference) const
{
    // A non-zero id decides alone: a reference with id 7 and a valid name still throws when 7 is
    // unknown, and the name is not tried.
    if (reference.classId != 0) {
        if (ClassDefinition* found = findClassById(reference.classId))
            return found;
        throw UnknownClassIDException(reference.classId);
    }
    if (ClassDefinition* found = findClassByQualifiedName(reference.name))
        return found;
    throw UnknownClassNameException(reference.name);
}

ClassDefinition* Model::findClassById(std::int32_t classId) const
{
    return findIn(classesById_, classId);
}

ClassDefinition* Model::findClassByQualifiedName(const base::core::String& name) const
{
    return findIn(classesByQualifiedName_, name);
}

std::int32_t Model::classCount() const
{
    return static_cast<std::int32_t>(classesByQualifiedName_.size());
}

EnumDefinition* Model::findEnumById(std::int32_t enumId) const
{
    return findIn(enumsById_, enumId);
}

EnumDefinition* Model::findEnumByQualifiedName(const base::core::String& name) const
{
    return findIn(enumsByQualifiedName_, name);
}

std::int32_t Model::enumCount() const
{
    return static_cast<std::int32_t>(enumsByQualifiedName_.size());
}

DefinitionWithType* Model::findTypeByQualifiedName(const base::core::String& name) const
{
    if (ClassDefinition* classDefinition = findClassByQualifiedName(name))
        return classDefinition;
    return findEnumByQualifiedName(name);
}

std::int32_t Model::moduleCount() const
{
    return static_cast<std::int32_t>(modulesByName_.size());
}

} // namespace olvest::core
