#pragma once

#include "base/core/Object.h"

#include <utility>
#include <vector>

namespace base::core {

// A counted object holding a growable array of elements.
template <class T> class Vector : public Object
{
public:
    Vector() = default;
    explicit Vector(std::vector<T> elements) : elements_(std::move(elements)) {}

    std::vector<T>& elements() noexcept { return elements_; }
    const std::vector<T>& elements() const noexcept { return elements_; }

private:
    std::vector<T> elements_;
};

} // namespace base::core
