/*
 * Maps the shared block and hands out pointers only after checking the range.
 */
#include "engine/core/runtime/MeterMemory.h"

#include <utility>

namespace engine {

void MeterMemory::open(const base::core::String& name, std::uint64_t size)
{
    auto memory = base::core::SmartPtr<base::core::SharedMemory>(new base::core::SharedMemory(size));
    // A throw here leaves the members as they were.
    memory->open(name, size);
    base_ = static_cast<std::byte*>(memory->getView());
    memory_ = std::move(memory);
    size_ = size;
}

void* MeterMemory::at(std::int64_t offset, std::int64_t bytes) const noexcept
{
    // Subtraction cannot wrap: offset 4000 of 4096 leaves 96, so 97 bytes fail.
    if (!base_ || offset < 0 || bytes < 0 || static_cast<std::uint64_t>(offset) > size_ ||
        static_cast<std::uint64_t>(bytes) > size_ - static_cast<std::uint64_t>(offset))
        return nullptr;
    return base_ + offset;
}

} // namespace engine
