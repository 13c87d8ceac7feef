#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

#include <cstdint>

namespace olvest::core {

// One value of a generated enumeration: a static object that the whole process shares, compared
// by pointer. The object holds one reference on itself from construction, so users' releases never
// free it. Value ids are the schema's: not positions, possibly negative, with gaps, in any order.
// Generated value classes answer the two enumeration queries with constants.
class EnumValue : public base::core::Object
{
public:
    EnumValue(const base::core::String& name, std::int32_t valueId) : name_(name), valueId_(valueId)
    {
        addReference();
    }
    EnumValue(const EnumValue&) = delete;
    EnumValue& operator=(const EnumValue&) = delete;

    // The value's name.
    base::core::String toString() const override { return name_; }

    // "module.enumeration", for example "kavel_core.accent_rate".
    virtual base::core::String getQualifiedEnumName() const = 0;
    virtual std::int32_t getEnumId() const = 0;

    const base::core::String& getName() const noexcept { return name_; }
    std::int32_t getValueId() const noexcept { return valueId_; }

private:
    base::core::String name_;
    std::int32_t valueId_;
};

} // namespace olvest::core
