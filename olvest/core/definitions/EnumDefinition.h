#pragma once

#include "olvest/core/definitions/Definition.h"

#include <cstdint>
#include <vector>

namespace olvest::core {

class EnumDefinition;
class EnumValue;

// One value of an enumeration definition, created and owned by it; points at the static value.
class EnumValueDefinition : public DefinitionWithType
{
public:
    EnumValueDefinition(const base::core::String& name, EnumDefinition* enumeration, EnumValue* value)
        : DefinitionWithType(name), enumeration_(enumeration), value_(value)
    {
    }

    // The value's name.
    base::core::String toString() const override { return getName(); }
    ModuleDefinition* getModule() const override;
    // The enumeration's type.
    base::core::SmartPtr<Type> getType() const override;
    virtual std::int32_t getValueId() const;
    virtual EnumDefinition* getEnumDefinition() const { return enumeration_; }

    EnumValue* getEnumValue() const noexcept { return value_; }

private:
    EnumDefinition* enumeration_;
    EnumValue* value_;
};

// An enumeration of the schema, registered in its module beside the classes (enumeration ids share
// one numbering with class ids). Its values are added by the generated constructor in the schema's
// order. Read-only once the module is installed.
class EnumDefinition : public DefinitionWithType
{
public:
    EnumDefinition(const base::core::String& name, std::int32_t enumId);
    ~EnumDefinition() override;

    ModuleDefinition* getModule() const override { return module_; }
    // The type field; nothing fills it, so null.
    base::core::SmartPtr<Type> getType() const override;

    // The module's name, ".", the enumeration's name.
    virtual base::core::String getQualifiedName() const;
    virtual std::int32_t getId() const { return enumId_; }
    // Called by the registering module.
    virtual void setModule(ModuleDefinition* module) { module_ = module; }
    // The type that attributes of this enumeration answer; nothing fills it, so null.
    virtual base::core::SmartPtr<Type> getValueType() const;
    virtual const std::vector<base::core::SmartPtr<EnumValueDefinition>>& getValues() const
    {
        return values_;
    }
    virtual std::int32_t getValueCount() const { return static_cast<std::int32_t>(values_.size()); }
    // The value at position index (schema order); null outside 0..count-1.
    virtual EnumValueDefinition* getValueAt(std::int32_t index) const;
    // The first value with that id, or null.
    virtual EnumValueDefinition* findValueById(std::int32_t valueId) const;
    // The first value with that name, or null.
    virtual EnumValueDefinition* findValueByName(const base::core::String& name) const;
    // Appends a value definition for value.
    virtual void addValue(EnumValue* value);

private:
    std::int32_t enumId_;
    ModuleDefinition* module_ = nullptr;
    base::core::SmartPtr<Type> type_;
    base::core::SmartPtr<Type> valueType_;
    std::vector<base::core::SmartPtr<EnumValueDefinition>> values_;
};

} // namespace olvest::core
