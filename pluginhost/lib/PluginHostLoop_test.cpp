/*
 * Runs the host's message loop against fake plug-ins and a fake window system, and checks what it
 * idles, runs, forwards and dispatches. The fixture makes a host with one fake instance; a test
 * then posts messages, puts a quit behind them and calls runMessageLoop, which returns once the
 * quit is taken. The key test gets its quit from FakeWindows instead, after the last event. The
 * counters are plain values because each is changed and read on the thread that runs the loop.
 */
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pluginhost;
using namespace pluginhost::testing;
using base::core::SmartPtr;
using base::core::ThreadMessage;
namespace messages = base::core::messages;

namespace {

// Refers to the caller's counter, which must outlive every run of the action.
class CountingAction final : public PluginHostAction
{
public:
    explicit CountingAction(int& runs) : runs_(runs) {}
    void run() override { ++runs_; }

private:
    int& runs_;
};

// The loop on the test thread: messages are posted first, then the loop runs until the quit at the
// end of the queue, so every rule is checked in a fixed order.
struct LoopFixture : ::testing::Test
{
    LoopFixture()
    {
        instance = SmartPtr<FakePluginInstance>::fromNew(new FakePluginInstance(*host, 1));
        // Set before the creation below, which would otherwise try to load a real library from the
        // path. shape stores the instance made for the host in fake, so that tests can read its
        // idle count.
        host->setPluginFactory([this](const base::core::String& path, PluginHost& owner) {
            auto plugin = SmartPtr<FakePlugin>::fromNew(new FakePlugin(path, owner));
            plugin->shape = [this](FakePluginInstance& made) { fake = &made; };
            return plugin;
        });
        host->createVst2Instance(1, base::core::String::fromUtf8("/fake.so"), 0);
    }

    void post(std::uint32_t message, std::uint64_t wParam = 0)
    {
        host->messageQueue().post({0, message, wParam, 0});
    }
    void tick() { post(messages::timer, PluginHost::loopTimerId); }
    SmartPtr<PluginHostAction> counting()
    {
        return SmartPtr<PluginHostAction>::fromNew(new CountingAction(runs));
    }

    // Declared first because members are destroyed in reverse order: instance drops its reference
    // while the host it was made with still exists. runs is gone before the host too, whose
    // destructor releases waiting actions without running them.
    SmartPtr<PluginHost> host = SmartPtr<PluginHost>::fromNew(new PluginHost(44100, 64));
    SmartPtr<FakePluginInstance> instance;
    FakePluginInstance* fake = nullptr;
    int runs = 0;
};

using PluginHostLoop = LoopFixture;

TEST_F(PluginHostLoop, TicksIdleTheInstancesAndRunWaitingActions)
{
    // Posted once, the action runs once however many ticks follow, while both ticks idle the
    // instance: hence 2 and 1 below.
    host->postAction(counting());
    tick();
    tick();
    host->quit(); // on the host thread: returns at once
    host->runMessageLoop();
    EXPECT_EQ(fake->idled, 2);
    EXPECT_EQ(runs, 1);
}

TEST_F(PluginHostLoop, WithoutALoopHostTicksAndWakesRunNothing)
{
    // Queued behind the message from the host's constructor, so it takes the loop host away again
    // before the tick is handled.
    post(PluginHost::setLoopHostMessage, 0); // as quit posts it
    host->postAction(counting());
    tick();
    host->messageQueue().postQuit();
    host->runMessageLoop();
    EXPECT_EQ(fake->idled, 0);
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(host->actionRing().empty());
}

TEST_F(PluginHostLoop, BeforeTheFirstLoopHostMessageTicksRunNothing)
{
    // A fresh thread: its queue gets the tick before the host is made.
    int idled = -1;
    // The fixture's host has already posted to the test thread's queue, so a tick can come ahead
    // of the loop host message only on a new thread.
    std::thread([&] {
        auto queue = base::core::ThreadMessageQueue::forCurrentThread();
        queue->post({0, messages::timer, PluginHost::loopTimerId, 0});
        auto other = SmartPtr<PluginHost>::fromNew(new PluginHost(44100, 64));
        other->setPluginFactory([&](const base::core::String& path, PluginHost& owner) {
            auto plugin = SmartPtr<FakePlugin>::fromNew(new FakePlugin(path, owner));
            plugin->shape = [&](FakePluginInstance& made) { fake = &made; };
            return plugin;
        });
        other->createVst2Instance(1, base::core::String::fromUtf8("/fake.so"), 0);
        other->quit();
        other->runMessageLoop();
        // Copied inside the thread because the map of other holds the instance, and other goes
        // when this function ends.
        idled = fake->idled;
    }).join();
    EXPECT_EQ(idled, 0);
}

TEST_F(PluginHostLoop, PerformRunsAtOnceOnTheHostThreadAndPostQueues)
{
    host->performAction(counting());
    EXPECT_EQ(runs, 1);
    host->postAction(counting());
    EXPECT_EQ(runs, 1);
    host->quit();
    host->runMessageLoop();
    // The quit came before the wake was taken: the action still waits.
    EXPECT_EQ(runs, 1);
    // Draining by hand shows that the action was kept in the ring and not lost with the loop.
    host->actionRing().drain();
    EXPECT_EQ(runs, 2);
}

// A window system of three windows: the editor 0x10 of instance 1 under the host window 0x100, a
// child 0x11 of the editor, and an unrelated window 0x20.
class FakeWindows final : public base::core::WindowEvents
{
public:
    int eventDescriptor() override { return -1; }
    // The last event is followed by the quit, so that the loop takes every event first.
    bool nextEvent(ThreadMessage& message) override
    {
        if (pending.empty())
            return false;
        message = pending.front();
        pending.erase(pending.begin());
        if (pending.empty())
            queue->postQuit();
        return true;
    }
    void dispatch(const ThreadMessage& message) override { dispatched.push_back(message.window); }
    base::core::WindowHandle parentOf(base::core::WindowHandle window) override
    {
        // The chain is 0x11 to 0x10 to editorParent; any other window, 0x20 included, has parent
        // 0.
        if (window == 0x10)
            return editorParent;
        return window == 0x11 ? 0x10 : 0;
    }
    void postToWindow(base::core::WindowHandle window, const ThreadMessage& message) override
    {
        posted.push_back(window);
        // 77 is the lParam of both key events, so this checks that it arrives unchanged.
        EXPECT_EQ(message.lParam, 77);
    }
    bool capsLockToggled() override { return capsLock; }

    base::core::ThreadMessageQueue* queue = nullptr;
    std::vector<ThreadMessage> pending;
    std::vector<base::core::WindowHandle> dispatched;
    std::vector<base::core::WindowHandle> posted;
    base::core::WindowHandle editorParent = 0x100;
    bool capsLock = false;
};

TEST_F(PluginHostLoop, SpaceOrCapsLockKeysGoToTheEditorsParent)
{
    struct Case
    {
        const char* name;
        base::core::WindowHandle window;
        std::uint64_t key;
        bool capsLock;
        base::core::WindowHandle editorParent;
        bool forwarded;
    };
    const Case cases[] = {
        {"space in the editor", 0x10, 0x20, false, 0x100, true},
        {"space in a child of the editor", 0x11, 0x20, false, 0x100, true},
        {"another key", 0x10, 0x41, false, 0x100, false},
        {"another key with caps lock", 0x10, 0x41, true, 0x100, true},
        {"space in an unrelated window", 0x20, 0x20, false, 0x100, false},
        {"editor without parent", 0x10, 0x20, false, 0, false},
        {"editor under the message-only parent", 0x10, 0x20, false, 0xFFFF, false},
    };
    fake->editorWindow = 0x10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindows windows;
        windows.capsLock = c.capsLock;
        windows.editorParent = c.editorParent;
        windows.pending = {{c.window, messages::keyDown, c.key, 77}, {c.window, messages::keyUp, c.key, 77}};
        windows.queue = &host->messageQueue();
        host->setWindowEvents(&windows);
        // The quit comes from nextEvent through postQuit. host->quit() would also leave the thread
        // without a loop host, and the later rows would forward nothing.
        host->runMessageLoop();
        // windows lives for this row only, so the queue must drop its address before the row ends.
        host->setWindowEvents(nullptr);
        using Windows = std::vector<base::core::WindowHandle>;
        // Parentheses give two elements, one for key down and one for key up. In the child row
        // 0x11 has the editor 0x10 as its parent, and the editor's parent 0x100 gets both keys.
        EXPECT_EQ(windows.posted, c.forwarded ? Windows(2, 0x100) : Windows{});
        EXPECT_EQ(windows.dispatched, c.forwarded ? Windows{} : Windows(2, c.window));
    }
}

} // namespace
