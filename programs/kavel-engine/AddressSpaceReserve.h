#pragma once

#include <cstddef>

namespace kvl::kavel_engine {

// Address space held back for a document connection that the system would refuse: mapped without
// access, so it costs no memory, only room under an address-space limit. When a document
// connection cannot start its threads, the reserve is let go and the start tried once more; the
// connection then carries the document and the report of what did not fit
// (engine_failed_to_connect) instead of closing unanswered. A started connection lets it go too,
// so that the document gets all the room; it is taken again once that document has gone.
class AddressSpaceReserve
{
public:
    explicit AddressSpaceReserve(std::size_t bytes) noexcept;
    ~AddressSpaceReserve();
    AddressSpaceReserve(const AddressSpaceReserve&) = delete;
    AddressSpaceReserve& operator=(const AddressSpaceReserve&) = delete;

    // Takes the space again if it was let go; false when the system refuses it.
    bool hold() noexcept;
    // Lets the space go; false when none was held.
    bool release() noexcept;
    bool isHeld() const noexcept { return base_ != nullptr; }

private:
    std::size_t bytes_;
    void* base_ = nullptr;
};

} // namespace kvl::kavel_engine
