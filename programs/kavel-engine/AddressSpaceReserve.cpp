/*
 * Takes a range of address space with an inaccessible mapping and gives it back. base_ is null
 * exactly while nothing is held, so repeated calls neither map twice nor unmap twice.
 */
#include "programs/kavel-engine/AddressSpaceReserve.h"

#include <sys/mman.h>

namespace kvl::kavel_engine {

AddressSpaceReserve::AddressSpaceReserve(std::size_t bytes) noexcept : bytes_(bytes)
{
    hold();
}

AddressSpaceReserve::~AddressSpaceReserve()
{
    release();
}

bool AddressSpaceReserve::hold() noexcept
{
    if (base_)
        return true;
    // No access and no reservation of swap: only the range is taken.
    void* mapped = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not null; storing it would make the reserve
    // look held.
    if (mapped == MAP_FAILED)
        return false;
    base_ = mapped;
    return true;
}

bool AddressSpaceReserve::release() noexcept
{
    if (!base_)
        return false;
    munmap(base_, bytes_);
    base_ = nullptr;
    return true;
}

} // namespace kvl::kavel_engine
