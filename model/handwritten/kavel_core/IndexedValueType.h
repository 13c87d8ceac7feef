#pragma once

#include "kavel_core/IndexedValueTypeBase.h"

#include <cstdint>

namespace kvl::core {

// The domain of a choice among numbered items. Model thread only.
class IndexedValueType : public IndexedValueTypeBase
{
public:
    using IndexedValueTypeBase::IndexedValueTypeBase;

    // The index of the first item whose "id" is `id`, or -1 when no item has it.
    std::int32_t indexOfValue(std::int32_t id) const;
};

} // namespace kvl::core
