// The local file system on POSIX calls, and the portable path rule of Linux: the portable path is
// the absolute native path without its leading "/"; a relative native path is taken from the
// working folder.
#include "base/core/FileSystem.h"
#include "base/core/LocalFileSystem.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base::core {

namespace {

constexpr std::uint32_t separator = '/';

[[noreturn]] void throwPathError(const char* what, const String& nativePath)
{
    String reason = lastErrorText();
    StringBuilder message(what);
    message << nativePath << ": " << reason;
    throw IOException(message.toString());
}

// stat with 64-bit sizes, also in the 32-bit build.
bool statPath(const String& nativePath, struct stat64& status)
{
    return stat64(nativePath.toUtf8().c_str(), &status) == 0;
}

} // namespace

// What a user typed: a relative path is taken from the working folder ("." is the working folder;
// "." and empty elements go); the empty path stays empty.
String FileSystem::fromNativePath(const String& nativePath)
{
    if (nativePath.isEmpty())
        return nativePath;
    if (nativePath[0] == separator)
        return nativePath.substring(1);
    // Relative: the working folder's path, then the given elements without "." and empty ones
    // ("." gives the working folder itself, "./a//b" gives its a/b). ".." stays for the system to
    // follow, as it would have from the working folder.
    std::vector<char> buffer(4096);
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return nativePath; // no working folder to read: left as it is
        buffer.resize(buffer.size() * 2);
    }
    StringBuilder portable(String::fromUtf8(buffer.data() + 1));
    std::vector<String> elements;
    nativePath.split(separator, elements);
    for (const String& element : elements) {
        if (element.isEmpty() || element.compareToUtf8(".") == 0)
            continue;
        if (portable.length() > 0)
            portable.appendChar(separator);
        portable.appendString(element);
    }
    return portable.toString();
}

String LocalFileSystem::toNativePath(const String& path) const
{
    std::vector<String> elements;
    path.split(separator, elements);
    StringBuilder native;
    for (const String& element : elements) {
        native.appendChar(separator);
        native.appendString(element);
    }
    return native.toString();
}

void LocalFileSystem::listDirectory(const String& path, std::vector<String>& names) const
{
    DIR* directory = opendir(toNativePath(path).toUtf8().c_str());
    if (!directory)
        return;
    try {
        // readdir64: in the 32-bit build plain readdir fails on 64-bit inode numbers.
        while (const dirent64* entry = readdir64(directory)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.push_back(String::fromUtf8(entry->d_name));
        }
    } catch (...) {
        closedir(directory);
        throw;
    }
    closedir(directory);
}

bool LocalFileSystem::exists(const String& path) const
{
    struct stat64 status
    {
    };
    return statPath(toNativePath(path), status);
}

bool LocalFileSystem::isFile(const String& path) const
{
    struct stat64 status
    {
    };
    return statPath(toNativePath(path), status) && S_ISREG(status.st_mode);
}

bool LocalFileSystem::isDirectory(const String& path) const
{
    struct stat64 status
    {
    };
    return statPath(toNativePath(path), status) && S_ISDIR(status.st_mode);
}

std::int64_t LocalFileSystem::fileSize(const String& path) const
{
    const String native = toNativePath(path);
    struct stat64 status
    {
    };
    if (!statPath(native, status))
        throwPathError("Could not determine size of file ", native);
    return S_ISDIR(status.st_mode) ? 0 : static_cast<std::int64_t>(status.st_size);
}

void LocalFileSystem::deleteFile(const String& path) const
{
    // unlink, not remove: remove would also delete an empty folder.
    const String native = toNativePath(path);
    if (unlink(native.toUtf8().c_str()) != 0)
        throwPathError("Could not delete file ", native);
}

void LocalFileSystem::createDirectory(const String& path) const
{
    const String native = toNativePath(path);
    if (mkdir(native.toUtf8().c_str(), 0777) == 0)
        return;
    const int error = errno;
    if (error == EEXIST && isDirectory(path))
        return;
    errno = error;
    throwPathError("Could not create directory ", native);
}

void LocalFileSystem::deleteDirectory(const String& path) const
{
    const String native = toNativePath(path);
    if (rmdir(native.toUtf8().c_str()) != 0)
        throwPathError("Could not delete directory ", native);
}

} // namespace base::core
