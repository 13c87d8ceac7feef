#pragma once

#include "olvest/core/definitions/Definition.h"

#include <cstdint>
#include <map>
#include <vector>

namespace olvest::core {

class ClassDefinition;
class EnumDefinition;

// One schema module: owns its classes and enumerations in registration order and indexes them by
// (unqualified) name and by id. Classes and enumerations must be registered before the module is
// added to a model, which indexes what the module holds at that moment.
class ModuleDefinition : public Definition
{
public:
    explicit ModuleDefinition(const base::core::String& name);
    ~ModuleDefinition() override;

    // A module is its own module.
    ModuleDefinition* getModule() const override { return const_cast<ModuleDefinition*>(this); }
    Model* getModel() const override { return model_; }

    virtual const std::vector<base::core::SmartPtr<ModuleDefinition>>& getRequiredModules() const
    {
        return requiredModules_;
    }
    virtual void addRequiredModule(ModuleDefinition* module);
    virtual ClassDefinition* findClassById(std::int32_t classId) const;
    virtual ClassDefinition* findClassByName(const base::core::String& name) const;
    // Number of distinct class names.
    virtual std::int32_t classCount() const;
    virtual const std::vector<base::core::SmartPtr<ClassDefinition>>& getClasses() const { return classes_; }
    // The class registered at index (registration order); generated code reaches its classes so.
    ClassDefinition* classAt(std::size_t index) const { return classes_[index].get(); }
    virtual const std::vector<base::core::SmartPtr<EnumDefinition>>& getEnums() const { return enums_; }
    virtual EnumDefinition* findEnumById(std::int32_t enumId) const;
    virtual EnumDefinition* findEnumByName(const base::core::String& name) const;
    virtual std::int32_t enumCount() const;
    // The class of that name, else the enumeration of that name, else null.
    virtual DefinitionWithType* findTypeByName(const base::core::String& name) const;
    // A qualified name goes to the model; a plain name is looked up here, then in the required
    // modules depth first (not below a module that has it). Null when nothing or more than one
    // distinct definition answers.
    virtual DefinitionWithType* resolveType(const base::core::String& name) const;
    // Registering overwrites an entry of the same name or id in the maps; the lists keep all.
    virtual void addClassDefinition(ClassDefinition* classDefinition);
    virtual void addEnumDefinition(EnumDefinition* enumDefinition);

    // The three passes of the construction protocol over every class of this module in registration
    // order: all initializeSupertypes, then all initializeMembers, then all resolveMembers. A
    // module's initializeDefinitions runs this after adding its required modules.
    void initializeClasses();

    // Called by Model::addModule.
    void setModel(Model* model) noexcept { model_ = model; }

private:
    void collectFromRequired(const base::core::String& name, std::vector<const ModuleDefinition*>& visited,
                             std::vector<DefinitionWithType*>& found) const;

    Model* model_ = nullptr;
    std::vector<base::core::SmartPtr<ClassDefinition>> classes_;
    std::map<base::core::String, ClassDefinition*> classesByName_;
    std::map<std::int32_t, ClassDefinition*> classesById_;
    std::vector<base::core::SmartPtr<EnumDefinition>> enums_;
    std::map<base::core::String, EnumDefinition*> enumsByName_;
    std::map<std::int32_t, EnumDefinition*> enumsById_;
    std::vector<base::core::SmartPtr<ModuleDefinition>> requiredModules_;
};

} // namespace olvest::core
