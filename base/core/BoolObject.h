#pragma once

#include "base/core/PrimitiveValue.h"
#include "base/core/SmartPtr.h"

namespace base::core {

// A boxed bool. Its text is one of two shared Strings, "true" and "false".
class BoolObject : public PrimitiveValue
{
public:
    explicit BoolObject(bool value) noexcept : value_(value) {}

    String toString() const override;
    bool value() const noexcept { return value_; }

    // The two process-wide boxes, held from static initialisation until exit.
    static const SmartPtr<BoolObject>& trueObject() noexcept;
    static const SmartPtr<BoolObject>& falseObject() noexcept;
    static const SmartPtr<BoolObject>& of(bool value) noexcept
    {
        return value ? trueObject() : falseObject();
    }

private:
    bool value_;
};

} // namespace base::core
