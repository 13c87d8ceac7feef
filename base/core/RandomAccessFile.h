#pragma once

#include "base/core/String.h"

#include <cstdint>

namespace base::core {

// An existing regular file read (and, opened for update, written) at positions the caller chooses:
// one blocking system call per read or write, no buffer of its own. A path that names something
// other than a regular file (a folder, a pipe, a device) is refused without waiting on it. Other
// processes may read, write, rename and remove the file meanwhile.
//
// One thread at a time. Constructed closed; destroying it closes the file.
class RandomAccessFile
{
public:
    RandomAccessFile() noexcept = default;
    RandomAccessFile(const RandomAccessFile&) = delete;
    RandomAccessFile& operator=(const RandomAccessFile&) = delete;
    ~RandomAccessFile();

    // Opens the file at nativePath for reading, or for reading and writing when forUpdate. False
    // (and closed) when it does not exist, cannot be opened or is not a regular file; the reason
    // is then in lastErrorText().
    bool open(const String& nativePath, bool forUpdate) noexcept;
    void close() noexcept;
    bool isOpen() const noexcept { return descriptor_ >= 0; }

    // Up to count bytes from offset: the count read, 0 at the end of the file, -1 on an error.
    std::int64_t readAt(std::uint64_t offset, void* buffer, std::uint64_t count) noexcept;
    // Up to count bytes at offset: the count written (fewer when the disk is full), -1 on an error.
    std::int64_t writeAt(std::uint64_t offset, const void* bytes, std::uint64_t count) noexcept;
    // Cuts or extends the file to size bytes. False on an error.
    bool truncate(std::uint64_t size) noexcept;
    // The file's size now, -1 on an error.
    std::int64_t size() const noexcept;

private:
    int descriptor_ = -1;
};

} // namespace base::core
