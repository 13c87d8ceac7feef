// Files made new with open(2): O_CREAT | O_EXCL never reuses an entry that exists, so it never
// follows a symbolic link nor opens a device or a pipe. A regular file at the path is replaced by
// rename(2) at commit, which swaps the directory entry and writes through nothing.
#include "base/core/CreatedFile.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/Process.h"
#include "base/platform/IpcName_posix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace base::core {

namespace {

constexpr const char* notRegular = "not a regular file";

int createNew(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Whether the regular file at path may be written by this process: opened without following a
// link, without waiting for a pipe's reader, and without truncating it. The reason when not.
bool writableRegularFile(const std::string& path, std::string& reason)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        reason = errno == ELOOP || errno == ENXIO ? std::string(notRegular) : lastErrorText().toUtf8();
        return false;
    }
    struct stat64 status;
    const bool regular = ::fstat64(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    ::close(descriptor);
    if (!regular)
        reason = notRegular;
    return regular;
}

std::atomic<std::uint32_t> sideFiles{0};

// The side files beside path that writers which ended before their commit or discard left (an
// engine killed in a render): "<name>.part-<owner tag>-<n>" whose tag names a process that no
// longer runs. Only regular files go; a tag of a running process, or none, keeps the entry.
void removeEndedSideFiles(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string prefix = path.substr(slash == std::string::npos ? 0 : slash + 1) + ".part-";
    DIR* entries = ::opendir(folder.c_str());
    if (!entries)
        return;
    // readdir64: in the 32-bit build plain readdir fails on 64-bit inode numbers.
    while (const dirent64* entry = ::readdir64(entries)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 ||
            !platform::ownerHasEnded(name.substr(prefix.size())))
            continue;
        const std::string side = folder + "/" + name;
        struct stat64 status;
        if (::lstat64(side.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            ::unlink(side.c_str());
    }
    ::closedir(entries);
}

} // namespace

CreatedFile::~CreatedFile()
{
    discard();
}

void CreatedFile::fail(const char* what, const std::string& reason)
{
    discard();
    throw IOException(String::fromUtf8((std::string(what) + " \"" + path_ + "\": " + reason).c_str()));
}

void CreatedFile::open(const String& nativePath)
{
    discard();
    path_ = nativePath.toUtf8();
    device_ = inode_ = 0;
    // A few rounds, for an entry that another process removes or makes between the calls.
    for (int round = 0; round < 4 && descriptor_ < 0; ++round) {
        descriptor_ = createNew(path_);
        if (descriptor_ >= 0) {
            written_ = path_;
            break;
        }
        if (errno != EEXIST)
            fail("Could not create file", lastErrorText().toUtf8());
        struct stat64 status;
        if (::lstat64(path_.c_str(), &status) != 0) {
            if (errno == ENOENT)
                continue;
            fail("Could not create file", lastErrorText().toUtf8());
        }
        std::string reason = notRegular;
        if (!S_ISREG(status.st_mode) || !writableRegularFile(path_, reason))
            fail("Could not create file", reason);
        // The old file stays until commit; the data goes to a new file in the same folder, so
        // that the rename stays on one file system. Its name carries this process's owner tag, so
        // that the next writer of the path removes it should this process end before it does.
        removeEndedSideFiles(path_);
        while (descriptor_ < 0) {
            const std::string side = path_ + ".part-" + ownerTag(::getpid()).toUtf8() + "-" +
                                     std::to_string(sideFiles.fetch_add(1, std::memory_order_relaxed));
            descriptor_ = createNew(side);
            if (descriptor_ >= 0)
                written_ = side;
            else if (errno != EEXIST)
                fail("Could not create file", lastErrorText().toUtf8());
        }
    }
    if (descriptor_ < 0)
        fail("Could not create file", "the entry keeps changing");
    struct stat64 status;
    if (::fstat64(descriptor_, &status) != 0)
        fail("Could not create file", lastErrorText().toUtf8());
    device_ = status.st_dev;
    inode_ = status.st_ino;
}

void CreatedFile::writeAt(std::uint64_t offset, const void* bytes, std::uint64_t count)
{
    if (descriptor_ < 0)
        fail("Could not write", "the file is not open");
    if (writeAtMost(offset, bytes, count) < count)
        fail("Could not write", failure_);
}

std::uint64_t CreatedFile::writeAtMost(std::uint64_t offset, const void* bytes, std::uint64_t count) noexcept
{
    if (descriptor_ < 0) {
        failure_ = "the file is not open";
        return 0;
    }
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t written = 0;
    while (written < count) {
        // At most 1 GiB a call, which a 32-bit size holds.
        const auto chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(count - written, std::uint64_t(1) << 30));
        const ssize_t done =
            ::pwrite64(descriptor_, next + written, chunk, static_cast<off64_t>(offset + written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            failure_ = done < 0 ? lastErrorText().toUtf8() : std::string("no space left");
            break;
        }
        written += static_cast<std::uint64_t>(done);
    }
    return written;
}

String CreatedFile::failureText() const
{
    return String::fromUtf8(("Could not write \"" + path_ + "\": " + failure_).c_str());
}

void CreatedFile::commit()
{
    if (descriptor_ < 0)
        return;
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (::close(descriptor) != 0)
        fail("Could not write", lastErrorText().toUtf8());
    if (written_ != path_) {
        // What stands at the path now must still be a regular file to be replaced.
        struct stat64 status;
        if (::lstat64(path_.c_str(), &status) == 0 && !S_ISREG(status.st_mode))
            fail("Could not write", notRegular);
        if (::rename(written_.c_str(), path_.c_str()) != 0)
            fail("Could not write", lastErrorText().toUtf8());
    }
    written_.clear();
}

void CreatedFile::discard() noexcept
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (written_.empty())
        return;
    // Removed only while the entry is still the file this object made.
    struct stat64 status;
    if (::lstat64(written_.c_str(), &status) == 0 && status.st_dev == device_ && status.st_ino == inode_)
        ::unlink(written_.c_str());
    written_.clear();
}

} // namespace base::core
