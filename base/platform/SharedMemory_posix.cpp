// Shared memory on shm_open and mmap. The descriptor is closed as soon as the view exists: the
// mapping keeps the block alive.
#include "base/core/SharedMemory.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"
#include "base/platform/IpcName_posix.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base::core {

namespace {

// Puts together the one message form that all failures share. The size is shown as its low 32
// bits, signed: 0x1FFFFFFFF keeps 0xFFFFFFFF and prints as -1.
[[noreturn]] void throwFailure(const char* what, const String& name, std::uint64_t size, const String& reason)
{
    StringBuilder message(what);
    message << " shared memory with name \"" << name << "\" and size of ";
    message.appendInt(static_cast<std::int32_t>(static_cast<std::uint32_t>(size)));
    message << ": " << reason;
    throw IOException(message.toString());
}

[[noreturn]] void throwSystemFailure(const char* what, const String& name, std::uint64_t size)
{
    // The error text is fetched first, before building the message can disturb errno.
    String reason = lastErrorText();
    throwFailure(what, name, size, reason);
}

// Maps size bytes of the block behind descriptor, read-write and shared; null with errno set.
void* mapBlock(int descriptor, std::uint64_t size) noexcept
{
    // Matters where size_t is narrower than 64 bits: the cast below would cut the size and map too
    // little.
    if (size > SIZE_MAX) {
        errno = EOVERFLOW;
        return nullptr;
    }
    void* view =
        mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    return view == MAP_FAILED ? nullptr : view;
}

} // namespace

SharedMemory::~SharedMemory()
{
    close();
}

// Unmaps the view, and removes the name only if this object owns it; an opener leaves it for
// others. The flags are reset at the end, so calling this again does nothing.
void SharedMemory::close() noexcept
{
    if (opened_) {
        munmap(view_, static_cast<std::size_t>(size_));
        if (created_)
            shm_unlink(platform::ipcName(name_, 0).c_str());
    }
    view_ = nullptr;
    opened_ = false;
    created_ = false;
}

// Works for an opener as well as a creator, and keeps the view mapped. Clearing created_ stops
// close() from later removing a new block that has taken the same name.
void SharedMemory::removeName() noexcept
{
    if (opened_)
        shm_unlink(platform::ipcName(name_, 0).c_str());
    created_ = false;
}

void SharedMemory::removeNameOf(const String& name) noexcept
{
    // An empty system name marks a name that could not be converted, so there is nothing to
    // unlink.
    const std::string systemName = platform::ipcName(name, 0);
    if (!systemName.empty())
        shm_unlink(systemName.c_str());
}

// Drops any earlier view first, even if the new open then fails. The fields are set only after
// every check and the mapping have succeeded, so a failure leaves the object closed.
void SharedMemory::open(const String& name, std::uint64_t size)
{
    close();
    const std::string systemName = platform::ipcName(name, 0);
    const int descriptor = systemName.empty() ? -1 : shm_open(systemName.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (descriptor < 0)
        throwSystemFailure("Could not open", name, size);
    struct stat status
    {
    };
    if (fstat(descriptor, &status) != 0) {
        // Closing the descriptor may change errno, so the error is kept across it for the message.
        const int error = errno;
        ::close(descriptor);
        errno = error;
        throwSystemFailure("Could not map", name, size);
    }
    // Our blocks are made with mode 0600: one of another user, or one others may change, is not
    // one of ours, whatever it holds.
    if (status.st_uid != geteuid() || (status.st_mode & 077) != 0) {
        ::close(descriptor);
        throwFailure("Could not open", name, size,
                     status.st_uid != geteuid() ? "the block belongs to another user"
                                                : "the block is open to other users");
    }
    // Mapping past the end of the block would succeed and then fault on access: refuse it here.
    if (static_cast<std::uint64_t>(status.st_size) < size) {
        ::close(descriptor);
        StringBuilder reason("the block holds only ");
        reason.appendInt64(status.st_size);
        reason << " bytes";
        throwFailure("Could not map", name, size, reason.toString());
    }
    void* view = mapBlock(descriptor, size);
    const int error = errno;
    ::close(descriptor);
    if (!view) {
        errno = error;
        throwSystemFailure("Could not map", name, size);
    }
    view_ = view;
    // This is the size asked for, which may be less than the block's; munmap needs the length that
    // was mapped.
    size_ = size;
    name_ = name;
    opened_ = true;
}

// Makes a new block and becomes the owner of its name. Every failure after the block exists
// unlinks the name again, so that a later create is not blocked by a half-made one.
void SharedMemory::create(const String& name, std::uint64_t size)
{
    close();
    const std::string systemName = platform::ipcName(name, 0);
    auto createBlock = [&] {
        return shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    };
    int descriptor = systemName.empty() ? -1 : createBlock();
    // A leftover name is cleared once and the create tried once more. If another process takes the
    // name in between, O_EXCL makes the retry fail with EEXIST, which is reported just below.
    if (descriptor < 0 && errno == EEXIST && platform::ownerHasEnded(name.toUtf8())) {
        shm_unlink(systemName.c_str()); // left behind by an owner that has ended
        descriptor = createBlock();
    }
    if (descriptor < 0 && errno == EEXIST) {
        StringBuilder reason("/dev/shm");
        reason << String::fromUtf8(systemName.c_str()) << " already exists";
        throwFailure("Could not create", name, size, reason.toString());
    }
    if (descriptor < 0)
        throwSystemFailure("Could not create", name, size);
    // off_t is signed, so a larger size would turn negative in the cast. ftruncate is then skipped
    // and sets no errno, hence the explicit EFBIG.
    const bool fits = size <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    if (!fits || ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
        const int error = fits ? errno : EFBIG;
        ::close(descriptor);
        shm_unlink(systemName.c_str());
        errno = error;
        throwSystemFailure("Could not create", name, size);
    }
    // A size of 0 passes ftruncate but is refused by mmap, so it ends in the failure branch below,
    // which also removes the name.
    void* view = mapBlock(descriptor, size);
    const int error = errno;
    ::close(descriptor);
    if (!view) {
        shm_unlink(systemName.c_str());
        errno = error;
        throwSystemFailure("Could not map", name, size);
    }
    view_ = view;
    size_ = size;
    name_ = name;
    opened_ = true;
    created_ = true;
}

// Tries a fresh block first and falls back to the existing one. The fallback goes through open(),
// so its checks on owner, mode and size apply, and the old contents stay.
void SharedMemory::createOrTakeOver(const String& name, std::uint64_t size)
{
    try {
        create(name, size);
        return;
    } catch (const IOException&) {
        const std::string systemName = platform::ipcName(name, 0);
        struct stat status
        {
        };
        // With no block under the name, the create failed for some other reason, and that first
        // error is the one to pass on.
        if (systemName.empty() || ::stat(("/dev/shm" + systemName).c_str(), &status) != 0)
            throw;
    }
    open(name, size);
    // Set only after open() has succeeded: open() clears it through close(), and a refused block
    // must not have its name removed by this object.
    created_ = true;
}

} // namespace base::core
