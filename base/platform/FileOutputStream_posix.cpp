// File output on the C library's stdio, opened close-on-exec so that child processes do not
// inherit the file.
#include "base/core/FileOutputStream.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"

#include <cerrno>

namespace base::core {

namespace {

// The reason is read before the message is built, while errno still belongs to the failed call.
// The callers' texts bring their own spaces and punctuation around the quoted path.
[[noreturn]] void throwFileError(const char* what, const String& path, const char* after)
{
    String reason = lastErrorText();
    StringBuilder message(what);
    message << "\"" << path << "\"" << after << reason;
    throw IOException(message.toString());
}

} // namespace

FileOutputStream::FileOutputStream(const String& path, const TextEncoding* encoding) noexcept
    : OutputStream(encoding), path_(path)
{
}

// Closes without reporting a failure; a caller that must know whether the last buffered bytes were
// written calls close() first.
FileOutputStream::~FileOutputStream()
{
    if (file_)
        std::fclose(file_);
}

// The mode "w" creates the file or empties it, so opening again also drops what was written
// before.
void FileOutputStream::open()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    file_ = fopen64(path_.toUtf8().c_str(), "wbe");
    if (!file_)
        throwFileError("Could not open file ", path_, " for writing: ");
}

void FileOutputStream::writeByte(std::uint8_t value)
{
    write(&value, 1);
}

void FileOutputStream::write(const void* buffer, std::uint64_t count)
{
    if (!file_) {
        // No system call has failed here, so errno is set by hand to give the message its reason.
        errno = EBADF;
        throwFileError("Error writing to file ", path_, ": ");
    }
    if (count == 0)
        return;
    // Success may only mean that the bytes are in stdio's buffer; a full disk can first show up in
    // flush() or close().
    if (std::fwrite(buffer, 1, static_cast<std::size_t>(count), file_) != count)
        throwFileError("Error writing to file ", path_, ": ");
}

void FileOutputStream::flush()
{
    if (!file_) {
        errno = EBADF;
        throwFileError("Could not flush file ", path_, ": ");
    }
    if (std::fflush(file_) != 0)
        throwFileError("Could not flush file ", path_, ": ");
}

void FileOutputStream::close()
{
    if (!file_)
        return;
    std::FILE* file = file_;
    // Cleared first, so that a failed close leaves nothing for a second close() or the destructor
    // to close twice.
    file_ = nullptr;
    if (std::fclose(file) != 0)
        throwFileError("Could not close file ", path_, ": ");
}

} // namespace base::core
