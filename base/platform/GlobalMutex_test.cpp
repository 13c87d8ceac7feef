/*
 * Takes the named lock twice within one process and checks who owns it, with TMPDIR pointed at a
 * folder of the test's own.
 */
#include "base/core/GlobalMutex.h"

#include "base/testsupport/DialogStandIn.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace base::core {
namespace {

TEST(GlobalMutex, OneOwnerAtATimeUntilItGoes)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("tenvol-mutex-test-" + std::to_string(getpid()));
    fs::create_directories(folder);
    testsupport::ScopedEnvironment tmp("TMPDIR", folder.string());
    const String name("Global\\TenvolTest/Mutex");
    EXPECT_EQ(GlobalMutex::lockFile(name).toUtf8(), (folder / "TenvolTest_Mutex.lock").string());
    {
        GlobalMutex first(name);
        EXPECT_EQ(first.state(), GlobalMutex::State::Owned);
        GlobalMutex second(String("TenvolTest/Mutex")); // the same lock without the prefix
        // flock belongs to the open file and not to the process, so a second open is refused even
        // here.
        EXPECT_EQ(second.state(), GlobalMutex::State::HeldElsewhere);
    }
    EXPECT_EQ(GlobalMutex(name).state(), GlobalMutex::State::Owned);

    // A lock file that cannot be made: no one holds the lock.
    testsupport::ScopedEnvironment missing("TMPDIR", (folder / "missing").string());
    // open does not create the missing folder, so it fails before flock is tried.
    EXPECT_EQ(GlobalMutex(name).state(), GlobalMutex::State::Unavailable);
    fs::remove_all(folder);
}

} // namespace
} // namespace base::core
