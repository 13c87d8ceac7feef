#pragma once

#include "base/core/String.h"

#include <cstdint>
#include <memory>

namespace base::core {

// A counting semaphore with the maximum count 2147483647: anonymous (a member or static of its
// user) or named and shared between processes. The server kind creates the name exclusively with
// mode 0600 and removes it when destroyed; the client kind opens a name that a server created.
// acquire, tryAcquire and release may be called from any thread; the record is not changed after
// construction.
class Semaphore
{
public:
    static constexpr std::int32_t maxCount = 0x7fffffff;

    enum Kind : std::int32_t {
        namedServer = 0,
        namedClient = 1,
        anonymous = 2,
    };

    // Anonymous, count 0. IOException "Could not initialize semaphore: " and the system's text.
    Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    ~Semaphore();

    // Creates the named semaphore with the given count. A semaphore left under the name by an owner
    // that has ended (see ownerTag) is removed first. IOException "Could not create named server
    // semaphore: " and the system's text when it cannot be created, or the semaphore's file and
    // " already exists" when the name exists.
    static std::unique_ptr<Semaphore> createNamedServer(const String& name, std::int32_t initialCount);
    // As createNamedServer, except that a semaphore of that name that is this user's own (mode
    // 0600) and still in use is taken over as it stands: its count stays, initialCount is not
    // applied, and the returned server removes the name when destroyed. One of another user, or
    // one open to others, is refused with the "already exists" message.
    static std::unique_ptr<Semaphore> createOrTakeOverNamedServer(const String& name,
                                                                  std::int32_t initialCount);
    // Removes every named semaphore whose name starts with prefix and tells an owner that has
    // ended (see ownerTag): what a process killed by a signal left behind. Names without an owner
    // tag and those of living owners stay. Never throws.
    static void removeLeftovers(const String& prefix) noexcept;
    // Opens a named semaphore that a server created. IOException "Could not create named client
    // semaphore: " and the system's text when there is none or it cannot be opened.
    static std::unique_ptr<Semaphore> openNamedClient(const String& name);

    // Takes one count, waiting without limit.
    void acquire();
    // Takes one count if one becomes free within the time-out in milliseconds, measured on the
    // monotonic clock (0: only if one is free now). True when taken.
    bool tryAcquire(std::uint32_t timeoutMillis);
    // Gives back count counts at once; counts beyond the maximum are dropped without a word.
    void release(std::int32_t count = 1);
    // Gives back count counts when the result stays within the maximum and count is at least 1;
    // false, with the count unchanged, otherwise.
    bool tryRelease(std::int32_t count);

    const String& getName() const noexcept { return name_; }
    Kind getKind() const noexcept { return kind_; }

private:
    Semaphore(void* handle, const String& name, Kind kind) noexcept;

    void* handle_; // the system semaphore
    String name_;  // the name as given; empty for the anonymous kind
    Kind kind_;
};

} // namespace base::core
