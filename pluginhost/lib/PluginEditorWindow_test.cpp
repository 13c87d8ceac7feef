// Editor windows under a virtual X server with openbox managing it, one server for the tests of a
// suite (each suite runs in a process of its own): every test has a host of its own, running its
// loop on a thread of its own, and a connection of its own through which it plays the application
// (the parent window, its keys); xdotool plays the user. A test leaves the server as it found it:
// the host closes its editors when it goes, and closing the test's connection destroys the windows
// it made; the next test starts once the window manager manages no window. Every wait is for an
// observable state.
#include "pluginhost/lib/PluginEditorWindow.h"

#include "TestPlugin.h"
#include "base/core/WindowPlacement.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/Vst2PluginInstance.h"
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pluginhost {
namespace {

using base::core::SmartPtr;
using base::core::WindowRect;
using pluginhost::testing::RecordingHandler;
using namespace vst2;
using tenvol::testplugins::Probe;
using tenvol::testplugins::probeOf;

const std::string dir = TENVOL_TESTPLUGIN_DIR;
// This bounds each wait. Waits end as soon as their condition holds, so the full minute is spent
// only when one fails.
constexpr auto patience = std::chrono::seconds(60);

// A child that dies with the test program, however that ends.
pid_t spawn(const std::vector<std::string>& arguments)
{
    // The pointers go into the caller's strings, which outlive the call. They are gathered before
    // the fork, so the child only has to make system calls.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The setting survives the execvp, so the server and the window manager go even when the
        // tests crash before TearDownTestSuite.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execvp(argv[0], argv.data());
        // Reached only when execvp failed. _exit skips the exit handlers and stdio buffers that
        // the child has copied from the test program.
        _exit(127);
    }
    // A failed fork gives 0 instead of -1. end() ignores 0, whereas kill(-1) would signal every
    // process it may.
    return pid > 0 ? pid : 0;
}

// Returns once the child has exited and been reaped, so children ended one after the other go in
// that order.
void end(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// Runs a shell command to its end and returns what it printed, errors included. The exit status is
// dropped: callers search the text, and a command that cannot start gives an empty string.
std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r")) {
        std::array<char, 4096> buffer;
        for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
            output.append(buffer.data(), n);
        pclose(pipe);
    }
    return output;
}

// Writes a window's id the way xprop prints it, so that it can be searched for in xprop's output:
// 255 becomes 0xff.
std::string hex(unsigned long window)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// Tests the condition at once and then about every 20 ms until it holds or patience has run out.
// The condition may run many times, so it must bear repeating. The deadline is looked at only
// between calls: a condition that blocks is not cut short.
bool eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs a function on the host thread.
class CallAction final : public PluginHostAction
{
public:
    explicit CallAction(std::function<void()> call) : call_(std::move(call)) {}
    void run() override
    {
        // The call finishes before the promise is set, so a thread that has waited on the future
        // sees everything the call wrote. A promise takes one value: an action serves for one run.
        call_();
        done_.set_value();
    }
    // May be called once per action, and before the action is posted: afterwards the host thread
    // may already have run and released it.
    std::future<void> done() { return done_.get_future(); }

private:
    std::function<void()> call_;
    std::promise<void> done_;
};

// The static members belong to the suite, the others to one test. The host and its handler are
// made, used by the loop and released on hostThread_, so a test reaches plug-in instances through
// onHost rather than directly.
class EditorWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        // Xvfb picks a free display number itself and writes it to the pipe once it accepts
        // connections, so the read below also waits for the server to be ready.
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", "1600x600x24",
                         "-nolisten", "tcp", "-noreset"});
        // With this copy of the write end closed, the read gets an end of file when Xvfb exits
        // without writing. Left open, it would keep the read waiting forever.
        close(ends[1]);
        char text[16] = {};
        // One byte less than the buffer is read, so the zeroed array stays a terminated string.
        const ssize_t count = server_ ? read(ends[0], text, sizeof text - 1) : 0;
        close(ends[0]);
        ASSERT_GT(count, 0) << "no Xvfb";
        // A server that answers 99 gives ":99". The window manager, xprop, xdotool, the host and
        // XOpenDisplay(nullptr) all find the server through this variable, so it is set before any
        // of them starts.
        setenv("DISPLAY", (":" + std::to_string(std::atoi(text))).c_str(), 1);
        windowManager_ = spawn({"openbox", "--sm-disable"});
        // The window manager sets this property on the root window when it has taken over; until
        // then xprop prints no window id.
        ASSERT_TRUE(eventually([] {
            return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        }));
        // Set last: an assertion that fails above returns early and leaves it false, which makes
        // SetUp skip the tests.
        managerStarted_ = true;
    }

    // The window manager goes first, while its server still runs. The statics are shared with the
    // derived fixtures, so they are reset for a later suite to start its own server.
    static void TearDownTestSuite()
    {
        end(windowManager_);
        end(server_);
        windowManager_ = server_ = 0;
        managerStarted_ = managerWarm_ = false;
    }

    void SetUp() override
    {
        // Without a server the suite has failed or been skipped already.
        if (!managerStarted_)
            GTEST_SKIP() << "no X server";
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr);
        // The window manager maps windows once a first one of ours has shown.
        if (!managerWarm_) {
            // makeParent returns when the window has shown, which is all that is wanted of it.
            // This is done once per suite.
            XDestroyWindow(display_, makeParent(0, 0, 10, 10));
            managerWarm_ = true;
        }
        // The windows of the test before, its own and its host's, have gone.
        ASSERT_TRUE(eventually([this] { return managedWindows() == 0; })) << managedWindows();

        // The thread holds a reference to this local promise, so SetUp must not return before the
        // wait below.
        std::promise<void> started;
        // The host is constructed on the thread that runs its loop, because its constructor
        // records the current thread and takes that thread's message queue.
        hostThread_ = std::thread([this, &started] {
            host_ = SmartPtr<PluginHost>::fromNew(new PluginHost(44100, 256));
            handler_ = SmartPtr<RecordingHandler>::fromNew(new RecordingHandler(host_));
            host_->setProxyHandler(handler_.get());
            started.set_value();
            // Returns after TearDown has called quit. What follows still runs on the host thread.
            host_->runMessageLoop();
            // The loop walks a copy of the map, so closing an instance may change the host's own
            // map.
            for (const auto& [id, instance] : std::map(host_->instances()))
                instance->close();
            handler_ = nullptr;
            host_ = nullptr;
        });
        started.get_future().wait();
    }

    // Each part is checked because a skipped or failed SetUp may have left it unset. The join
    // waits until the host thread has closed its instances; only then is the connection closed, so
    // the parent windows outlive the editors.
    void TearDown() override
    {
        if (host_)
            host_->quit();
        if (hostThread_.joinable())
            hostThread_.join();
        if (display_)
            XCloseDisplay(display_);
    }

    // The number of windows the window manager manages now.
    unsigned long managedWindows()
    {
        // Counts the entries of the client list that the window manager keeps on the root window.
        // The count stays 0 when the property is missing, and the length asked for caps it at 1024
        // windows.
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display_, DefaultRootWindow(display_),
                           XInternAtom(display_, "_NET_CLIENT_LIST", False), 0, 1024, False, XA_WINDOW, &type,
                           &format, &count, &after, &data);
        if (data)
            XFree(data);
        return count;
    }

    // Runs a call on the host thread and waits for it, so the call may capture the caller's locals
    // by reference. It must not be used from the host thread, which would wait for itself. A
    // failed assertion returns from this function only; the caller goes on.
    void onHost(std::function<void()> call)
    {
        auto* action = new CallAction(std::move(call));
        // Taken before the action is handed over, since the raw pointer may dangle as soon as it
        // is posted.
        std::future<void> done = action->done();
        ASSERT_TRUE(host_->postAction(SmartPtr<PluginHostAction>::fromNew(action)));
        ASSERT_EQ(done.wait_for(patience), std::future_status::ready);
    }

    // The application's window: managed, placed where asked, taking keys.
    Window makeParent(int x, int y, int width, int height)
    {
        const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y,
                                                  unsigned(width), unsigned(height), 0, 0, 0xFFFFFF);
        XSizeHints hints{};
        // The position and size are marked as the user's own choice, so that the window manager
        // keeps them. With StaticGravity, x and y mean the window's own area, not the frame put
        // around it.
        hints.flags = USPosition | USSize | PWinGravity;
        hints.x = x;
        hints.y = y;
        hints.width = width;
        hints.height = height;
        hints.win_gravity = StaticGravity;
        XSetWMNormalHints(display_, window, &hints);
        // Needed for a key passed on by an editor to arrive at this connection as an event.
        XSelectInput(display_, window, KeyPressMask | KeyReleaseMask);
        // A window manager still starting may drop a map request: asked again until it shows.
        int polls = 0;
        EXPECT_TRUE(eventually([&] {
            // With eventually's 20 ms between polls, 50 polls make about a second: the map request
            // goes out at polls 0, 50, 100 and so on.
            if (polls++ % 50 == 0) {
                XMapWindow(display_, window);
                XFlush(display_);
            }
            return mapped(window);
        }));
        return window;
    }

    bool mapped(Window window)
    {
        // IsViewable also requires the ancestors to be mapped, so a window inside a frame that
        // does not show yet does not count.
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
    }

    // A window's own area on the screen; empty when there is no such window.
    WindowRect rectOf(Window window)
    {
        // The attributes give a position relative to the parent, which is the window manager's
        // frame for a managed window, so the corner is translated to root coordinates. Tests take
        // a right edge of 0 to mean that the window has gone.
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window, &attributes))
            return {};
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child);
        return {x, y, x + attributes.width, y + attributes.height};
    }

    // A library of the test plug-ins by name, or any by its path.
    Vst2PluginInstance* open(const std::string& library, Window parent, std::int32_t id = 1)
    {
        // The name must not be empty, as its first character is read.
        const std::string path = library.front() == '/' ? library : dir + "/" + library;
        Vst2PluginInstance* instance = nullptr;
        onHost([&] {
            // The returned pointer is not counted. It stays valid while the host's map holds the
            // instance, so until removeInstance or the end of the test. Reusing an id replaces the
            // entry in that map.
            instance = static_cast<Vst2PluginInstance*>(
                host_->createVst2Instance(id, base::core::String(path.c_str()), 0).get());
            instance->openEditor(std::int64_t(parent), true, base::core::String("Editor"));
        });
        return instance;
    }

    // Gives 0 when the instance has no editor open.
    Window editorOf(Vst2PluginInstance* instance)
    {
        Window window = 0;
        onHost([&] { window = Window(instance->getEditorWindow()); });
        return window;
    }

    // The effEditKeyDown calls the plug-in has had: (character, key, modifiers).
    std::vector<std::array<int, 3>> keyDowns(Vst2PluginInstance* instance)
    {
        std::vector<std::array<int, 3>> keys;
        onHost([&] {
            // The probe may count more calls than it keeps, so the walk stops at whichever bound
            // comes first. Calls past maxCalls are not seen.
            const Probe& probe = probeOf(instance->effect());
            for (int i = 0; i < probe.callCount && i < Probe::maxCalls; ++i)
                if (probe.calls[i].opcode == effEditKeyDown)
                    keys.push_back(
                        {probe.calls[i].index, int(probe.calls[i].value), int(probe.calls[i].opt)});
        });
        return keys;
    }

    static inline pid_t server_ = 0;
    static inline pid_t windowManager_ = 0;
    static inline bool managerStarted_ = false;
    static inline bool managerWarm_ = false;
    Display* display_ = nullptr;
    std::thread hostThread_;
    SmartPtr<PluginHost> host_;
    SmartPtr<RecordingHandler> handler_;
};

// The expected corner is 80 and 40 percent of the room left beside a 300 by 200 editor. With the
// parent at 100, 100 that is 100 + 0.8 * (800 - 300) = 500 across and 100 + 0.4 * (400 - 200) =
// 180 down. The zero right and bottom edges are not compared; the size is checked by itself.
TEST_F(EditorWindow, OpensAt80And40PercentOfTheParentsRoomAndReopensWhereLeft)
{
    const Window parent = makeParent(100, 100, 800, 400);
    const WindowRect room = rectOf(parent);
    Vst2PluginInstance* instance = open("tvt-editor.so", parent);
    const Window editor = editorOf(instance);
    ASSERT_NE(editor, 0u);
    const WindowRect expected{room.left + int(0.8f * float(room.right - room.left - 300)),
                              room.top + int(0.4f * float(room.bottom - room.top - 200)), 0, 0};
    EXPECT_TRUE(eventually([&] {
        const WindowRect at = rectOf(editor);
        return mapped(editor) && at.left == expected.left && at.top == expected.top &&
               at.right - at.left == 300 && at.bottom - at.top == 200;
    })) << rectOf(editor).left
        << "," << rectOf(editor).top;
    const std::string properties = run("xprop -id " + std::to_string(editor) + " WM_CLASS WM_TRANSIENT_FOR");
    EXPECT_NE(properties.find("\"vstpluginwindow\", \"vstpluginwindow\""), std::string::npos) << properties;
    EXPECT_NE(properties.find(hex(parent)), std::string::npos) << properties;

    // Moved by the user, closed and opened again: where it was left.
    run("xdotool windowmove --sync " + std::to_string(editor) + " 40 60");
    // The wait goes on until the instance's own coordinates agree with the moved window, since
    // closing earlier could keep the old place. The comparison with the expected corner keeps it
    // from ending before the move has taken effect.
    WindowRect left{};
    EXPECT_TRUE(eventually([&] {
        left = rectOf(editor);
        std::int32_t x = 0;
        std::int32_t y = 0;
        onHost([&] { x = instance->editorX(), y = instance->editorY(); });
        return left.left != expected.left && x == left.left && y == left.top;
    }));
    onHost([&] { instance->closeEditor(); });
    // The old window must be gone before the editor is opened again, so that what is measured next
    // is the new one.
    EXPECT_TRUE(eventually([&] { return rectOf(editor).right == 0; }));
    onHost([&] { instance->openEditor(std::int64_t(parent), true, base::core::String("Editor")); });
    const Window reopened = editorOf(instance);
    EXPECT_TRUE(eventually([&] {
        const WindowRect at = rectOf(reopened);
        return mapped(reopened) && at.left == left.left && at.top == left.top;
    }));
}

// The editor is 300 by 200, larger than the parent, so there is no room to take a share of. From
// the corner 1300, 450 it would end at 1600 across, just fitting the screen, and at 650 down, past
// the screen's 600 lines.
TEST_F(EditorWindow, LargerThanItsParentStartsAtItsCornerMovedIntoTheWorkArea)
{
    const Window parent = makeParent(1300, 450, 200, 100);
    const WindowRect room = rectOf(parent);
    Vst2PluginInstance* instance = open("tvt-editor.so", parent);
    const Window editor = editorOf(instance);
    std::string why;
    WindowRect expected{room.left, room.top, room.left + 300, room.top + 200};
    base::core::WindowRect area{};
    // The work area is asked for on the host thread, which uses that connection.
    onHost([&] { area = host_->editorWindows(why)->workArea(); });
    base::core::placeWindowInWorkArea(expected, area);
    // Makes sure that the case really needs moving; without it the test could pass with an editor
    // left at the parent's corner.
    EXPECT_LT(expected.top, room.top);
    EXPECT_TRUE(eventually([&] {
        const WindowRect at = rectOf(editor);
        return mapped(editor) && at.left == expected.left && at.top == expected.top;
    }));
}

// An id that names no window must neither stop the editor from opening nor be recorded as its
// owner.
TEST_F(EditorWindow, AParentThatIsNoWindowPutsItAtTheWorkAreasTopLeftUnowned)
{
    const Window noWindow = 0x7FFFFFF;
    Vst2PluginInstance* instance = open("tvt-editor.so", noWindow);
    const Window editor = editorOf(instance);
    ASSERT_NE(editor, 0u);
    std::string why;
    base::core::WindowRect area{};
    onHost([&] { area = host_->editorWindows(why)->workArea(); });
    EXPECT_TRUE(eventually([&] {
        const WindowRect at = rectOf(editor);
        return mapped(editor) && at.left == area.left && at.top == area.top;
    }));
    EXPECT_EQ(run("xprop -id " + std::to_string(editor) + " WM_TRANSIENT_FOR").find(hex(noWindow)),
              std::string::npos);
}

TEST_F(EditorWindow, ASizeAskedFromThePluginsThreadGivesExactlyThatContentArea)
{
    const Window parent = makeParent(100, 100, 800, 400);
    Vst2PluginInstance* instance = open("tvt-editor.so", parent);
    const Window editor = editorOf(instance);
    ASSERT_TRUE(eventually([&] { return mapped(editor); }));
    const WindowRect before = rectOf(editor);
    // This thread is neither the host's nor the test's. For audioMasterSizeWindow the index
    // carries the width and the value the height. The join only means that the callback has
    // returned; the new size is waited for below.
    std::thread([&] {
        AEffect* effect = instance->effect();
        probeOf(effect).host(effect, audioMasterSizeWindow, 420, 310, nullptr, 0.0f);
    }).join();
    EXPECT_TRUE(eventually([&] {
        const WindowRect at = rectOf(editor);
        // Only the size may change: the content's top left corner stays where it was, frame or no
        // frame.
        return at.right - at.left == 420 && at.bottom - at.top == 310 && at.left == before.left &&
               at.top == before.top;
    }));
}

// F2 is Windows key 113, so 113 - 112 + 40 = 41. Prior is Page Up, which has no VST key and
// arrives as 0. The modifiers are bits: shift 1, alt 2, control 8, so shift and control together
// make 9.
TEST_F(EditorWindow, KeysReachThePluginAsVstKeysWithTheirModifiers)
{
    const Window parent = makeParent(100, 100, 800, 400);
    Vst2PluginInstance* instance = open("tvt-editor.so", parent);
    const Window editor = editorOf(instance);
    ASSERT_TRUE(eventually([&] { return mapped(editor); }));
    struct Case
    {
        const char* keys;
        std::array<int, 3> expected; // character, VST key, modifiers
    };
    for (const Case& c : {Case{"F2", {0, 41, 0}}, Case{"Prior", {0, 0, 0}}, Case{"shift+ctrl+a", {'a', 0, 9}},
                          Case{"Alt_R", {0, 56, 0}}, Case{"Alt_L+b", {'b', 0, 2}}}) {
        // Calls recorded for the earlier cases are skipped, so a key is matched only against what
        // came after it was sent.
        const std::size_t mark = keyDowns(instance).size();
        run("xdotool key --window " + std::to_string(editor) + " " + c.keys);
        EXPECT_TRUE(eventually([&] {
            const auto keys = keyDowns(instance);
            // A combination presses its modifier keys too, and those can be recorded as calls of
            // their own. The call is therefore found by character and key first, and only then are
            // its modifiers compared.
            for (std::size_t i = mark; i < keys.size(); ++i)
                if (keys[i][0] == c.expected[0] && keys[i][1] == c.expected[1])
                    return keys[i][2] == c.expected[2];
            return false;
        })) << c.keys;
    }
}

TEST_F(EditorWindow, AKeyThePluginDoesNotTakeReachesTheOwner)
{
    const Window parent = makeParent(100, 100, 800, 400);
    Vst2PluginInstance* instance = open("tvt-editor.so", parent);
    const Window editor = editorOf(instance);
    ASSERT_TRUE(eventually([&] { return mapped(editor); }));
    // Set on the host thread, and finished before the key is sent, so the plug-in already refuses
    // keys when F5 comes.
    onHost([&] { probeOf(instance->effect()).settings.ignoresKeys = true; });
    run("xdotool key --window " + std::to_string(editor) + " F5");
    bool arrived = false;
    EXPECT_TRUE(eventually([&] {
        // Each poll takes all events waiting on the connection. An event is gone once read, so the
        // result is kept outside the condition.
        while (XPending(display_) > 0) {
            XEvent event{};
            XNextEvent(display_, &event);
            if (event.type == KeyPress && event.xkey.window == parent &&
                XLookupKeysym(&event.xkey, 0) == XK_F5)
                arrived = true;
        }
        return arrived;
    }));
}

// Two editors are used, one closed and one still open, because the silence of a closed editor
// proves something only while the timer is known to run.
TEST_F(EditorWindow, TheIdleTimerCallsAnEditorOnlyWhileItIsOpen)
{
    const Window parent = makeParent(100, 100, 800, 400);
    const auto idles = [&](Vst2PluginInstance* instance) {
        int count = 0;
        onHost([&] { count = probeOf(instance->effect()).count(effEditIdle); });
        return count;
    };
    Vst2PluginInstance* closed = open("tvt-editor.so", parent, 1);
    EXPECT_TRUE(eventually([&] { return idles(closed) >= 3; }));
    onHost([&] { closed->closeEditor(); });
    // Ticks go on for another editor; none reaches the closed one.
    Vst2PluginInstance* open = this->open("tvt-editor.so", parent, 2);
    // Three idles of the second editor show that ticks went on after the first was closed.
    EXPECT_TRUE(eventually([&] { return idles(open) >= 3; }));
    onHost([&] {
        const Probe& probe = probeOf(closed->effect());
        bool afterClose = false;
        // The calls are walked in the order they were made; from the first effEditClose on, no
        // effEditIdle may follow.
        for (int i = 0; i < probe.callCount && i < Probe::maxCalls; ++i) {
            afterClose = afterClose || probe.calls[i].opcode == effEditClose;
            EXPECT_FALSE(afterClose && probe.calls[i].opcode == effEditIdle) << "call " << i;
        }
        // Without a recorded close the check in the loop could not fail, so its presence is
        // required as well.
        EXPECT_TRUE(afterClose);
    });
}

TEST_F(EditorWindow, TheUsersCloseClosesTheEditorAndTellsTheEngineOnce)
{
    const Window parent = makeParent(100, 100, 800, 400);
    Vst2PluginInstance* instance = open("tvt-editor.so", parent);
    const Window editor = editorOf(instance);
    ASSERT_TRUE(eventually([&] { return mapped(editor); }));
    // This is the message a window manager sends when the user clicks the close button. It is sent
    // straight to the editor, so the test needs no button to aim at.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = editor;
    close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    XSendEvent(display_, editor, False, NoEventMask, &close);
    XFlush(display_);
    EXPECT_TRUE(eventually([&] { return rectOf(editor).right == 0; }));
    int notifications = 0;
    int editClosed = 0;
    // PluginWindowClosedAction closes the editor and notifies within one run on the host thread.
    // This call waits behind it, so once the window has gone both counts are final.
    onHost([&] {
        notifications = int(handler_->record.notifications.size());
        editClosed = probeOf(instance->effect()).count(effEditClose);
    });
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(editClosed, 1);
    EXPECT_EQ(editorOf(instance), 0u);
}

TEST_F(EditorWindow, OnlyTheVendorRolandGetsAnUnownedTopmostWindow)
{
    const Window parent = makeParent(100, 100, 800, 400);
    // The flag is true where the window should stay above others and have no owner; the same flag
    // decides both comparisons below.
    for (const auto& [library, roland] :
         {std::pair{"tvt-rolandeditor.so", true}, {"tvt-lowerrolandeditor.so", false}}) {
        Vst2PluginInstance* instance = open(library, parent);
        const Window editor = editorOf(instance);
        ASSERT_TRUE(eventually([&] { return mapped(editor); }));
        const std::string properties =
            run("xprop -id " + std::to_string(editor) + " WM_TRANSIENT_FOR _NET_WM_STATE");
        EXPECT_EQ(properties.find("_NET_WM_STATE_ABOVE") != std::string::npos, roland)
            << library << properties;
        EXPECT_EQ(properties.find(hex(parent)) == std::string::npos, roland) << library << properties;
        // The id 1 is used again in the next round. removeInstance only drops the instance, so it
        // is closed first.
        onHost([&] {
            instance->close();
            host_->removeInstance(1);
        });
    }
}

// The test's connection asks about windows that may have gone; the errors that brings are its own.
// Once a plug-in's toolkit has set the process's X error handler (GTK's ends the process), the
// test's handler is put in front of it for the test's connection only.
Display* quietDisplay = nullptr;
// The handler that was set before the test's own. It receives the errors of every other connection
// and is put back by TearDown.
XErrorHandler chainedHandler = nullptr;

// Xlib has one error handler for the whole process, so the connections are told apart here by
// their display.
int dropTestConnectionErrors(Display* display, XErrorEvent* error)
{
    if (display == quietDisplay)
        return 0;
    return chainedHandler ? chainedHandler(display, error) : 0;
}

// Debian's plug-ins draw their own editors into the window: each opens, shows and closes.
class RealPluginEditor : public EditorWindow
{
protected:
    static void SetUpTestSuite()
    {
#if defined(__SANITIZE_THREAD__)
        // Returns before the server is started, so managerStarted_ stays false and SetUp skips
        // each test.
        GTEST_SKIP() << "the plug-ins' toolkits are not instrumented for ThreadSanitizer";
#endif
        EditorWindow::SetUpTestSuite();
    }

    void TearDown() override
    {
        // The host closes its editors first, with the test's handler still in place. A null
        // quietDisplay means that the test never got as far as setting it.
        EditorWindow::TearDown();
        if (quietDisplay) {
            XSetErrorHandler(chainedHandler);
            quietDisplay = nullptr;
        }
    }

    void opensAndCloses(const std::string& library)
    {
        // The skip returns from this function only, so tests call it as their last step.
        if (library.empty())
            GTEST_SKIP() << "the plug-in's package is not installed";
        const Window parent = makeParent(100, 100, 800, 400);
        Vst2PluginInstance* instance = open(library, parent);
        // This comes after the plug-in has opened, because a toolkit that sets its own handler
        // while starting would replace one set earlier. The display is set first, so the handler
        // knows it from its first call.
        quietDisplay = display_;
        chainedHandler = XSetErrorHandler(&dropTestConnectionErrors);
        const Window editor = editorOf(instance);
        ASSERT_NE(editor, 0u);
        EXPECT_TRUE(eventually([&] { return mapped(editor); }));
        onHost([&] {
            instance->close();
            host_->removeInstance(1);
        });
        // Asking about a window that has gone raises an X error, which the handler above drops for
        // this connection.
        EXPECT_TRUE(eventually([&] { return rectOf(editor).right == 0; }));
    }
};

TEST_F(RealPluginEditor, LspLimiterOpensAndCloses)
{
    // lsp's plug-ins load the package's one library and unload it when the last instance goes, so
    // its leaks would show no library name to suppress them by: the test keeps it loaded.
    const std::filesystem::path limiter = TENVOL_LSP_LIMITER;
    // An empty path means that the package is not installed. There is no directory to list then,
    // and opensAndCloses skips the test.
    if (!limiter.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(limiter.parent_path())) {
            if (entry.path().filename().string().starts_with("lsp-plugins-vst2-")) {
                // The handle is not kept or closed, which leaves the library loaded until the
                // process ends.
                ASSERT_NE(dlopen(entry.path().c_str(), RTLD_LAZY), nullptr) << dlerror();
            }
        }
    }
    opensAndCloses(TENVOL_LSP_LIMITER);
}

// amsynth's editor is GTK's, whose X error handler ends the process.
TEST_F(RealPluginEditor, AmsynthOpensAndCloses)
{
    opensAndCloses(TENVOL_AMSYNTH);
}

// DPF draws its editors with OpenGL, through Xvfb's GLX: the editor opens, shows and closes, but
// what its GL stack leaves behind shows in the leak report under no library's name, so that it
// cannot be suppressed; run by hand with ASAN_OPTIONS=detect_leaks=0.
using RealPluginEditorManual = RealPluginEditor;

TEST_F(RealPluginEditorManual, DpfMverbOpensAndCloses)
{
    opensAndCloses(TENVOL_DPF_MVERB);
}

TEST(EditorWindowWithoutDisplay, OpensNothingAndNeverAsksThePlugin)
{
    const char* saved = std::getenv("DISPLAY");
    // Copied, because setenv may invalidate the text that getenv returned. The pointer is used
    // afterwards only to tell an unset variable from an empty one.
    const std::string display = saved ? saved : "";
    setenv("DISPLAY", ":65000", 1);
    // The host belongs to the test's own thread and no loop runs, so everything below is called
    // directly.
    SmartPtr<PluginHost> host = SmartPtr<PluginHost>::fromNew(new PluginHost(44100, 256));
    auto handler = SmartPtr<pluginhost::testing::RecordingHandler>::fromNew(
        new pluginhost::testing::RecordingHandler(host));
    host->setProxyHandler(handler.get());
    SmartPtr<PluginInstance> instance =
        host->createVst2Instance(1, base::core::String((dir + "/tvt-editor.so").c_str()), 0);
    ::testing::internal::CaptureStderr();
    instance->openEditor(0, true, base::core::String("Editor"));
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("Cannot open the X display :65000"), std::string::npos) << printed;
    // The application hears that no editor is open.
    EXPECT_EQ(handler->record.events, std::vector<std::string>{"notification:4"});
    host->setProxyHandler(nullptr);
    // The display is tried before the plug-in is asked for its editor, so a failed open leaves no
    // effEditOpen to undo.
    EXPECT_EQ(probeOf(static_cast<Vst2PluginInstance*>(instance.get())->effect()).count(effEditOpen), 0);
    EXPECT_EQ(instance->getEditorWindow(), 0u);
    instance->close();
    if (saved)
        setenv("DISPLAY", display.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

TEST(VstVirtualKey, FollowsTheTranslationTable)
{
    // Pairs of a Windows key and its VST key, chosen around the edges of the ranges: 96 and 111
    // give 24 and 39, 112 and 123 give 40 and 51, while 33 and 124 lie just outside a range and
    // give 0. Letters such as 65 have no virtual key either.
    const std::vector<std::pair<std::uint32_t, std::int32_t>> table = {
        {8, 1},    {9, 2},   {12, 3},   {13, 4},   {19, 5},   {27, 6},   {32, 7},   {33, 0},
        {34, 8},   {36, 10}, {37, 11},  {40, 14},  {41, 17},  {42, 18},  {43, 0},   {44, 20},
        {45, 21},  {47, 23}, {96, 24},  {105, 33}, {106, 34}, {111, 39}, {112, 40}, {113, 41},
        {123, 51}, {124, 0}, {144, 52}, {145, 53}, {16, 54},  {17, 55},  {18, 56},  {65, 0}};
    for (const auto& [windowsKey, vstKey] : table)
        EXPECT_EQ(vstVirtualKey(windowsKey), vstKey) << windowsKey;
}

} // namespace
} // namespace pluginhost
