#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>
#include <map>
#include <vector>

namespace olvest::core {

class ClassDefinition;
class CoreModuleDefinition;
class DefinitionWithType;
class EnumDefinition;
class ModuleDefinition;
struct ClassReference;

// All modules of one model: the framework's core module first, then the schema modules in the
// order installed, with every class and enumeration indexed by qualified name ("module.name") and
// by id. Built on one thread before any object exists, then read-only and shared by all threads.
class Model : public base::core::Object
{
public:
    // Creates the core module and adds it.
    Model();
    ~Model() override;

    // Indexes what the module holds now; later registrations in the module are not seen.
    virtual void addModule(ModuleDefinition* module);
    virtual ModuleDefinition* findModuleByName(const base::core::String& name) const;
    virtual CoreModuleDefinition* getCoreModule() const;
    // By id when the reference's id is not 0, else by qualified name. Never null: throws
    // UnknownClassIDException or UnknownClassNameException.
    virtual ClassDefinition* findClass(const ClassReference& reference) const;
    virtual ClassDefinition* findClassById(std::int32_t classId) const;
    virtual ClassDefinition* findClassByQualifiedName(const base::core::String& name) const;
    // Number of distinct qualified class names.
    virtual std::int32_t classCount() const;
    virtual const std::vector<ClassDefinition*>& getClasses() const { return classes_; }
    virtual EnumDefinition* findEnumById(std::int32_t enumId) const;
    virtual EnumDefinition* findEnumByQualifiedName(const base::core::String& name) const;
    virtual std::int32_t enumCount() const;
    virtual const std::vector<EnumDefinition*>& getEnums() const { return enums_; }
    // The class of that qualified name, else the enumeration, else null.
    virtual DefinitionWithType* findTypeByQualifiedName(const base::core::String& name) const;
    // Number of distinct module names.
    virtual std::int32_t moduleCount() const;
    virtual const std::vector<base::core::SmartPtr<ModuleDefinition>>& getModules() const { return modules_; }

private:
    base::core::SmartPtr<CoreModuleDefinition> coreModule_;
    std::vector<base::core::SmartPtr<ModuleDefinition>> modules_;
    std::vector<ClassDefinition*> classes_;
    std::map<base::core::String, ModuleDefinition*> modulesByName_;
    std::map<base::core::String, ClassDefinition*> classesByQualifiedName_;
    std::map<std::int32_t, ClassDefinition*> classesById_;
    std::vector<EnumDefinition*> enums_;
    std::map<base::core::String, EnumDefinition*> enumsByQualifiedName_;
    std::map<std::int32_t, EnumDefinition*> enumsById_;
};

} // namespace olvest::core
