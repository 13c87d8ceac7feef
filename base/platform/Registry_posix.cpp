// The registry's store: one text file per hive under the user's configuration folder.
#include "base/core/Registry.h"

#include "base/core/Environment.h"
#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace base::core {

namespace {

// The names become file names in registryHiveFile, so changing one would make an existing store
// unreachable.
const char* hiveName(RegistryHive hive)
{
    switch (hive) {
    case RegistryHive::ClassesRoot:
        return "HKEY_CLASSES_ROOT";
    case RegistryHive::CurrentUser:
        return "HKEY_CURRENT_USER";
    case RegistryHive::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case RegistryHive::Users:
        return "HKEY_USERS";
    case RegistryHive::CurrentConfig:
        return "HKEY_CURRENT_CONFIG";
    }
    return "HKEY_UNKNOWN";
}

} // namespace

// An empty XDG_CONFIG_HOME falls back to HOME: with HOME=/home/user the current user's hive is
// /home/user/.config/tenvol/registry/HKEY_CURRENT_USER.reg.
String registryHiveFile(RegistryHive hive)
{
    StringBuilder path;
    const String config = getEnvironmentVariable(String("XDG_CONFIG_HOME"));
    if (!config.isEmpty())
        path << config;
    else
        path << getEnvironmentVariable(String("HOME")) << "/.config";
    path << "/tenvol/registry/" << hiveName(hive) << ".reg";
    return path.toString();
}

// Reads and parses the whole hive file on each call, then looks up the path in the result, so a
// later open sees changes made to the file in between.
std::optional<RegistryKey> RegistryKey::open(RegistryHive hive, const String& path)
{
    const String file = registryHiveFile(hive);
    const int handle = ::open(file.toUtf8().c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) {
        // A missing file or folder counts as an empty hive; other failures, such as a denied
        // permission, throw so that they are not mistaken for an absent key.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt; // no store for this hive: it holds no keys
        StringBuilder message("Could not read registry file ");
        message << file;
        throw IOException(message.toString());
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        // A read may return less than the buffer holds, so only a count of 0 means the end of the
        // file.
        const ssize_t count = ::read(handle, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            ::close(handle);
            StringBuilder message("Could not read registry file ");
            message << file;
            throw IOException(message.toString());
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(handle);
    return openRegistryKey(parseRegistryText(text, file), path);
}

} // namespace base::core
