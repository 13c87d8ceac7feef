// pread(2) and pwrite(2) on one descriptor: no shared file position, so a read never depends on
// where the last one ended.
#include "base/core/RandomAccessFile.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace base::core {

namespace {

// One call moves at most this much (Linux moves at most 0x7ffff000 bytes anyway).
constexpr std::uint64_t maxTransfer = 1u << 30;

} // namespace

RandomAccessFile::~RandomAccessFile()
{
    close();
}

bool RandomAccessFile::open(const String& nativePath, bool forUpdate) noexcept
{
    close();
    // O_NONBLOCK keeps the open of a pipe without a writer from waiting; it is cleared again for
    // the regular file, where it has no effect anyway.
    const int descriptor = ::open(nativePath.toUtf8().c_str(),
                                  (forUpdate ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat64 status;
    if (::fstat64(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int reason = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        ::close(descriptor);
        errno = reason;
        return false;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    descriptor_ = descriptor;
    return true;
}

void RandomAccessFile::close() noexcept
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

std::int64_t RandomAccessFile::readAt(std::uint64_t offset, void* buffer, std::uint64_t count) noexcept
{
    if (offset > std::uint64_t(std::numeric_limits<off64_t>::max())) {
        errno = EINVAL;
        return -1;
    }
    for (;;) {
        const ssize_t n =
            ::pread64(descriptor_, buffer, count < maxTransfer ? count : maxTransfer, off64_t(offset));
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

std::int64_t RandomAccessFile::writeAt(std::uint64_t offset, const void* bytes, std::uint64_t count) noexcept
{
    if (offset > std::uint64_t(std::numeric_limits<off64_t>::max())) {
        errno = EINVAL;
        return -1;
    }
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t part = count - done < maxTransfer ? count - done : maxTransfer;
        const ssize_t n =
            ::pwrite64(descriptor_, static_cast<const char*>(bytes) + done, part, off64_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return done > 0 ? std::int64_t(done) : n;
        done += std::uint64_t(n);
    }
    return std::int64_t(done);
}

bool RandomAccessFile::truncate(std::uint64_t size) noexcept
{
    return ::ftruncate64(descriptor_, off64_t(size)) == 0;
}

std::int64_t RandomAccessFile::size() const noexcept
{
    struct stat64 status;
    if (::fstat64(descriptor_, &status) != 0)
        return -1;
    return status.st_size;
}

} // namespace base::core
