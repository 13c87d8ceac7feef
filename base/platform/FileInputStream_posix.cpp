// File input on the C library's stdio, opened close-on-exec so that child processes do not
// inherit the file.
#include "base/core/FileInputStream.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"

#include <cerrno>
#include <cstdint>
#include <sys/stat.h>

namespace base::core {

FileInputStream::FileInputStream(const TextEncoding* encoding) noexcept : InputStream(encoding) {}

FileInputStream::~FileInputStream()
{
    if (file_)
        std::fclose(file_);
}

// A stream handed back has an open file: a failed open or a folder ends in the IOException below.
SmartPtr<FileInputStream> FileInputStream::create(const String& path, const TextEncoding* encoding)
{
    SmartPtr<FileInputStream> stream(new FileInputStream(encoding));
    stream->file_ = fopen64(path.toUtf8().c_str(), "rbe");
    if (stream->file_) {
        // A folder opens for reading and fails only at the first read: refuse it here.
        struct stat64 status
        {
        };
        // Asks about the handle already open rather than the path, so the answer is about the very
        // file that will be read. If fstat64 itself fails, the stream is kept.
        if (fstat64(fileno(stream->file_), &status) == 0 && S_ISDIR(status.st_mode)) {
            std::fclose(stream->file_);
            stream->file_ = nullptr;
            // Set after fclose, which may change errno itself. The failure branch below then
            // reports "Is a directory".
            errno = EISDIR;
        }
    }
    if (!stream->file_) {
        // Taken first, because building the message could change errno.
        String reason = lastErrorText();
        StringBuilder message("Could not open file \"");
        message << path << "\" for reading: " << reason;
        throw IOException(message.toString());
    }
    return stream;
}

// Returns what fread got, which can be less than count: with 4 bytes left and 16 wanted it gives
// 4, then 0 at the end.
std::uint64_t FileInputStream::read(void* buffer, std::uint64_t count)
{
    if (!file_ || count == 0)
        return 0;
    const std::size_t wanted = count > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(count);
    const std::size_t got = std::fread(buffer, 1, wanted, file_);
    if (got == 0 && std::ferror(file_))
        throw IOException("Error reading from file");
    return got;
}

void FileInputStream::close()
{
    if (!file_)
        return;
    std::FILE* file = file_;
    // Cleared before fclose, since the handle is gone even when fclose fails and the destructor
    // must not close it again.
    file_ = nullptr;
    if (std::fclose(file) != 0)
        throw IOException("Could not close file after reading");
}

} // namespace base::core
