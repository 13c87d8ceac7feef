/*
 * Ties the engine's slice scopes to the per-thread trap counters and puts checking versions in
 * front of three pthread lock functions. Entering or leaving a scope reaches armSliceTrap or
 * disarmSliceTrap through the watch; a lock call first passes checkLock, which ends the process on
 * an armed thread, and is then forwarded to the next definition of that function.
 */
#include "engine/core/testsupport/SliceTrap.h"

#include "engine/core/runtime/SliceScope.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <atomic>

#include <dlfcn.h>
#include <pthread.h>

namespace engine::testsupport {

namespace {

void enterSlice() noexcept
{
    armSliceTrap();
}

void leaveSlice() noexcept
{
    disarmSliceTrap();
}

// An allowance rather than a disarm: the scope depth stays as it was, so the trap is back after
// the matching resume, however many scopes are open.
void suspendSlice() noexcept
{
    beginAllowance();
}

void resumeSlice() noexcept
{
    endAllowance();
}

constexpr SliceScope::Watch watch{&enterSlice, &leaveSlice, &suspendSlice, &resumeSlice};

#if !defined(__SANITIZE_THREAD__)

// The next definition of a function after this program's own: the sanitizer's interceptor where
// there is one, else the C library's. Looked up at the first call (also before main, from static
// initialisers) without a guarded static, whose guard may itself lock.
template <typename Function> Function next(std::atomic<void*>& cache, const char* name) noexcept
{
    void* found = cache.load(std::memory_order_acquire);
    if (!found) {
        // Threads racing on the first call may both get here; they look up the same name and store
        // the same address.
        found = dlsym(RTLD_NEXT, name);
        cache.store(found, std::memory_order_release);
    }
    return reinterpret_cast<Function>(found);
}

// Constant-initialised, so a lock taken by a static initialiser already finds a valid empty cache.
constinit std::atomic<void*> nextMutexLock{nullptr};
constinit std::atomic<void*> nextReadLock{nullptr};
constinit std::atomic<void*> nextWriteLock{nullptr};

void checkLock(const char* what) noexcept
{
    if (isSliceTrapArmed())
        sliceFault(what, 0);
}

#endif

} // namespace

void installSliceTrap() noexcept
{
#if !defined(__SANITIZE_THREAD__)
    // Fills the caches early, as dlsym may itself lock or allocate, which would trip the trap
    // inside a slice.
    next<int (*)(pthread_mutex_t*)>(nextMutexLock, "pthread_mutex_lock");
    next<int (*)(pthread_rwlock_t*)>(nextReadLock, "pthread_rwlock_rdlock");
    next<int (*)(pthread_rwlock_t*)>(nextWriteLock, "pthread_rwlock_wrlock");
#endif
    SliceScope::installWatch(&watch);
}

} // namespace engine::testsupport

#if !defined(__SANITIZE_THREAD__)

using engine::testsupport::checkLock;
using engine::testsupport::next;
using engine::testsupport::nextMutexLock;
using engine::testsupport::nextReadLock;
using engine::testsupport::nextWriteLock;

// Checks before locking and looks only at the thread's state, so even an uncontended mutex trips
// in a slice.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    checkLock("pthread_mutex_lock");
    return next<int (*)(pthread_mutex_t*)>(nextMutexLock, "pthread_mutex_lock")(mutex);
}

extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    checkLock("pthread_rwlock_rdlock");
    return next<int (*)(pthread_rwlock_t*)>(nextReadLock, "pthread_rwlock_rdlock")(lock);
}

extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    checkLock("pthread_rwlock_wrlock");
    return next<int (*)(pthread_rwlock_t*)>(nextWriteLock, "pthread_rwlock_wrlock")(lock);
}

#endif
