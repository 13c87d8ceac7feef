#pragma once

#include "base/core/String.h"

#include <cstdint>
#include <memory>

namespace base::core {

// A whole existing file mapped into memory, read-only or read-write; what is written through a
// writable view reaches the file. The file stays open while it is mapped. Not changed after
// creation: any thread may read through it.
class MappedFile
{
public:
    // Maps the file at the native path; null, with the system's error, when it cannot be opened or
    // mapped, and for an empty file, which has no view.
    static std::unique_ptr<MappedFile> map(const String& path, bool writable) noexcept;

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    // Unmaps the view and closes the file.
    ~MappedFile();

    void* address() const noexcept { return address_; }
    // The file's size in bytes when it was mapped; the view covers exactly this many.
    std::uint64_t length() const noexcept { return length_; }

private:
    MappedFile(int descriptor, void* address, std::uint64_t length) noexcept
        : descriptor_(descriptor), address_(address), length_(length)
    {
    }

    int descriptor_;
    void* address_;
    std::uint64_t length_;
};

} // namespace base::core
