#pragma once

#include "base/core/Exception.h"

#include <cstdint>

namespace olvest::core {

// A value handed to the model that it cannot take: an index outside a relationship, an unknown
// enumeration value, an argument list that does not fit an operation. Such values come from the
// other side of the object protocol, so they are refused with this family, never trusted.
class IllegalArgumentException : public base::core::Exception
{
public:
    explicit IllegalArgumentException(const base::core::String& message,
                                      const base::core::Exception* cause = nullptr)
        : Exception(message, cause)
    {
    }
    IllegalArgumentException* clone() const override { return new IllegalArgumentException(*this); }
};

// An index outside 0..count-1 (or 0..count for an insertion).
class IndexOutOfRangeException : public IllegalArgumentException
{
public:
    IndexOutOfRangeException(const base::core::String& message, std::int64_t index, std::int64_t count)
        : IllegalArgumentException(message), index_(index), count_(count)
    {
    }
    IndexOutOfRangeException* clone() const override { return new IndexOutOfRangeException(*this); }

    std::int64_t getIndex() const noexcept { return index_; }
    std::int64_t getCount() const noexcept { return count_; }

private:
    std::int64_t index_;
    std::int64_t count_;
};

} // namespace olvest::core
