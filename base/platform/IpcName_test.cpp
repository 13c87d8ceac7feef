// Names that tell their owner, and what a creator does with an object that an owner which has
// ended left behind under such a name.
#include "base/platform/IpcName_posix.h"

#include "base/core/Exception.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/Process.h"
#include "base/core/Semaphore.h"
#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace base::core {
namespace {

namespace fs = std::filesystem;

TEST(IpcName, TheOwnerIsTheNumberAfterAFreeStandingPidTag)
{
    const struct
    {
        const char* name;
        pid_t owner;
    } cases[] = {
        {"tenvol-plugin-host-pid4711-3-7", 4711},
        {"pid12", 12},
        {"tenvol/engine/plugin/pid99/main", 99},
        {"a-pid1-b-pid2", 2},
        {"rapid12", 0}, // part of a word
        {"pid", 0},
        {"pid0", 0},
        {"pid-12", 0},
        {"pid99999999999", 0},
        {"tenvol-meter-mem", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::ownerOfName(c.name), c.owner) << c.name;
    EXPECT_EQ(ownerTag(4711).toUtf8(), "pid4711");
}

// A creator killed without a chance to clean up leaves its shared memory, semaphore and pipes
// behind. Under names that carry its tag, the next creator replaces them; under names that carry
// the tag of a live process, or none, they are refused and the error names them.
TEST(IpcName, ObjectsOfAnOwnerThatHasEndedAreReplaced)
{
    char pattern[] = "/tmp/tenvol-ipc-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path runtime = pattern;
    setenv("XDG_RUNTIME_DIR", pattern, 1);

    const pid_t test = getpid();
    auto names = [test](const std::string& tag) {
        const std::string base = "tenvol-test-" + std::to_string(test) + "-" + tag;
        return std::vector<std::string>{base + "-memory", base + "-semaphore", base + "-pipe"};
    };
    auto createAll = [](const std::vector<std::string>& n) {
        auto* memory = new SharedMemory(4096);
        memory->create(String(n[0].c_str()), 4096);
        std::memset(memory->getView(), 0x5A, 4096);
        Semaphore::createNamedServer(String(n[1].c_str()), 3).release();
        new SmartPtr<NamedServerPipe>(NamedServerPipe::create(String(n[2].c_str()), true));
    };
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t creator = fork();
    if (creator == 0) {
        const std::string tag = ownerTag(getpid()).toUtf8();
        createAll(names(tag));
        createAll(names("untagged"));
        (void)!::write(ready[1], "x", 1);
        raise(SIGKILL);
    }
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(creator, &status, 0), creator);
    ASSERT_TRUE(WIFSIGNALED(status));
    ::close(ready[0]);
    ::close(ready[1]);

    const std::vector<std::string> stale = names(ownerTag(creator).toUtf8());
    SharedMemory memory(4096);
    EXPECT_NO_THROW(memory.create(String(stale[0].c_str()), 4096));
    if (memory.isOpened()) {
        EXPECT_EQ(static_cast<const std::uint8_t*>(memory.getView())[0], 0) << "a fresh block";
    }
    std::unique_ptr<Semaphore> semaphore;
    EXPECT_NO_THROW(semaphore = Semaphore::createNamedServer(String(stale[1].c_str()), 0));
    if (semaphore) {
        EXPECT_FALSE(semaphore->tryAcquire(0)) << "a fresh count";
    }
    EXPECT_NO_THROW(NamedServerPipe::create(String(stale[2].c_str()), true));

    const std::vector<std::string> untagged = names("untagged");
    const std::string pipePath = runtime.string() + "/tenvol/pipe/" + untagged[2] + "-to-client";
    const struct
    {
        std::function<void()> create;
        std::string message;
    } refusals[] = {
        {[&] { SharedMemory(4096).create(String(untagged[0].c_str()), 4096); },
         "Could not create shared memory with name \"" + untagged[0] + "\" and size of 4096: /dev/shm/" +
             untagged[0] + " already exists"},
        {[&] { Semaphore::createNamedServer(String(untagged[1].c_str()), 0); },
         "Could not create named server semaphore: /dev/shm/sem." + untagged[1] + " already exists"},
        {[&] { NamedServerPipe::create(String(untagged[2].c_str()), true); },
         "Could create named pipe: " + pipePath + " already exists"},
    };
    for (const auto& refusal : refusals) {
        try {
            refusal.create();
            ADD_FAILURE() << refusal.message;
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), refusal.message);
        }
    }

    // A live owner's objects are never touched: process 1 always runs.
    const std::string live = "tenvol-test-" + std::to_string(getpid()) + "-pid1-memory";
    SharedMemory first(64);
    first.create(String(live.c_str()), 64);
    SharedMemory second(64);
    EXPECT_THROW(second.create(String(live.c_str()), 64), IOException);

    for (const auto& left : {untagged, stale}) { // also what a failure above leaves
        shm_unlink(("/" + left[0]).c_str());
        sem_unlink(("/" + left[1]).c_str());
    }
    unsetenv("XDG_RUNTIME_DIR");
    fs::remove_all(runtime);
}

} // namespace
} // namespace base::core
