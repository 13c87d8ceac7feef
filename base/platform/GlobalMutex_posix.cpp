// The machine-wide named lock as flock on a file of the temporary folder: the kernel drops it
// when the process ends, so a crashed owner never leaves it taken.
#include "base/core/GlobalMutex.h"

#include "base/core/Environment.h"
#include "base/core/StringBuilder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace base::core {

String GlobalMutex::lockFile(const String& name)
{
    String folder = getEnvironmentVariable(String("TMPDIR"));
    if (folder.isEmpty())
        folder = String("/tmp");
    String bare = name;
    if (bare.toUtf8().rfind("Global\\", 0) == 0)
        bare = bare.substring(7);
    StringBuilder path;
    path << folder << "/";
    for (std::int64_t i = 0; i < bare.length(); ++i) {
        const std::uint32_t c = bare[i];
        path.appendChar(c == '/' || c == '\\' ? '_' : c);
    }
    path << ".lock";
    return path.toString();
}

GlobalMutex::GlobalMutex(const String& name)
{
    // Readable by everyone, so that the instances of all users see one lock; O_NOFOLLOW keeps a
    // planted link from redirecting it.
    handle_ = ::open(lockFile(name).toUtf8().c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (handle_ < 0)
        return;
    int result;
    do
        result = ::flock(handle_, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        state_ = State::Owned;
    else if (errno == EWOULDBLOCK)
        state_ = State::HeldElsewhere;
}

GlobalMutex::~GlobalMutex()
{
    if (handle_ >= 0)
        ::close(handle_);
}

} // namespace base::core
