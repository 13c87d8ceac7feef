// Mapped files on open and mmap, shared with the file so that writes reach it.
#include "base/core/MappedFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base::core {

// On failure returns null with the reason in errno; on success the object owns both the mapping
// and the descriptor until its destructor.
std::unique_ptr<MappedFile> MappedFile::map(const String& path, bool writable) noexcept
{
    int descriptor = -1;
    try {
        descriptor = ::open(path.toUtf8().c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    } catch (const std::bad_alloc&) {
        // The descriptor is still -1, so the next check returns null.
        errno = ENOMEM;
    }
    if (descriptor < 0)
        return nullptr;
    auto fail = [descriptor](int error) {
        ::close(descriptor);
        // Set after close, which may change errno itself.
        errno = error;
        return nullptr;
    };
    struct stat status
    {
    };
    if (::fstat(descriptor, &status) != 0)
        return fail(errno);
    // mmap refuses a length of 0, so an empty file is reported here as EINVAL.
    if (status.st_size <= 0)
        return fail(EINVAL);
    const auto length = static_cast<std::uint64_t>(status.st_size);
    // Matters where size_t has 32 bits: the casts below would cut the length.
    if (length > SIZE_MAX)
        return fail(EOVERFLOW);
    void* address = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ | (writable ? PROT_WRITE : 0),
                           MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED)
        return fail(errno);
    auto* file = new (std::nothrow) MappedFile(descriptor, address, length);
    // No object owns the mapping yet.
    if (!file) {
        ::munmap(address, static_cast<std::size_t>(length));
        return fail(ENOMEM);
    }
    return std::unique_ptr<MappedFile>(file);
}

MappedFile::~MappedFile()
{
    ::munmap(address_, static_cast<std::size_t>(length_));
    ::close(descriptor_);
}

} // namespace base::core
