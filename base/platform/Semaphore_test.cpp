/*
 * Exercises anonymous, named and light semaphores through their public calls, checking counts by
 * how many takes succeed before one fails. Most tests stay in one process, with helper threads
 * where a wait has to be ended by someone else, and the last one hands counts to a peer process
 * and back. Named tests follow the life of a name: a server creates it, clients open it and share
 * its count, and the server's end removes it. Zero-timeout takes probe the count without blocking,
 * while long timeouts only keep a broken wake-up from hanging the run.
 */
#include "base/core/Semaphore.h"

#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/core/Process.h"
#include "base/core/StringBuilder.h"
#include "base/platform/LightSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <semaphore.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace base::core {
namespace {

// Names are unique per test process so that parallel test runs never meet.
String uniqueName(const char* what)
{
    return String((std::string("tenvol-test-") + what + "-" + std::to_string(getpid())).c_str());
}

std::string messageOf(const Exception& e)
{
    return e.getMessage().toUtf8();
}

TEST(Semaphore, AnonymousStartsEmptyAndCountsReleases)
{
    Semaphore semaphore;
    EXPECT_EQ(semaphore.getKind(), Semaphore::anonymous);
    EXPECT_TRUE(semaphore.getName().isEmpty());
    // A timeout of 0 asks without waiting. After release(2) exactly two such takes succeed, and
    // the third shows that nothing was counted twice.
    EXPECT_FALSE(semaphore.tryAcquire(0));
    semaphore.release(2);
    EXPECT_TRUE(semaphore.tryAcquire(0));
    EXPECT_TRUE(semaphore.tryAcquire(0));
    EXPECT_FALSE(semaphore.tryAcquire(0));
}

TEST(Semaphore, TryAcquireWaitsForTheTimeOut)
{
    Semaphore semaphore;
    const std::uint64_t start = currentTimeMicros();
    EXPECT_FALSE(semaphore.tryAcquire(30));
    // 30 ms is 30000 µs. Only the lower bound is checked, so a busy machine that wakes the thread
    // late does not fail the test.
    EXPECT_GE(currentTimeMicros() - start, 30000u);
}

TEST(Semaphore, ReleaseFromAnotherThreadWakesWaiters)
{
    Semaphore semaphore;
    int handedOver = 0; // published by release, seen after acquire
    std::thread releaser([&] {
        handedOver = 42;
        semaphore.release();
    });
    // The value is read before join, so the semaphore alone has to order the plain int's write
    // ahead of the read. Moving join up would hide a missing ordering.
    semaphore.acquire();
    EXPECT_EQ(handedOver, 42);
    releaser.join();

    std::thread lateReleaser([&] {
        handedOver = 43;
        semaphore.release();
    });
    // The timed path must give the same ordering. The 10 s limit turns a lost wake-up into a
    // failure instead of a hang.
    EXPECT_TRUE(semaphore.tryAcquire(10000));
    EXPECT_EQ(handedOver, 43);
    lateReleaser.join();
}

// The worker pool's timed wait: a count there is taken at once, a past deadline gives up at once,
// a future one is waited for in full, and a release meanwhile ends the wait with the count.
TEST(Semaphore, LightAcquireUntilTakesACountOrGivesUpAtTheDeadline)
{
    platform::LightSemaphore semaphore;
    semaphore.release();
    // Deadline 0 is already past on the steady clock, so this succeeds only if the count is tried
    // before the deadline is looked at. The next two calls find no count and give up.
    EXPECT_TRUE(semaphore.acquireUntil(0));
    EXPECT_FALSE(semaphore.acquireUntil(0));
    EXPECT_FALSE(semaphore.acquireUntil(steadyNanos() - 1000000));

    const std::int64_t start = steadyNanos();
    // Deadlines are absolute nanoseconds: 30000000 is 30 ms after start, and the wait must not end
    // before that.
    EXPECT_FALSE(semaphore.acquireUntil(start + 30000000));
    EXPECT_GE(steadyNanos() - start, 30000000);

    int handedOver = 0; // published by release, seen after the acquire
    std::thread releaser([&] {
        // The pause makes it likely that the main thread is already blocked when the release
        // comes, so the wake-up is tested and not just the quick take.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        handedOver = 44;
        semaphore.release();
    });
    EXPECT_TRUE(semaphore.acquireUntil(steadyNanos() + 10000000000));
    EXPECT_EQ(handedOver, 44);
    releaser.join();
    // The successful wait must have used up the single count.
    EXPECT_FALSE(semaphore.acquireUntil(0));
}

TEST(Semaphore, OneReleaseOfSeveralCountsWakesAsManyWaiters)
{
    Semaphore semaphore;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            semaphore.acquire();
            ++woken;
        });
    }
    // The waiters may or may not be blocked yet. Either way three counts serve three acquires, so
    // the outcome does not depend on scheduling.
    semaphore.release(3);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 3);
    // Three counts went to three waiters, so a count left here would mean the release added too
    // many.
    EXPECT_FALSE(semaphore.tryAcquire(0));
}

TEST(Semaphore, ReleasePastTheMaximumIsIgnored)
{
    // Starting at maxCount makes both releases overflow, the small one as well as the large one.
    // Neither may throw, and the semaphore must still be usable afterwards.
    auto semaphore = Semaphore::createNamedServer(uniqueName("max"), Semaphore::maxCount);
    semaphore->release(5);
    semaphore->release(Semaphore::maxCount);
    EXPECT_TRUE(semaphore->tryAcquire(0));
}

TEST(Semaphore, CheckedReleasePastTheMaximumChangesNothing)
{
    // This leaves room for exactly two counts. Requests for maxCount, 3, 0 and -1 are all refused;
    // had a refused one added even a single count, the release of 2 below would no longer fit.
    auto semaphore = Semaphore::createNamedServer(uniqueName("checked"), Semaphore::maxCount - 2);
    EXPECT_FALSE(semaphore->tryRelease(Semaphore::maxCount));
    EXPECT_FALSE(semaphore->tryRelease(3));
    EXPECT_FALSE(semaphore->tryRelease(0));
    EXPECT_FALSE(semaphore->tryRelease(-1));
    EXPECT_TRUE(semaphore->tryRelease(2));
    EXPECT_FALSE(semaphore->tryRelease(1));
    // Taking one count makes room for one again, so the earlier refusal came from the limit and
    // left no lasting state.
    EXPECT_TRUE(semaphore->tryAcquire(0));
    EXPECT_TRUE(semaphore->tryRelease(1));
}

TEST(Semaphore, ServerTakesOverOnlyThisUsersOwnName)
{
    const String name = uniqueName("takeover");
    auto first = Semaphore::createNamedServer(name, 2);
    {
        // The name exists, so the 7 is not used: the two counts given by first are there, and the
        // third take fails.
        auto second = Semaphore::createOrTakeOverNamedServer(name, 7);
        EXPECT_TRUE(second->tryAcquire(0));
        EXPECT_TRUE(second->tryAcquire(0));
        EXPECT_FALSE(second->tryAcquire(0)) << "the count stays as it was";
    }
    // The first server is still alive here, yet the name is gone, because the taker became its
    // owner and removed it at the end of the block.
    EXPECT_THROW(Semaphore::openNamedClient(name), IOException) << "the taker's end removed the name";

    const String foreign = uniqueName("foreign");
    const std::string system = "/" + foreign.toUtf8();
    // Made directly with sem_open, so that the mode can differ from what the class would accept.
    // The owner is still this user; the permissions alone must cause the refusal.
    sem_t* open = sem_open(system.c_str(), O_CREAT | O_EXCL, 0644, 0);
    ASSERT_NE(open, SEM_FAILED);
    ASSERT_EQ(chmod(("/dev/shm/sem." + foreign.toUtf8()).c_str(), 0644), 0); // past the umask
    EXPECT_THROW(Semaphore::createOrTakeOverNamedServer(foreign, 0), IOException);
    // No Semaphore object owns this name, so the handle and the name are cleaned up by hand.
    sem_close(open);
    sem_unlink(system.c_str());
}

TEST(Semaphore, NamedClientSharesTheServersCount)
{
    const String name = uniqueName("shared");
    auto server = Semaphore::createNamedServer(name, 1);
    EXPECT_EQ(server->getKind(), Semaphore::namedServer);
    EXPECT_EQ(server->getName(), name);
    auto client = Semaphore::openNamedClient(name);
    EXPECT_EQ(client->getKind(), Semaphore::namedClient);
    // One count moves between the two ends: the client takes the initial one, the server then
    // finds none, and the client's release lets the server take it.
    EXPECT_TRUE(client->tryAcquire(0)) << "the initial count";
    EXPECT_FALSE(server->tryAcquire(0));
    client->release();
    EXPECT_TRUE(server->tryAcquire(0));
}

TEST(Semaphore, SeparatorsInNamesAreKeptApartFromTheSystem)
{
    // Linux allows no further slash inside a semaphore name, so the separators must be converted,
    // and in the same way for server and client, or the two would not meet.
    const String name = uniqueName("a/b\\c");
    auto server = Semaphore::createNamedServer(name, 0);
    auto client = Semaphore::openNamedClient(name);
    client->release();
    EXPECT_TRUE(server->tryAcquire(0));
}

TEST(Semaphore, ServerRemovesTheNameWhenDestroyed)
{
    const String name = uniqueName("gone");
    // The reset destroys the server at once, so the open that follows must find no name.
    Semaphore::createNamedServer(name, 0).reset();
    EXPECT_THROW(Semaphore::openNamedClient(name), IOException);
}

TEST(Semaphore, BadNamesGiveTheMessageWithTheSystemsText)
{
    try {
        Semaphore::openNamedClient(uniqueName("nobody-made-this"));
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(messageOf(e), "Could not create named client semaphore: No such file or directory");
    }

    const String name = uniqueName("twice");
    // Kept alive through the second create, since its destruction would free the name and the
    // clash would not occur.
    auto first = Semaphore::createNamedServer(name, 0);
    try {
        Semaphore::createNamedServer(name, 0);
        FAIL() << "names are created exclusively";
    } catch (const IOException& e) {
        EXPECT_EQ(messageOf(e), "Could not create named server semaphore: /dev/shm/sem." + name.toUtf8() +
                                    " already exists");
    }

    // 300 characters are beyond the 255 bytes Linux allows for a file name, and the system's own
    // error text must reach the message.
    const String tooLong(std::string(300, 'x').c_str());
    try {
        Semaphore::createNamedServer(tooLong, 0);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(messageOf(e), "Could not create named server semaphore: File name too long");
    }
    EXPECT_THROW(Semaphore::createNamedServer(uniqueName("negative"), -1), IOException);
}

// A second real process opens both semaphores by name: it releases A, waits for B, releases A.
TEST(Semaphore, NamedSemaphoresWorkBetweenProcesses)
{
    const String nameA = uniqueName("peer-a");
    const String nameB = uniqueName("peer-b");
    auto a = Semaphore::createNamedServer(nameA, 0);
    auto b = Semaphore::createNamedServer(nameB, 0);

    std::int32_t exitCode = -1;
    // runProcess gives back the exit code, so it runs on its own thread while this one plays the
    // other half of the exchange.
    std::thread peer([&] { exitCode = runProcess({TENVOL_IPC_PEER, "semaphore", nameA, nameB}); });
    // Results are stored and checked after join. A fatal assertion here would leave the function
    // with a joinable thread, which ends the whole program. B is released even if the first wait
    // failed, so the peer is not left waiting for it.
    const bool first = a->tryAcquire(20000);
    b->release();
    const bool second = a->tryAcquire(20000);
    peer.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(exitCode, 0);
}

} // namespace
} // namespace base::core
