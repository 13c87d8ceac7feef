#pragma once

#include "base/core/OutputStream.h"
#include "base/core/String.h"

#include <cstdio>

namespace base::core {

class TextEncoding;

// Writes a file through the C library's buffered file handle. Constructed closed (constructing
// does not touch the disk), opened once by open, closed once by close; destroying an open stream
// closes it without a word. Every message names the path given at construction. One thread at a
// time; the system puts a 1024-byte BufferedOutputStream in front of it.
class FileOutputStream final : public OutputStream
{
public:
    // A null encoding means UTF-8.
    explicit FileOutputStream(const String& path, const TextEncoding* encoding = nullptr) noexcept;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;
    ~FileOutputStream() override;

    // Creates the file or cuts it to length 0. IOException "Could not open file " + the path in
    // double quotes + " for writing: " + the system's text.
    void open();

    void writeByte(std::uint8_t value) override;
    // IOException "Error writing to file " + quoted path + ": " + the system's text when not all
    // bytes could be written.
    void write(const void* buffer, std::uint64_t count) override;
    // Hands the handle's buffer to the system. IOException "Could not flush file ..." on failure.
    void flush() override;
    // The handle is gone afterwards whatever happens. IOException "Could not close file ..." when
    // the last bytes could not be written.
    void close() override;

private:
    String path_;
    std::FILE* file_ = nullptr;
};

} // namespace base::core
