// Semaphores on POSIX semaphores: sem_init for the anonymous kind, sem_open for the named kinds.
#include "base/core/Semaphore.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"
#include "base/platform/IpcName_posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace base::core {

static_assert(SEM_VALUE_MAX == Semaphore::maxCount, "every semaphore counts up to 2147483647");

namespace {

sem_t* semaphoreOf(void* handle) noexcept
{
    return static_cast<sem_t*>(handle);
}

// ThreadSanitizer does not intercept sem_clockwait: tell it that a successful wait acquires what
// the matching sem_post released.
void noteAcquired([[maybe_unused]] sem_t* semaphore) noexcept
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(semaphore);
#endif
}

// "sem." before the name in /dev/shm.
constexpr std::size_t semaphorePrefixLength = 4;

std::string semaphoreName(const String& name)
{
    return platform::ipcName(name, semaphorePrefixLength);
}

} // namespace

Semaphore::Semaphore() : handle_(nullptr), kind_(anonymous)
{
    auto semaphore = std::make_unique<sem_t>();
    if (sem_init(semaphore.get(), 0, 0) != 0)
        throwIOExceptionWithLastError("Could not initialize semaphore: ");
    handle_ = semaphore.release();
}

Semaphore::Semaphore(void* handle, const String& name, Kind kind) noexcept
    : handle_(handle), name_(name), kind_(kind)
{
}

Semaphore::~Semaphore()
{
    sem_t* semaphore = semaphoreOf(handle_);
    if (kind_ == anonymous) {
        sem_destroy(semaphore);
        delete semaphore;
        return;
    }
    sem_close(semaphore);
    if (kind_ == namedServer)
        sem_unlink(semaphoreName(name_).c_str());
}

std::unique_ptr<Semaphore> Semaphore::createNamedServer(const String& name, std::int32_t initialCount)
{
    const std::string systemName = semaphoreName(name);
    if (systemName.empty() || initialCount < 0) {
        if (!systemName.empty())
            errno = EINVAL;
        throwIOExceptionWithLastError("Could not create named server semaphore: ");
    }
    auto createSemaphore = [&] {
        return sem_open(systemName.c_str(), O_CREAT | O_EXCL, 0600, static_cast<unsigned>(initialCount));
    };
    sem_t* semaphore = createSemaphore();
    if (semaphore == SEM_FAILED && errno == EEXIST && platform::ownerHasEnded(name.toUtf8())) {
        sem_unlink(systemName.c_str()); // left behind by an owner that has ended
        semaphore = createSemaphore();
    }
    if (semaphore == SEM_FAILED && errno == EEXIST) {
        StringBuilder text("Could not create named server semaphore: /dev/shm/sem.");
        text << String::fromUtf8(systemName.c_str() + 1) << " already exists";
        throw IOException(text.toString());
    }
    if (semaphore == SEM_FAILED)
        throwIOExceptionWithLastError("Could not create named server semaphore: ");
    try {
        return std::unique_ptr<Semaphore>(new Semaphore(semaphore, name, namedServer));
    } catch (...) {
        sem_close(semaphore);
        sem_unlink(systemName.c_str());
        throw;
    }
}

std::unique_ptr<Semaphore> Semaphore::createOrTakeOverNamedServer(const String& name,
                                                                  std::int32_t initialCount)
{
    try {
        return createNamedServer(name, initialCount);
    } catch (const IOException&) {
        const std::string systemName = semaphoreName(name);
        struct stat status
        {
        };
        // Only a semaphore made by this user, as our servers make them, is taken over.
        const std::string file = std::string("/dev/shm/sem.").append(systemName, 1);
        if (systemName.empty() || ::stat(file.c_str(), &status) != 0 || status.st_uid != geteuid() ||
            (status.st_mode & 077) != 0)
            throw;
        sem_t* semaphore = sem_open(systemName.c_str(), 0);
        if (semaphore == SEM_FAILED)
            throw;
        try {
            return std::unique_ptr<Semaphore>(new Semaphore(semaphore, name, namedServer));
        } catch (...) {
            sem_close(semaphore);
            throw;
        }
    }
}

void Semaphore::removeLeftovers(const String& prefix) noexcept
{
    try {
        const std::string start = semaphoreName(prefix);
        if (start.empty())
            return;
        DIR* folder = ::opendir("/dev/shm");
        if (!folder)
            return;
        // "sem." and the system name without its "/".
        const std::string filePrefix = std::string("sem.").append(start, 1);
        std::vector<std::string> ended;
        // readdir64: in the 32-bit build plain readdir fails on 64-bit inode numbers.
        while (const dirent64* entry = ::readdir64(folder)) {
            const std::string file = entry->d_name;
            if (file.compare(0, filePrefix.size(), filePrefix) == 0 &&
                platform::ownerHasEnded(file.substr(semaphorePrefixLength)))
                ended.push_back(std::string("/").append(file, semaphorePrefixLength));
        }
        ::closedir(folder);
        for (const std::string& name : ended)
            sem_unlink(name.c_str());
    } catch (...) {
        // Out of memory: the leftovers wait for the next start.
    }
}

std::unique_ptr<Semaphore> Semaphore::openNamedClient(const String& name)
{
    const std::string systemName = semaphoreName(name);
    if (systemName.empty())
        throwIOExceptionWithLastError("Could not create named client semaphore: ");
    sem_t* semaphore = sem_open(systemName.c_str(), 0);
    if (semaphore == SEM_FAILED)
        throwIOExceptionWithLastError("Could not create named client semaphore: ");
    try {
        return std::unique_ptr<Semaphore>(new Semaphore(semaphore, name, namedClient));
    } catch (...) {
        sem_close(semaphore);
        throw;
    }
}

void Semaphore::acquire()
{
    while (sem_wait(semaphoreOf(handle_)) != 0 && errno == EINTR) {
    }
}

bool Semaphore::tryAcquire(std::uint32_t timeoutMillis)
{
    sem_t* semaphore = semaphoreOf(handle_);
    if (sem_trywait(semaphore) == 0)
        return true;
    if (timeoutMillis == 0)
        return false;

    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(timeoutMillis / 1000);
    deadline.tv_nsec += static_cast<long>(timeoutMillis % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline) == 0) {
            noteAcquired(semaphore);
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

void Semaphore::release(std::int32_t count)
{
    sem_t* semaphore = semaphoreOf(handle_);
    // sem_post adds one count at a time; never post more than the room left below the maximum,
    // and stop at the first refusal (another thread filled it up).
    int value = 0;
    if (sem_getvalue(semaphore, &value) == 0 && value > 0 && count > maxCount - value)
        count = maxCount - value;
    for (std::int32_t i = 0; i < count; ++i) {
        if (sem_post(semaphore) != 0)
            return;
    }
}

bool Semaphore::tryRelease(std::int32_t count)
{
    sem_t* semaphore = semaphoreOf(handle_);
    int value = 0;
    if (count < 1 || sem_getvalue(semaphore, &value) != 0 || count > maxCount - std::max(value, 0))
        return false;
    // Another thread's release between the check and the posts can still fill the semaphore up;
    // the posts then stop at the first refusal.
    for (std::int32_t i = 0; i < count; ++i) {
        if (sem_post(semaphore) != 0)
            return false;
    }
    return true;
}

} // namespace base::core
