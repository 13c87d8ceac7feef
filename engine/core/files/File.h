#pragma once

#include "base/core/CreatedFile.h"
#include "base/core/RandomAccessFile.h"
#include "base/core/String.h"

#include <cstdint>

namespace engine {

// A file read or written at an explicit position with blocking calls. Read and read-write files
// must exist and be regular files. A file opened for writing is made new (base::core::CreatedFile):
// a link, device, pipe or folder at the path is refused, and a regular file there is replaced only
// at commit, so that a writer that fails leaves it as it was and removes only what it made.
//
// One thread at a time. Constructed closed; closing or destroying a written file that was not
// committed removes it.
class File
{
public:
    enum Type : std::int32_t {
        typeRead = 0,
        typeReadWrite = 1,
        typeWrite = 2,
        typeClosed = 4,
    };

    File() noexcept = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    virtual ~File();

    // IOException "Could not open File: " + path for typeRead and typeReadWrite (also for a path that is
    // not a regular file); for typeWrite, CreatedFile's "Could not create file ..." with the reason.
    void open(const base::core::String& path, Type type);
    // Closes without a word; a written file not committed is removed.
    void close() noexcept;
    // Closes a written file and puts it at its path. IOException "Could not write ..." on failure.
    void commit();

    bool isOpen() const noexcept { return type_ != typeClosed; }
    Type type() const noexcept { return type_; }
    const base::core::String& path() const noexcept { return path_; }
    // The size in bytes when the file was opened (0 for a new file).
    std::int64_t openedSize() const noexcept { return size_; }
    // The size in bytes now (read and read-write), -1 when unknown.
    std::int64_t currentSize() const noexcept;

    std::uint64_t position() const noexcept { return position_; }
    // IOException "Error seeking to position in file" beyond 2^63 - 1.
    void seek(std::uint64_t position);
    void skip(std::uint64_t count) { seek(position_ + count); }

    // One read of up to count bytes (count > 0): at least 1. EOSException "End of stream" at the
    // end of the file; IOException "Error reading file " and the path when the read fails.
    std::uint64_t read(void* buffer, std::uint64_t count);
    // count bytes, repeating partial reads; EOSException as read.
    void readFully(void* buffer, std::uint64_t count);
    // Writes what the disk takes of count bytes at the position and moves past it: the count that
    // reached the file. failureText() tells why when it is fewer.
    std::uint64_t writeAtMost(const void* bytes, std::uint64_t count) noexcept;
    // Every byte, or IOException with failureText().
    void writeFully(const void* bytes, std::uint64_t count);
    base::core::String failureText() const;
    // Cuts a typeReadWrite file at the position. IOException "Could not write ..." on failure.
    void truncateHere();

private:
    Type type_ = typeClosed;
    base::core::String path_;
    std::int64_t size_ = 0;
    std::uint64_t position_ = 0;
    base::core::RandomAccessFile existing_;
    base::core::CreatedFile created_;
    std::string failure_;
};

} // namespace engine
