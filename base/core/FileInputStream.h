#pragma once

#include "base/core/InputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdio>

namespace base::core {

class TextEncoding;

// Reads a file through the C library's buffered file handle; the library adds no buffer of its
// own. Exists only open (from create) or closed; destroying it closes the file without a word.
// One thread at a time.
class FileInputStream final : public InputStream
{
public:
    // Opens the file at the native path. IOException "Could not open file " + the path in double
    // quotes + " for reading: " + the system's text, also when the path names a folder.
    static SmartPtr<FileInputStream> create(const String& path, const TextEncoding* encoding = nullptr);

    FileInputStream(const FileInputStream&) = delete;
    FileInputStream& operator=(const FileInputStream&) = delete;
    ~FileInputStream() override;

    // Up to count bytes; 0 at the end of the file. IOException "Error reading from file".
    std::uint64_t read(void* buffer, std::uint64_t count) override;
    // A second close does nothing. IOException "Could not close file after reading".
    void close() override;

private:
    explicit FileInputStream(const TextEncoding* encoding) noexcept;

    std::FILE* file_ = nullptr;
};

} // namespace base::core
