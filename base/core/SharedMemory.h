#pragma once

#include "base/core/Object.h"
#include "base/core/String.h"

#include <cstdint>

namespace base::core {

// A named block of memory shared between processes, mapped read-write into this one. The creator
// makes the block (exclusively, mode 0600, zero-filled) and removes its name when this object
// goes; openers map a block that another process created. The view stays valid while the object
// lives; the library adds no synchronisation: the processes agree on offsets and ordering.
class SharedMemory : public Object
{
public:
    explicit SharedMemory(std::uint64_t size) noexcept : size_(size) {}
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    // Unmaps the view; the creator also removes the name.
    ~SharedMemory() override;

    // Maps size bytes of the existing block of that name. IOException "Could not open shared memory
    // with name " + the name in double quotes + " and size of " + size when there is no such block
    // or it is not this user's own (another user's, or open to others), "Could not map shared
    // memory with name ..." when it cannot be mapped, for one when the block is smaller than size;
    // each followed by ": " and the reason.
    void open(const String& name, std::uint64_t size);
    // Creates the block with size bytes of zeros and maps it. A block left under the name by an
    // owner that has ended (see ownerTag) is removed first. IOException "Could not create shared
    // memory with name ..." when it cannot be created, also when the name exists (the reason then
    // names the block's file); "Could not map shared memory with name ..." when it cannot be mapped.
    void create(const String& name, std::uint64_t size);
    // As create, except that an existing block of that name that is this user's own (mode 0600) is
    // taken over: mapped as open maps it, its contents left as they are, and its name removed when
    // this object goes. Failures as open's when the block exists, as create's otherwise.
    void createOrTakeOver(const String& name, std::uint64_t size);
    // Removes the block's name now, whoever made it; the view stays mapped (in every process that
    // has it) and the block goes with the last view. Nothing is removed when this object goes.
    // For blocks that every party has mapped: then no name is left behind however the processes
    // end, also when all of them are killed.
    void removeName() noexcept;
    // Removes the name of a block that another process made and nobody will map any more (its
    // maker was killed before the block was handed over); nothing when there is no such name.
    static void removeNameOf(const String& name) noexcept;

    void* getView() const noexcept { return view_; }
    std::uint64_t getSize() const noexcept { return size_; }
    bool isOpened() const noexcept { return opened_; }

private:
    void close() noexcept;

    void* view_ = nullptr;
    std::uint64_t size_;
    bool opened_ = false;
    bool created_ = false; // this object made the block and removes its name
    String name_;
};

} // namespace base::core
