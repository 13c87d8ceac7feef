/*
 * Checks that both lock kinds count their owner's entries, shut out other threads and differ in
 * what isRecursive answers. Ownership is probed from a second thread, because the owner's own
 * tryLock succeeds even while the lock is held.
 */
#include "base/core/Mutex.h"
#include "base/core/MutexLock.h"
#include "base/core/RecursiveMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace base::core {
namespace {

// Both kinds behave alike apart from isRecursive, so every test runs over both.
template <class M> class MutexKinds : public ::testing::Test
{
};
using Kinds = ::testing::Types<Mutex, RecursiveMutex>;
TYPED_TEST_SUITE(MutexKinds, Kinds);

// From another thread: could the lock be taken right now?
bool freeForOtherThread(AbstractMutex& mutex)
{
    bool taken = false;
    std::thread other([&] {
        taken = mutex.tryLock();
        if (taken)
            mutex.unlock();
    });
    // The join comes before the read of taken, which is a plain bool written by the other thread.
    other.join();
    return taken;
}

TYPED_TEST(MutexKinds, IsHeldUntilUnlockedOncePerLock)
{
    TypeParam mutex;
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock()) << "the owner re-enters without waiting";
    // Two locks and the tryLock make three entries; these two unlocks leave one.
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(freeForOtherThread(mutex)) << "one lock is still held";
    mutex.unlock();
    EXPECT_TRUE(freeForOtherThread(mutex));
}

TYPED_TEST(MutexKinds, ScopeGuardExcludesOtherThreads)
{
    TypeParam mutex;
    long counter = 0; // deliberately not atomic: only the lock protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                MutexLock lock(mutex);
                ++counter;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads times 20000 increments; a lost update would leave less.
    EXPECT_EQ(counter, 80000);
    EXPECT_TRUE(freeForOtherThread(mutex));
}

TEST(Mutex, OnlyTheRecursiveKindSaysSo)
{
    Mutex plain;
    RecursiveMutex recursive;
    EXPECT_FALSE(plain.isRecursive());
    EXPECT_TRUE(recursive.isRecursive());
    // Asked through the base class, the answer must still be the override's.
    AbstractMutex& asInterface = recursive;
    EXPECT_TRUE(asInterface.isRecursive());
}

} // namespace
} // namespace base::core
