// The running process's program file, current directory, library path and data folder.
#include "base/core/CurrentProcess.h"

#include "base/core/Environment.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF8OrAnsiEncoding.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>

namespace base::core {

namespace {

// File names are bytes; those that are not UTF-8 keep each byte as its own code point.
String fromNativeBytes(const std::string& bytes)
{
    return String::fromBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()),
                             UTF8OrAnsiEncoding::instance());
}

} // namespace

std::int32_t parentProcessId() noexcept
{
    return static_cast<std::int32_t>(getppid());
}

// Leaves by _exit, so no exit handlers or static destructors run and stdio buffers are not
// flushed. The parent sees the low 8 bits of the code: -1 arrives as 255, 256 as 0.
void terminateCurrentProcess(std::int32_t exitCode) noexcept
{
    _exit(exitCode & 0xFF);
}

String executablePath()
{
    // readlink cuts a long path without telling and adds no terminator, so a result that fills the
    // whole buffer counts as too long.
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        // readlink sets errno only when it returns -1; the other two cases set it here, so an
        // empty result comes with a reason in errno.
        if (length >= 0)
            errno = ENAMETOOLONG;
        return String();
    }
    buffer.resize(static_cast<std::size_t>(length));
    return fromNativeBytes(buffer);
}

// XDG_DATA_HOME wins as it stands; otherwise a HOME of /home/a gives /home/a/.local/share. Empty
// when neither is set.
String localApplicationDataFolder()
{
    const String data = getEnvironmentVariable(String("XDG_DATA_HOME"));
    if (!data.isEmpty())
        return data;
    const String home = getEnvironmentVariable(String("HOME"));
    if (home.isEmpty())
        return String();
    StringBuilder path;
    path << home << "/.local/share";
    return path.toString();
}

bool setCurrentDirectory(const String& folder)
{
    return ::chdir(folder.toUtf8().c_str()) == 0;
}

// Each call replaces the folder of the call before: with /a at the start, setting /x and then /y
// leaves /y:/a. The loader reads the variable when a program starts, so the change serves child
// processes started later.
bool setLibraryDirectory(const String& folder)
{
    // The library path that the process started with, kept before the first change.
    static const std::optional<std::string> original = []() -> std::optional<std::string> {
        const char* value = std::getenv("LD_LIBRARY_PATH");
        return value ? std::optional<std::string>(value) : std::nullopt;
    }();
    std::string path = folder.toUtf8();
    // An empty original is left out, because an empty entry after the colon would mean the current
    // directory.
    if (original && !original->empty())
        path += ":" + *original;
    return ::setenv("LD_LIBRARY_PATH", path.c_str(), 1) == 0;
}

std::optional<std::uint64_t> privateMemoryBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    std::uint64_t kibibytes = 0;
    int found = 0;
    while (std::getline(status, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t value = 0;
        // Lines whose second field is not a number, such as the process name, are passed over.
        if (!(fields >> key >> value))
            continue;
        if (key == "RssAnon:" || key == "VmSwap:") {
            kibibytes += value;
            ++found;
        }
    }
    if (found == 0)
        return std::nullopt;
    // The fields are in units of 1024 bytes: 2000 resident and 500 swapped give 2500 * 1024 =
    // 2560000.
    return kibibytes * 1024;
}

bool runsOn64BitSystem() noexcept
{
    // A 64-bit build can only run on a 64-bit system; a 32-bit one has to ask the kernel for its
    // machine name.
    if constexpr (sizeof(void*) == 8)
        return true;
    struct utsname name;
    if (::uname(&name) != 0)
        return false;
    const std::string machine = name.machine;
    return machine == "x86_64" || machine == "aarch64";
}

} // namespace base::core
