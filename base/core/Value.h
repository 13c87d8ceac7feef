#pragma once

#include "base/core/Object.h"

#include <utility>

namespace base::core {

// A counted box around one value of any copyable type (String, UUID).
template <class T> class Value : public Object
{
public:
    explicit Value(T value) : value_(std::move(value)) {}

    const T& value() const noexcept { return value_; }

private:
    T value_;
};

} // namespace base::core
