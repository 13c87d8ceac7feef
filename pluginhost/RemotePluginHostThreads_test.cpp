// The remote proxy against the real host program in a second process, and the host program
// against raw bytes from a scripted engine (this test, which creates the server pipes itself).
// Every test runs in a pipe folder of its own and checks that nothing named for this process is
// left behind.
#include "pluginhost/lib/PluginException.h"
#include "pluginhost/lib/PluginHostNames.h"
#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/RemotePluginHostProxy.h"
#include "pluginhost/lib/WireFormat.h"
#include "pluginhost/lib/testsupport/RecordingReplies.h"

#include "base/core/Assertion.h"
#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/NamedServerPipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pluginhost {
namespace {

namespace fs = std::filesystem;
using base::core::SmartPtr;
using base::core::String;
using namespace std::chrono_literals;
using testing::CountingListener;
using testing::RecordingReplies;

// The owner: counts deaths; each processing thread names its worker pipe.
class RecordingManager final : public RemotePluginHostProxyManager
{
public:
    void onProxyDied(RemotePluginHostProxy&, const String& reason, bool) override
    {
        std::lock_guard lock(mutex_);
        deaths.push_back(reason.toUtf8());
    }
    std::int32_t currentWorkerIndex() override { return workerIndex; }
    std::vector<std::string> deathReasons()
    {
        std::lock_guard lock(mutex_);
        return deaths;
    }
    // The reasons once there are count of them, or after 10 s.
    std::vector<std::string> waitForDeaths(std::size_t count)
    {
        for (int round = 0; round < 1000 && deathReasons().size() < count; ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return deathReasons();
    }

    static thread_local std::int32_t workerIndex;

private:
    std::mutex mutex_;
    std::vector<std::string> deaths;
};

thread_local std::int32_t RecordingManager::workerIndex = -1;

// What this process left under its own id: pipes in the folder, shared-memory blocks.
std::vector<std::string> leftovers(const fs::path& pipeFolder)
{
    std::vector<std::string> found;
    const std::string tag = "pid" + std::to_string(getpid()) + "-";
    std::error_code ignored;
    for (const fs::path& folder : {pipeFolder, fs::path("/dev/shm")})
        for (const auto& entry : fs::directory_iterator(folder, ignored))
            if (entry.path().filename().string().find(tag) != std::string::npos)
                found.push_back(entry.path().string());
    return found;
}

// Whether the process has come to a stop (state T) within 10 s: a stop signal takes effect a
// little after it is sent.
bool waitUntilStopped(std::int32_t pid)
{
    for (int round = 0; round < 1000; ++round) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto end = text.rfind(')');
        if (end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'T')
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

class RemotePluginHostFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tvrh-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        runtime_ = pattern;
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntime_ = old;
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override
    {
        proxy_ = nullptr;
        // A proxy whose last reference went on its reply thread is shut down on a thread of its
        // own, a little later.
        const fs::path pipes = runtime_ / "tenvol" / "pipe";
        for (int round = 0; round < 1000 && !leftovers(pipes).empty(); ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(leftovers(pipes).empty());
        if (oldRuntime_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
    }

    // Tests that check results want every one however loaded the machine: unless a test says
    // otherwise, a real-time command waits as long as an offline one.
    static RemotePluginHostLimits patient(RemotePluginHostLimits limits = {})
    {
        limits.sliceBudget = limits.roundTrip;
        return limits;
    }

    void startProxy(std::int32_t workers, RemotePluginHostLimits limits = patient())
    {
        proxy_ = RemotePluginHostProxy::create(&manager_, String(TENVOL_PLUGIN_HOST), 48000, 1024, workers,
                                               limits);
    }

    // Creates an instance of a test plug-in and waits for its context.
    SmartPtr<PluginAudioContext> createInstance(const char* plugin, std::int32_t& id,
                                                PluginHostNotificationListener* listener = nullptr)
    {
        auto replies = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
        id = proxy_->createPluginInstance(
            String::fromUtf8((std::string(TENVOL_TESTPLUGIN_DIR "/") + plugin).c_str()), 0, {}, replies,
            listener);
        const auto events = replies->waitFor(1);
        EXPECT_EQ(events, std::vector<std::string>{"reply:0"});
        if (events != std::vector<std::string>{"reply:0"})
            return nullptr;
        return static_cast<CreatePluginInstanceReply&>(*replies->lastReply()).audioContext();
    }

    fs::path runtime_;
    std::string oldRuntime_;
    RecordingManager manager_;
    SmartPtr<RemotePluginHostProxy> proxy_;
};

using RemotePluginHostThreads = RemotePluginHostFixture;

// Sets the gain parameter (0.25: a gain of 0.5) through the context's change records and fills
// the inputs with a ramp of the given slope.
void prepareGainBlock(PluginAudioContext& context, float slope)
{
    const float value = 0.25f;
    const std::int16_t index = 0;
    const std::int32_t one = 1;
    std::memcpy(context.parameterChangeRecords(), &value, 4);
    std::memcpy(context.parameterChangeRecords() + 4, &index, 2);
    std::memcpy(context.parameterChangeCount(), &one, 4);
    for (std::int32_t c = 0; c < 2; ++c)
        for (std::int32_t f = 0; f < 32; ++f)
            context.inputs()[c * context.channelStride() + f] = float(f + 1) * (c ? -slope : slope);
}

bool halves(const PluginAudioContext& context, float slope)
{
    for (std::int32_t c = 0; c < 2; ++c)
        for (std::int32_t f = 0; f < 32; ++f)
            if (context.outputs()[c * context.channelStride() + f] !=
                float(f + 1) * (c ? -slope : slope) * 0.5f)
                return false;
    return true;
}

// Two instances processed at once, each on its own thread and worker pipe, through the blocks in
// shared memory; then destroy, ping and shut-down, after which the host has exited with 0.
TEST_F(RemotePluginHostThreads, ServesInstancesOnTwoWorkersAndShutsDownCleanly)
{
    startProxy(2);
    EXPECT_EQ(proxy_->workerCount(), 2);
    std::int32_t ids[2] = {};
    SmartPtr<PluginAudioContext> contexts[2];
    for (int i = 0; i < 2; ++i) {
        contexts[i] = createInstance("tvt-gain.so", ids[i]);
        ASSERT_TRUE(contexts[i]);
        EXPECT_EQ(contexts[i]->inputCount(), 2);
        EXPECT_EQ(contexts[i]->frameCapacity(), 1024);
    }
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 2);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            RecordingManager::workerIndex = i;
            PluginAudioContext& context = *contexts[i];
            const float slope = i ? 0.03f : 0.07f;
            try {
                context.startProcessing();
                for (int slice = 0; slice < 200; ++slice) {
                    prepareGainBlock(context, slope);
                    context.process(32, true, true);
                    if (!halves(context, slope))
                        ++wrong;
                }
                context.stopProcessing();
            } catch (const base::core::IOException& e) {
                ADD_FAILURE() << e.getMessage().toUtf8();
                ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);

    proxy_->destroyPluginInstance(ids[0]);
    EXPECT_EQ(proxy_->ping(), nullptr);
    // The destroyed instance's commands reach nothing; its process answers 0.
    RecordingManager::workerIndex = 0;
    EXPECT_EQ(contexts[0]->process(32, true, true), 0);
    contexts[0] = nullptr;
    contexts[1] = nullptr;

    proxy_->shutdown();
    EXPECT_EQ(proxy_->hostExitStatus(), 0);
    EXPECT_EQ(manager_.deathReasons(), std::vector<std::string>{});
}

// Notes into the echo plug-in through the shared block come back in its outgoing events, in
// order, and a note held sounds in the output (a quarter per held note).
TEST_F(RemotePluginHostThreads, MidiTravelsThroughTheBlockBothWays)
{
    startProxy(1);
    std::int32_t id = 0;
    SmartPtr<PluginAudioContext> context = createInstance("tvt-echo.so", id);
    ASSERT_TRUE(context);
    RecordingManager::workerIndex = 0;
    context->startProcessing();
    context->clearCounts();
    ASSERT_TRUE(context->appendEventIn(3, 0x90, 60, 100));
    ASSERT_TRUE(context->appendEventIn(9, 0x90, 64, 90));
    ASSERT_TRUE(context->appendEventIn(20, 0x80, 60, 0));
    context->process(32, true, true);
    ASSERT_EQ(context->eventOutUsed(), 3);
    const std::uint8_t expected[3][4] = {{3, 0x90, 60, 100}, {9, 0x90, 64, 90}, {20, 0x80, 60, 0}};
    for (int i = 0; i < 3; ++i) {
        const PluginAudioContext::MidiRecord out = context->eventOut(i);
        EXPECT_EQ(out.frame, expected[i][0]);
        EXPECT_EQ(out.status, expected[i][1]);
        EXPECT_EQ(out.data1, expected[i][2]);
        EXPECT_EQ(out.data2, expected[i][3]);
    }
    EXPECT_EQ(context->outputs()[31], 0.25f);
    context->stopProcessing();
    context = nullptr;
}

// Several changes of one slice, the same parameter among them more than once, reach the plug-in
// in the order the engine wrote them, and only in their own slice.
TEST_F(RemotePluginHostThreads, ParameterChangesOfOneSliceReachThePluginInOrder)
{
    startProxy(1);
    std::int32_t id = 0;
    SmartPtr<PluginAudioContext> context = createInstance("tvt-parameterlog.so", id);
    ASSERT_TRUE(context);
    RecordingManager::workerIndex = 0;
    context->startProcessing();
    const std::pair<std::int16_t, float> changes[] = {{0, 0.1f}, {2, 0.7f}, {0, 0.3f}, {1, 0.9f}, {2, 0.2f}};
    context->clearCounts();
    std::int32_t count = 0;
    for (const auto& [index, value] : changes) {
        std::uint8_t* record = context->parameterChangeRecords() + 8 * count++;
        std::memcpy(record, &value, 4);
        std::memcpy(record + 4, &index, 2);
        std::memset(record + 6, 0, 2);
    }
    std::memcpy(context->parameterChangeCount(), &count, 4);
    context->process(32, true, true);
    std::vector<float> expected;
    for (const auto& [index, value] : changes) {
        expected.push_back(float(index));
        expected.push_back(value);
    }
    expected.resize(32, 0.0f);
    EXPECT_EQ(std::vector<float>(context->outputs(), context->outputs() + 32), expected);

    context->clearCounts();
    context->process(32, true, true);
    EXPECT_EQ(std::vector<float>(context->outputs(), context->outputs() + 32), std::vector<float>(32, 0.0f));
    context->stopProcessing();
    context = nullptr;
}

// A plug-in that asks for a display update when its program changes: the notification crosses
// "async-replies" and reaches the instance's listener, once per change.
TEST_F(RemotePluginHostThreads, NotificationsReachTheInstancesListener)
{
    startProxy(1);
    std::int32_t id = 0;
    CountingListener listener;
    SmartPtr<PluginAudioContext> context = createInstance("tvt-display.so", id, &listener);
    ASSERT_TRUE(context);
    proxy_->setCurrentProgram(id, 1);
    proxy_->setCurrentProgram(id, 2);
    for (int round = 0; round < 1000 && listener.all.load() < 2; ++round)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(listener.all.load(), 2);
    EXPECT_EQ(listener.parameter.load(), 0);
    context = nullptr;
    proxy_->destroyPluginInstance(id);
    EXPECT_EQ(proxy_->ping(), nullptr);
}

// A thread whose worker index is past the pipes sends nothing and touches no pipe: its slices
// answer noWorkerPipe (counted), without an exception and without harm to the host, and a start
// made there reaches the host with the next command of a thread that has a pipe. A thread off the
// pool (index -1) takes pipe 0.
TEST_F(RemotePluginHostThreads, WorkerIndexOutsideThePipesGetsNoPipeOrTakesPipeZero)
{
    startProxy(1);
    std::int32_t id = 0;
    SmartPtr<PluginAudioContext> context = createInstance("tvt-gain.so", id);
    ASSERT_TRUE(context);
    prepareGainBlock(*context, 0.1f);
    RecordingManager::workerIndex = 1;
    context->startProcessing();
    EXPECT_EQ(context->claimBlock(true), PluginAudioContext::noWorkerPipe);
    EXPECT_EQ(context->process(32, true, true), PluginAudioContext::noWorkerPipe);
    EXPECT_EQ(proxy_->slicesWithoutPipe(), 2u);
    EXPECT_EQ(proxy_->lateSlices(), 0u);
    EXPECT_EQ(context->outputs()[0], 0.0f) << "nothing processed";
    RecordingManager::workerIndex = -1;
    EXPECT_EQ(context->claimBlock(true), 0);
    EXPECT_GE(context->process(32, true, true), 0);
    EXPECT_TRUE(halves(*context, 0.1f));
    context->stopProcessing();
    EXPECT_EQ(proxy_->slicesWithoutPipe(), 2u);
    EXPECT_FALSE(proxy_->isDead());
    EXPECT_EQ(proxy_->ping(), nullptr);
    context = nullptr;
}

// Async ids count from 1 and the answers reach their handlers; an error answer reaches onError;
// a cancelled request's answer is read and reaches nobody.
TEST_F(RemotePluginHostThreads, AnswersReachTheirHandlersAndCancelledOnesNobody)
{
    startProxy(1);
    std::int32_t id = 0;
    CountingListener listener;
    SmartPtr<PluginAudioContext> context = createInstance("tvt-gain.so", id, &listener);
    ASSERT_TRUE(context);
    EXPECT_TRUE(proxy_->hasListener(id));

    const fs::path preset = runtime_ / "presets" / "gain.fxp";
    auto saved = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    proxy_->savePreset(id, String::fromUtf8(preset.c_str()), saved);
    EXPECT_EQ(saved->waitFor(1), std::vector<std::string>{"reply:1"});
    EXPECT_TRUE(fs::exists(preset));

    auto failed = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    proxy_->loadPreset(id, String::fromUtf8((runtime_ / "missing.fxp").c_str()), failed);
    const auto events = failed->waitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("error:", 0), 0u) << events[0];

    auto cancelled = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    proxy_->updateIo(id, cancelled);
    proxy_->cancelRequestsFor(id);
    EXPECT_FALSE(proxy_->hasListener(id));
    // The ping's answer comes after the update's on the host thread. The update may have been
    // answered before the cancel; either way its handler hears exactly one thing.
    EXPECT_EQ(proxy_->ping(), nullptr);
    const auto heard = cancelled->waitFor(1);
    EXPECT_TRUE(heard == std::vector<std::string>{"cancel"} || heard == std::vector<std::string>{"reply:3"})
        << heard.size();
    EXPECT_FALSE(proxy_->isDead());
    context = nullptr;
}

// A host killed mid-session: the next process command answers hostGone without a throw, the
// owner hears of it once, later requests fail with the lost connection, and this side stays sound.
TEST_F(RemotePluginHostThreads, AKilledHostFailsTheNextCommandAndTellsTheOwnerOnce)
{
    startProxy(1);
    std::int32_t id = 0;
    SmartPtr<PluginAudioContext> context = createInstance("tvt-gain.so", id);
    ASSERT_TRUE(context);
    RecordingManager::workerIndex = 0;
    context->startProcessing();
    ASSERT_EQ(kill(proxy_->hostProcessId(), SIGKILL), 0);
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(context->process(32, true, true), PluginAudioContext::hostGone) << call;
    EXPECT_EQ(manager_.waitForDeaths(1).size(), 1u);
    EXPECT_TRUE(proxy_->isDead());
    try {
        proxy_->ping();
        ADD_FAILURE() << "a dead proxy sent a request";
    } catch (const base::core::IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Communication lost with plugin host process");
    }
    EXPECT_EQ(proxy_->hostExitStatus(), 128 + SIGKILL);
    context = nullptr;
}

// A host that stops (its worker hangs) in real-time play: the slice goes on without the result
// (hostLate, counted), the next slice does not send while the result is owed, nor may it fill the
// block, start and stop commands are queued without a throw; the host runs again, an offline
// claim collects the owed result, and the command that follows is served in full.
TEST_F(RemotePluginHostThreads, ALateHostCostsOnlyItsSlicesAndServesAgainWhenItRuns)
{
    startProxy(1, RemotePluginHostLimits{});
    std::int32_t id = 0;
    SmartPtr<PluginAudioContext> context = createInstance("tvt-gain.so", id);
    ASSERT_TRUE(context);
    RecordingManager::workerIndex = 0;
    context->startProcessing();
    const std::int32_t pid = proxy_->hostProcessId();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(waitUntilStopped(pid));
    EXPECT_EQ(context->claimBlock(true), 0);
    prepareGainBlock(*context, 0.1f);
    EXPECT_EQ(context->process(32, true, true), PluginAudioContext::hostLate);
    EXPECT_EQ(context->claimBlock(true), PluginAudioContext::hostLate);
    EXPECT_EQ(context->process(32, true, true), PluginAudioContext::hostLate);
    context->stopProcessing();
    context->startProcessing();
    EXPECT_EQ(proxy_->lateSlices(), 3u);
    EXPECT_FALSE(proxy_->isDead());

    ASSERT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_EQ(context->claimBlock(false), 0);
    prepareGainBlock(*context, 0.2f);
    const std::int32_t result = context->process(32, true, false);
    EXPECT_TRUE(result >= 0 && result <= 2) << result;
    EXPECT_TRUE(halves(*context, 0.2f));
    EXPECT_FALSE(proxy_->isDead());
    EXPECT_TRUE(manager_.deathReasons().empty());
    context->stopProcessing();
    context = nullptr;
}

// A hung host (stopped) in real-time play: each slice answers hostLate without waiting past its
// budget, start and stop raise nothing, and at the round-trip limit the host is killed and reaped,
// the slice answers hostGone (as does every later one), and the owner hears of it once, from the
// reply thread.
TEST_F(RemotePluginHostThreads, AHungHostIsKilledAtTheRoundTripLimit)
{
    RemotePluginHostLimits limits;
    limits.roundTrip = 500ms;
    startProxy(1, limits);
    std::int32_t id = 0;
    SmartPtr<PluginAudioContext> context = createInstance("tvt-gain.so", id);
    ASSERT_TRUE(context);
    const std::int32_t pid = proxy_->hostProcessId();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    ASSERT_TRUE(waitUntilStopped(pid));
    RecordingManager::workerIndex = 0;
    EXPECT_EQ(context->process(32, true, true), PluginAudioContext::hostLate);
    context->stopProcessing();
    context->startProcessing();
    std::int32_t result = PluginAudioContext::hostLate;
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (result == PluginAudioContext::hostLate && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(1ms); // the device's pace, one slice a millisecond
        result = context->process(32, true, true);
    }
    EXPECT_EQ(result, PluginAudioContext::hostGone);
    EXPECT_EQ(context->process(32, true, true), PluginAudioContext::hostGone);
    EXPECT_EQ(manager_.waitForDeaths(1),
              std::vector<std::string>{"Plugin host did not answer within the round-trip limit"});
    EXPECT_TRUE(proxy_->isDead());
    EXPECT_EQ(proxy_->hostExitStatus(), 128 + SIGKILL);
    context = nullptr;
}

// The names of this process's shared-memory blocks.
std::vector<std::string> sectionsOfThisProcess()
{
    std::vector<std::string> found;
    const std::string prefix = "tenvol-plugin-host-pid" + std::to_string(getpid()) + "-";
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/dev/shm", ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// A plug-in stuck in a call of its creation (effOpen, before its audio section exists, and
// effMainsChanged, after): the creation fails at the round-trip limit with the hang named, the
// host is killed and the owner told once, and no section of the instance is left in /dev/shm.
TEST_F(RemotePluginHostThreads, ACreationThatNeverAnswersIsGivenUpAtTheRoundTripLimit)
{
    for (const char* plugin : {"tvt-hangopen.so", "tvt-hangresume.so"}) {
        SCOPED_TRACE(plugin);
        RecordingManager manager;
        RemotePluginHostLimits limits;
        limits.roundTrip = 500ms;
        proxy_ = RemotePluginHostProxy::create(&manager, String(TENVOL_PLUGIN_HOST), 48000, 1024, 1, limits);
        auto replies = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
        proxy_->createPluginInstance(
            String::fromUtf8((std::string(TENVOL_TESTPLUGIN_DIR "/") + plugin).c_str()), 0, {}, replies,
            nullptr);
        EXPECT_EQ(replies->waitFor(1),
                  std::vector<std::string>{
                      "error:Plugin host died: Plugin host did not answer within the round-trip limit"});
        EXPECT_EQ(manager.waitForDeaths(1),
                  std::vector<std::string>{"Plugin host did not answer within the round-trip limit"});
        EXPECT_EQ(proxy_->hostExitStatus(), 128 + SIGKILL);
        EXPECT_EQ(proxy_->pendingCount(), 0u);
        EXPECT_EQ(sectionsOfThisProcess(), std::vector<std::string>{});
        proxy_ = nullptr;
    }
}

// Holds `proxy` until it is let go, then cancels the requests of its instance there, as a plug-in
// device does when its last hold goes with the request that created it.
class CancellingReplies final : public PluginHostAsyncReplyHandler
{
public:
    explicit CancellingReplies(SmartPtr<RemotePluginHostProxy> proxy) : proxy_(std::move(proxy)) {}
    ~CancellingReplies() override { proxy_->cancelRequestsFor(instanceId); }
    void cancel() override {}
    void onReply(const SmartPtr<PluginHostReply>&) override {}
    void onError(const String&) override {}
    std::int32_t instanceId = -1;

private:
    SmartPtr<RemotePluginHostProxy> proxy_;
};

// The proxy shut down while a creation is unanswered (the plug-in stuck in it), the creation's
// handler cancelling the proxy's requests as it goes: the shut-down ends (it releases the request
// outside its locks) within the round-trip limit, the host killed, no section left behind.
TEST_F(RemotePluginHostThreads, AShutDownWithAnUnansweredCreationEndsAndKillsTheHost)
{
    RemotePluginHostLimits limits;
    limits.roundTrip = 5000ms;
    startProxy(1, limits);
    auto handler = SmartPtr<CancellingReplies>::fromNew(new CancellingReplies(proxy_));
    handler->instanceId = proxy_->createPluginInstance(String(TENVOL_TESTPLUGIN_DIR "/tvt-hangresume.so"), 0,
                                                       {}, handler, nullptr);
    handler = nullptr;
    // Until the host has made the instance's section and is stuck after it.
    for (int round = 0; round < 1000 && sectionsOfThisProcess().empty(); ++round)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(sectionsOfThisProcess().size(), 1u);
    std::atomic<bool> ended{false};
    std::thread shutdown([&] {
        proxy_->shutdown();
        ended = true;
    });
    for (int round = 0; round < 1000 && !ended; ++round)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended) << "the shut-down did not end within 10 s";
    if (!ended) {
        // A deadlock: nothing more can be checked, and the thread cannot be joined.
        shutdown.detach();
        std::_Exit(1);
    }
    shutdown.join();
    EXPECT_EQ(proxy_->hostExitStatus(), 128 + SIGKILL);
    EXPECT_EQ(sectionsOfThisProcess(), std::vector<std::string>{});
    EXPECT_TRUE(manager_.deathReasons().empty()) << "a shut-down is no death";
}

// No wait without end at the start: a program that exits at once, and one that never connects.
TEST_F(RemotePluginHostThreads, AHostThatNeverConnectsFailsTheStartInTime)
{
    const fs::path exits = runtime_ / "exits.sh";
    const fs::path sleeps = runtime_ / "sleeps.sh";
    std::ofstream(exits) << "#!/bin/sh\nexit 3\n";
    std::ofstream(sleeps) << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(exits, fs::perms::owner_all);
    fs::permissions(sleeps, fs::perms::owner_all);
    RemotePluginHostLimits limits;
    limits.connect = 1000ms;
    const struct
    {
        fs::path program;
        std::string message;
    } cases[] = {
        {exits, "Plugin host exited with code 3 before it connected"},
        {sleeps, "Failed while waiting for outbound host pipe connection: "},
    };
    for (const auto& c : cases) {
        const auto before = std::chrono::steady_clock::now();
        try {
            RemotePluginHostProxy::create(&manager_, String::fromUtf8(c.program.c_str()), 48000, 1024, 1,
                                          limits);
            ADD_FAILURE() << c.program;
        } catch (const base::core::IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8().rfind(c.message, 0), 0u) << e.getMessage().toUtf8();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
    }
}

// The 32-bit host with a 32-bit plug-in, built by the 32-bit tree (scripts/test hands over the
// paths): the same block layout and pipes on both word sizes.
TEST_F(RemotePluginHostThreads, The32BitHostServesA32BitPlugin)
{
    const char* host32 = std::getenv("TENVOL_PLUGIN_HOST32");
    const char* plugins32 = std::getenv("TENVOL_TESTPLUGIN_DIR32");
    if (!host32 || !plugins32 || !fs::exists(host32))
        GTEST_SKIP() << "no 32-bit plug-in host: TENVOL_PLUGIN_HOST32 and TENVOL_TESTPLUGIN_DIR32 name none";
    if (std::system(TENVOL_SOURCE_DIR "/scripts/run32 --check") != 0)
        GTEST_SKIP() << "this machine cannot run 32-bit programs";
    proxy_ = RemotePluginHostProxy::create(&manager_, String::fromUtf8(host32), 48000, 1024, 1, patient());
    auto replies = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
    const std::int32_t id = proxy_->createPluginInstance(
        String::fromUtf8((std::string(plugins32) + "/tvt-gain.so").c_str()), 0, {}, replies, nullptr);
    ASSERT_EQ(replies->waitFor(1), std::vector<std::string>{"reply:0"});
    SmartPtr<PluginAudioContext> context =
        static_cast<CreatePluginInstanceReply&>(*replies->lastReply()).audioContext();
    ASSERT_TRUE(context);
    RecordingManager::workerIndex = 0;
    context->startProcessing();
    for (int slice = 0; slice < 20; ++slice) {
        prepareGainBlock(*context, 0.05f);
        context->process(32, true, true);
        ASSERT_TRUE(halves(*context, 0.05f));
    }
    context->stopProcessing();
    proxy_->destroyPluginInstance(id);
    EXPECT_EQ(proxy_->ping(), nullptr);
    context = nullptr;
    proxy_->shutdown();
    EXPECT_EQ(proxy_->hostExitStatus(), 0);
}

// A plug-in that crashes or hangs inside its third process call: that call answers hostGone in
// time, the owner hears of it once (a crash with the host's signal), and a new host starts and
// serves as before.
TEST_F(RemotePluginHostThreads, APluginThatCrashesOrHangsMidProcessFailsOnlyItsHost)
{
    RemotePluginHostLimits limits;
    limits.roundTrip = 1000ms;
    for (const char* plugin : {"tvt-crash.so", "tvt-hang.so"}) {
        SCOPED_TRACE(plugin);
        RecordingManager manager;
        proxy_ = RemotePluginHostProxy::create(&manager, String(TENVOL_PLUGIN_HOST), 48000, 1024, 1,
                                               patient(limits));
        std::int32_t id = 0;
        SmartPtr<PluginAudioContext> context = createInstance(plugin, id);
        ASSERT_TRUE(context);
        RecordingManager::workerIndex = 0;
        context->startProcessing();
        const auto before = std::chrono::steady_clock::now();
        int served = 0;
        for (; served < 10; ++served)
            if (context->process(32, true, true) == PluginAudioContext::hostGone)
                break;
        EXPECT_EQ(served, 2);
        EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
        const std::vector<std::string> deaths = manager.waitForDeaths(1);
        EXPECT_EQ(deaths.size(), 1u);
        // The crash is told by its signal, not by the pipe that closed.
        if (std::string(plugin) == "tvt-crash.so" && !deaths.empty()) {
            EXPECT_EQ(deaths[0], "the host process was ended by signal 6 (SIGABRT)");
        }
        EXPECT_TRUE(proxy_->isDead());
        EXPECT_TRUE(proxy_->hostExitStatus().has_value());
        context = nullptr;
        proxy_ = nullptr;
    }
    startProxy(1);
    EXPECT_EQ(proxy_->ping(), nullptr);
}

// A host that sends what no engine asked for: an answer to an id that is not pending, or a
// notification of an unknown type. Either kills the proxy: the waiting request fails once with
// "Plugin host died: " and the reason, and the owner hears of it once.
TEST_F(RemotePluginHostThreads, GarbageOnTheAsyncPipeKillsTheProxy)
{
    const struct
    {
        const char* bytes;
        std::string reason;
    } cases[] = {
        {"0700000001", "Invalid async request id 7"},
        {"000000000501000000", "Unknown notification type: 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        setenv("TENVOL_SCRIPTED_HOST_BYTES", c.bytes, 1);
        RecordingManager manager;
        proxy_ = RemotePluginHostProxy::create(&manager, String(TENVOL_SCRIPTED_HOST), 48000, 1024, 1);
        auto waiting = SmartPtr<RecordingReplies>::fromNew(new RecordingReplies);
        proxy_->updateIo(1, waiting);
        EXPECT_EQ(waiting->waitFor(1), std::vector<std::string>{"error:Plugin host died: " + c.reason});
        EXPECT_TRUE(proxy_->isDead());
        EXPECT_EQ(manager.waitForDeaths(1), std::vector<std::string>{c.reason});
        proxy_ = nullptr;
    }
    unsetenv("TENVOL_SCRIPTED_HOST_BYTES");
}

// The test as the engine: the server pipes of one connection made here, the real host program
// started against them, raw bytes written and the exact answers read.
class ScriptedEngine : public RemotePluginHostFixture
{
protected:
    static constexpr std::int32_t connection = 9000;

    void SetUp() override
    {
        RemotePluginHostFixture::SetUp();
        try {
            connect();
        } catch (const base::core::Exception& e) {
            FAIL() << e.getMessage().toUtf8();
        }
    }
    void connect()
    {
        auto channel = [](const char* name) { return pluginPipeName(getpid(), connection, String(name)); };
        mainServer_ = base::core::NamedServerPipe::create(channel("main"), true);
        asyncServer_ = base::core::NamedServerPipe::create(channel("async-replies"), false);
        workerServer_ = base::core::NamedServerPipe::create(channel("worker0"), true);
        host_ = SmartPtr<base::core::ChildProcess>::fromNew(new base::core::ChildProcess());
        host_->launch({String(TENVOL_PLUGIN_HOST), String("host"), String("44100"), String("256"),
                       String(std::to_string(connection).c_str()), String("1")});
        const std::function<bool()> runs = [this] { return !host_->exitStatus(); };
        main_ = mainServer_->waitForConnection(10s, runs);
        async_ = asyncServer_->waitForConnection(10s, runs);
        worker_ = workerServer_->waitForConnection(10s, runs);
        main_->setTimeLimit(10s);
        async_->setTimeLimit(10s);
        worker_->setTimeLimit(10s);
    }
    void TearDown() override
    {
        main_ = async_ = worker_ = nullptr;
        mainServer_ = asyncServer_ = workerServer_ = nullptr;
        host_ = nullptr;
        RemotePluginHostFixture::TearDown();
    }

    void send(const SmartPtr<base::core::NamedPipe>& pipe, const std::vector<std::uint8_t>& bytes)
    {
        pipe->getOutputStream()->write(bytes.data(), bytes.size());
        pipe->getOutputStream()->flush();
    }
    std::vector<std::uint8_t> receive(const SmartPtr<base::core::NamedPipe>& pipe, std::size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        pipe->getInputStream()->readFully(bytes.data(), count);
        return bytes;
    }

    SmartPtr<base::core::NamedServerPipe> mainServer_, asyncServer_, workerServer_;
    SmartPtr<base::core::NamedPipe> main_, async_, worker_;
    SmartPtr<base::core::ChildProcess> host_;
};

using HostProgramScripted = ScriptedEngine;

TEST_F(HostProgramScripted, WorkerSkipsUnknownCommandsAndAnswersUnknownInstancesWithZero)
{
    // Command byte 3 is skipped; start and stop of an unknown instance do nothing; its process
    // answers 0, big-endian.
    send(worker_, {3, 0, 9, 0, 0, 0, 1, 9, 0, 0, 0, 2, 9, 0, 0, 0, 32, 0, 0, 0, 1, 1});
    EXPECT_EQ(receive(worker_, 4), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Ping (13) is synchronous: byte 1 on "main", no id.
    send(main_, {13});
    EXPECT_EQ(receive(main_, 1), std::vector<std::uint8_t>{1});
}

TEST_F(HostProgramScripted, ABadBoolEndsThatWorkerOnlyAndAnUnknownRequestEndsTheHostWithZero)
{
    send(worker_, {2, 1, 0, 0, 0, 32, 0, 0, 0, 2, 1});
    EXPECT_THROW(receive(worker_, 1), base::core::EOSException);
    send(main_, {13});
    EXPECT_EQ(receive(main_, 1), std::vector<std::uint8_t>{1});
    // An asynchronous request with an answer carries its id; an error answer is byte 0 and text.
    send(main_, {4, 7, 0, 0, 0, 5, 0, 0, 0});
    const auto answer = receive(async_, 9);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin(), answer.begin() + 5),
              (std::vector<std::uint8_t>{7, 0, 0, 0, 0}));
    // The block size (14) has no answer; the next request is served.
    send(main_, {14, 0, 1, 0, 0});
    send(main_, {13});
    EXPECT_EQ(receive(main_, 1), std::vector<std::uint8_t>{1});
    send(main_, {15});
    EXPECT_EQ(host_->waitForExit(10s), 0);
}

TEST_F(HostProgramScripted, ClosingMainEndsTheHostWithZero)
{
    main_->getOutputStream()->close();
    EXPECT_EQ(host_->waitForExit(10s), 0);
}

} // namespace
} // namespace pluginhost
