#pragma once

#include "olvest/core/definitions/MemberDefinition.h"

#include <cstdint>

namespace olvest::core {

class CloneInformation;

// What an object reader delivers for a property key: resolved by id when the id is not 0, else by
// name.
struct PropertyHeader
{
    base::core::String name;
    std::int32_t memberId = 0;
};

// Base of attribute and relationship definitions: the members that hold values and travel with an
// object. The flag byte marks properties that cloning resets instead of copying and that a read may
// leave out (the id attribute has 1).
class PropertyDefinition : public MemberDefinition
{
public:
    PropertyDefinition(const base::core::String& name, std::int32_t memberId, std::uint8_t flags,
                       ClassDefinition* declaringClass)
        : MemberDefinition(name, memberId, declaringClass), flags_(flags), header_{name, memberId}
    {
    }

    // True only for one-to-one relationships.
    virtual bool isSingleObject() const = 0;
    virtual base::core::SmartPtr<base::core::Object> getBoxedValue(ModelObject* object) const = 0;
    virtual std::uint8_t getFlags() const { return flags_; }
    // A property that a read must deliver unless the options leave it out.
    virtual bool isRequired() const = 0;
    virtual bool hasDefaultValue() const = 0;
    virtual bool isDefaultValue(ModelObject* object) const = 0;
    virtual void resetToDefault(ModelObject* object) const = 0;
    // Gives target the value source has; relationships copy their targets by kind into the graph
    // that information tracks, below cloneRoot.
    virtual void copyValue(ModelObject* target, ModelObject* source, CloneInformation* information,
                           ModelObject* cloneRoot) const = 0;
    // Checks object's value of this property. Member handles have nothing of their own to check,
    // so nothing here; attributes read their value.
    virtual void checkValue(ModelObject* /*object*/) const {}

    const PropertyHeader& getPropertyHeader() const noexcept { return header_; }

private:
    std::uint8_t flags_;
    PropertyHeader header_;
};

} // namespace olvest::core
