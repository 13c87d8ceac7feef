/*
 * Keeps a module's classes and enumerations in registration order with maps beside them, and
 * resolves type names as seen from that module. Registration has to come before initializeClasses,
 * which covers what is registered by then. For a plain name, resolveType tries this module's maps
 * first and then walks requiredModules_ through collectFromRequired.
 */
#include "olvest/core/definitions/ModuleDefinition.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/definitions/FindIn.h"
#include "olvest/core/definitions/Model.h"

#include <algorithm>

namespace olvest::core {

namespace {

bool containsDot(const base::core::String& name)
{
    for (std::int64_t i = 0; i < name.length(); ++i) {
        if (name[i] == '.')
            return true;
    }
    return false;
}

} // namespace

ModuleDefinition::ModuleDefinition(const base::core::String& name) : Definition(name) {}

ModuleDefinition::~ModuleDefinition() = default;

void ModuleDefinition::addRequiredModule(ModuleDefinition* module)
{
    requiredModules_.emplace_back(module);
}

ClassDefinition* ModuleDefinition::findClassById(std::int32_t classId) const
{
    return findIn(classesById_, classId);
}

ClassDefinition* ModuleDefinition::findClassByName(const base::core::String& name) const
{
    return findIn(classesByName_, name);
}

std::int32_t ModuleDefinition::classCount() const
{
    return static_cast<std::int32_t>(classesByName_.size());
}

EnumDefinition* ModuleDefinition::findEnumById(std::int32_t enumId) const
{
    return findIn(enumsById_, enumId);
}

EnumDefinition* ModuleDefinition::findEnumByName(const base::core::String& name) const
{
    return findIn(enumsByName_, name);
}

std::int32_t ModuleDefinition::enumCount() const
{
    return static_cast<std::int32_t>(enumsByName_.size());
}

DefinitionWithType* ModuleDefinition::findTypeByName(const base::core::String& name) const
{
    if (ClassDefinition* classDefinition = findClassByName(name))
        return classDefinition;
    return findEnumByName(name);
}

DefinitionWithType* ModuleDefinition::resolveType(const base::core::String& name) const
{
    // A dotted name is not tried against this module's own maps, so even its own types resolve in
    // that form only after Model::addModule has set the model; before that the answer is null.
    if (containsDot(name)) {
        Model* model = getModel();
        return model ? model->findTypeByQualifiedName(name) : nullptr;
    }
    if (DefinitionWithType* own = findTypeByName(name))
        return own;
    // A module reached along two paths is searched once, so that a name found twice in the same
    // module is not taken for an ambiguity.
    std::vector<const ModuleDefinition*> visited{this};
    std::vector<DefinitionWithType*> found;
    // Suppose this module requires B and C, and both require D. If only D has Color, the walk
    // through B finds it, D is skipped under C, and the single hit is returned. If B has Color
    // too, the walk stops at B but reaches D through C: two hits, so null.
    collectFromRequired(name, visited, found);
    return found.size() == 1 ? found.front() : nullptr;
}

void ModuleDefinition::collectFromRequired(const base::core::String& name,
                                           std::vector<const ModuleDefinition*>& visited,
                                           std::vector<DefinitionWithType*>& found) const
{
    for (const auto& required : requiredModules_) {
        const ModuleDefinition* module = required.get();
        if (std::find(visited.begin(), visited.end(), module) != visited.end())
            continue;
        // Marked before descending, so modules that require each other in a circle end the
        // recursion.
        visited.push_back(module);
        if (DefinitionWithType* definition = module->findTypeByName(name))
            found.push_back(definition);
        else
            module->collectFromRequired(name, visited, found);
    }
}

void ModuleDefinition::initializeClasses()
{
    // Each pass finishes for the whole module before the next begins, so a class can rely on an
    // earlier pass of one registered after it. Registering a class from inside a pass could
    // invalidate this iteration.
    for (const auto& classDefinition : classes_)
        classDefinition->initializeSupertypes();
    for (const auto& classDefinition : classes_)
        classDefinition->initializeMembers();
    for (const auto& classDefinition : classes_)
        classDefinition->resolveMembers();
}

void ModuleDefinition::addClassDefinition(ClassDefinition* classDefinition)
{
    // The keys are read once here, so name and id must be final by now. A class whose entry is
    // replaced stays alive in classes_, and initializeClasses still visits it.
    classesByName_[classDefinition->getName()] = classDefinition;
    if (classDefinition->getId() != 0)
        classesById_[classDefinition->getId()] = classDefinition;
    classes_.emplace_back(classDefinition);
    classDefinition->setModule(this);
}

void ModuleDefinition::addEnumDefinition(EnumDefinition* enumDefinition)
{
    enumsByName_[enumDefinition->getName()] = enumDefinition;
    if (enumDefinition->getId() != 0)
        enumsById_[enumDefinition->getId()] = enumDefinition;
    enums_.emplace_back(enumDefinition);
    enumDefinition->setModule(this);
}

} // namespace olvest::core
