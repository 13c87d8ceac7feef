// The running program's slice trap, in a program of its own: it replaces the program's lock
// functions. Each trip ends a forked child, which the death test watches.
#include "engine/core/testsupport/SliceTrap.h"

#include "engine/core/runtime/SliceScope.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace engine::testsupport {
namespace {

struct SliceTrapTest : testing::Test
{
    static void SetUpTestSuite()
    {
        testing::FLAGS_gtest_death_test_style = "threadsafe";
        installSliceTrap();
    }
};

TEST_F(SliceTrapTest, AllocatingFreeingOrBlockingOnALockInASliceEndsTheProgram)
{
    const struct Case
    {
        const char* name;
        void (*inSlice)();
        const char* line;
    } cases[] = {
        {"new", [] { std::make_unique<int>(1).release(); }, "operator new of 4 bytes"},
        {"delete",
         [] {
             int* block = new int(1);
             SliceScope scope;
             delete block;
         },
         "operator delete"},
        {"mutex",
         [] {
             std::mutex mutex;
             mutex.lock();
         },
         "pthread_mutex_lock"},
        {"shared lock",
         [] {
             std::shared_mutex mutex;
             mutex.lock_shared();
         },
         "pthread_rwlock_rdlock"},
        {"exclusive lock",
         [] {
             std::shared_mutex mutex;
             mutex.lock();
         },
         "pthread_rwlock_wrlock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                // "delete" makes its block before its own scope.
                std::unique_ptr<SliceScope> scope;
                if (std::string(c.name) != "delete")
                    scope = std::make_unique<SliceScope>();
                c.inSlice();
                scope.reset();
                std::_Exit(0);
            },
            testing::ExitedWithCode(sliceFaultExitCode),
            std::string("Real-time fault on a slice thread: ") + c.line);
    }
}

// What a slice may do: try a lock, anything in a suspension (offline media work), and anything at
// all outside its scopes or once they end.
TEST_F(SliceTrapTest, TryLocksSuspensionsAndWorkOutsideTheScopesPass)
{
    std::mutex mutex;
    {
        SliceScope outer;
        {
            SliceScope inner;
            EXPECT_TRUE(mutex.try_lock());
            mutex.unlock();
            {
                SliceScope::Suspension offline;
                std::lock_guard lock(mutex);
                EXPECT_NE(std::make_unique<int>(3), nullptr);
            }
            EXPECT_TRUE(isSliceTrapArmed());
        }
        EXPECT_TRUE(isSliceTrapArmed()) << "scopes nest";
    }
    EXPECT_FALSE(isSliceTrapArmed());
    std::lock_guard lock(mutex);
    EXPECT_NE(std::make_unique<int>(2), nullptr);
}

} // namespace
} // namespace engine::testsupport
