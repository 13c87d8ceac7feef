/*
 * Finds an item's position by a linear search from the front, so the first of several equal ids
 * wins and empty places are skipped.
 */
#include "kavel_core/IndexedValueType.h"

#include "kavel_core/IndexedValueItem.h"

namespace kvl::core {

std::int32_t IndexedValueType::indexOfValue(std::int32_t id) const
{
    const std::int32_t count = itemsCount();
    for (std::int32_t index = 0; index < count; ++index) {
        const IndexedValueItem* item = itemAt(index);
        if (item && item->getId() == id)
            return index;
    }
    return -1;
}

} // namespace kvl::core
