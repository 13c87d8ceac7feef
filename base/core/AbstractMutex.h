#pragma once

namespace base::core {

// The lock interface shared by Mutex and RecursiveMutex. Both kinds are blocking, without a
// time-out, and may be re-entered by the thread that holds them: every lock needs its own unlock.
// Mutexes are owned by value or through their concrete type, never deleted through this interface.
class AbstractMutex
{
public:
    AbstractMutex(const AbstractMutex&) = delete;
    AbstractMutex& operator=(const AbstractMutex&) = delete;

    virtual void lock() = 0;
    // True when the lock was taken without waiting (always for the thread that holds it already).
    virtual bool tryLock() = 0;
    virtual void unlock() = 0;
    virtual bool isRecursive() const = 0;

protected:
    AbstractMutex() noexcept = default;
    ~AbstractMutex() = default;
};

} // namespace base::core
