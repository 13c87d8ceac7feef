#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace olvest::core {

class Model;
class ModuleDefinition;
class Type;

// Base of every definition: a class, a member, an enumeration or a module. Definitions are built
// once while the modules are installed and are read-only afterwards, shared by all threads.
class Definition : public base::core::Object
{
public:
    explicit Definition(const base::core::String& name) : name_(name) {}

    // The snake_case persistent name.
    virtual base::core::String getName() const { return name_; }
    // A class: its registering module; a member: its owner class's module; a module: itself.
    virtual ModuleDefinition* getModule() const = 0;
    // The model of getModule's module, or null before the module is added to one.
    virtual Model* getModel() const;

private:
    base::core::String name_;
};

// A definition that describes values: classes and members.
class DefinitionWithType : public Definition
{
public:
    using Definition::Definition;

    virtual base::core::SmartPtr<Type> getType() const = 0;
};

} // namespace olvest::core
