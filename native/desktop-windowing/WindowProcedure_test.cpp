// The window procedure under Xvfb with openbox: the pointer and the window manager driven by
// xdotool and by client messages, the callbacks read back through the stubs' recorder.
#include "native/desktop-windowing/DisplayConnection.h"
#include "native/desktop-windowing/WindowingTest.h"

#include <X11/Xlib.h>

#include <sstream>
#include <thread>

namespace windowing::test {
namespace {

class WindowProcedure : public WindowingSuite
{
protected:
    static std::string xdotool(const std::string& arguments)
    {
        return VirtualServer::run("xdotool " + arguments);
    }

    std::string recorded(jlong window, std::initializer_list<const char*> prefixes)
    {
        return recordedFor(env, window, prefixes);
    }

    void settle(jlong window) { WindowingSuite::settle(env, window); }

    // Sends an event to the window through a connection of the test's own.
    static void sendEvent(jlong window, XEvent event, long mask)
    {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        event.xany.window = static_cast<Window>(window);
        XSendEvent(display, static_cast<Window>(window), False, mask, &event);
        XSync(display, False);
        XCloseDisplay(display);
    }

    static void sendExpose(jlong window, int x, int y, int width, int height, int count)
    {
        XEvent event{};
        event.xexpose.type = Expose;
        event.xexpose.x = x;
        event.xexpose.y = y;
        event.xexpose.width = width;
        event.xexpose.height = height;
        event.xexpose.count = count;
        sendEvent(window, event, ExposureMask);
    }

    void dispose(jlong window) { call(env, windowHandle, "dispose", "(J)V", window); }
};

const std::initializer_list<const char*> mouse = {"handleMouse"};

TEST_F(WindowProcedure, ClicksDoubleClicksAndTheCaptureOfHeldButtons)
{
    const jlong window = shownWindow(env, {100, 100, 300, 200});
    ASSERT_NE(window, 0);
    // Enter, then moves, at client and screen positions.
    xdotool("mousemove 150 150");
    xdotool("mousemove 160 155");
    EXPECT_EQ(recorded(window, mouse), "handleMouseEnterEvent 0 false 50 50 150 150\n"
                                       "handleMouseMovedEvent 0 false 60 55 160 155\n");

    // A click: the left button's bit with the press, the release with its last argument 1.
    xdotool("click 1");
    EXPECT_EQ(recorded(window, mouse), "handleMouseButtonPressedEvent 1024 false 1 60 55 160 155 0\n"
                                       "handleMouseButtonReleasedEvent 0 false 1 60 55 160 155 1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    xdotool("click --repeat 2 --delay 80 1");
    EXPECT_EQ(recorded(window, mouse), "handleMouseButtonPressedEvent 1024 false 1 60 55 160 155 0\n"
                                       "handleMouseButtonReleasedEvent 0 false 1 60 55 160 155 1\n"
                                       "handleMouseButtonPressedEvent 1024 false 1 60 55 160 155 1\n"
                                       "handleMouseButtonReleasedEvent 0 false 1 60 55 160 155 1\n");

    // The left button released while the right one is held keeps the capture: the move outside
    // the window still comes to it, until the right button's release ends the capture.
    for (const char* step : {"mousedown 3", "mousedown 1", "mouseup 1", "mousemove 500 400"})
        xdotool(step);
    EXPECT_EQ(recorded(window, mouse), "handleMouseButtonPressedEvent 4096 false 3 60 55 160 155 0\n"
                                       "handleMouseButtonPressedEvent 5120 false 1 60 55 160 155 0\n"
                                       "handleMouseButtonReleasedEvent 4096 false 1 60 55 160 155 1\n"
                                       "handleMouseMovedEvent 4096 false 400 300 500 400\n");
    xdotool("mouseup 3");
    xdotool("mousemove 520 420");
    EXPECT_EQ(recorded(window, mouse), "handleMouseButtonReleasedEvent 0 false 3 400 300 500 400 1\n"
                                       "handleMouseExitEvent 0 false 400 300 500 400\n");

    // The X buttons are buttons 4 and 5; their releases are reported too.
    xdotool("mousemove 160 155 click 8 click 9");
    EXPECT_EQ(recorded(window, mouse), "handleMouseEnterEvent 0 false 60 55 160 155\n"
                                       "handleMouseButtonPressedEvent 8192 false 4 60 55 160 155 0\n"
                                       "handleMouseButtonReleasedEvent 0 false 4 60 55 160 155 1\n"
                                       "handleMouseButtonPressedEvent 16384 false 5 60 55 160 155 0\n"
                                       "handleMouseButtonReleasedEvent 0 false 5 60 55 160 155 1\n");
    dispose(window);
}

TEST_F(WindowProcedure, WheelNotchesAndControlsZoom)
{
    const jlong window = shownWindow(env, {100, 100, 300, 200});
    xdotool("mousemove 200 200");
    recorded(window, mouse);
    xdotool("click 4 click 5 click 6 click 7");
    EXPECT_EQ(recorded(window, mouse), "handleMouseWheelEvent 0 false 100 100 200 200 -120 false\n"
                                       "handleMouseWheelEvent 0 false 100 100 200 200 120 false\n"
                                       "handleMouseWheelEvent 0 false 100 100 200 200 -120 true\n"
                                       "handleMouseWheelEvent 0 false 100 100 200 200 120 true\n");
    xdotool("keydown Control_L click 4 keyup Control_L");
    EXPECT_EQ(recorded(window, mouse), "handleMouseWheelEvent 2 false 100 100 200 200 -120 true\n");
    xdotool("keydown Shift_R click 5 keyup Shift_R");
    EXPECT_EQ(recorded(window, mouse), "handleMouseWheelEvent 1 false 100 100 200 200 120 false\n");
    dispose(window);
}

TEST_F(WindowProcedure, CloseRequestsExposuresAndGeometry)
{
    const jlong window = shownWindow(env, {100, 100, 300, 200});
    settle(window);
    takeRecorded(env);

    // The window manager's close request is reported; the window stays until disposed.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.format = 32;
    {
        Display* display = XOpenDisplay(nullptr);
        close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        XCloseDisplay(display);
    }
    sendEvent(window, close, NoEventMask);
    EXPECT_EQ(recorded(window, {"handleWindowClose"}), "handleWindowCloseRequestEvent\n");
    EXPECT_NE(windowInfo(window).find("IsViewable"), std::string::npos);

    // Exposures of one series become one rectangle; a series without area reports nothing.
    sendExpose(window, 0, 0, 0, 0, 0);
    EXPECT_EQ(recorded(window, {"handleExposed"}), "");
    sendExpose(window, 5, 6, 10, 20, 1);
    sendExpose(window, 40, 2, 10, 10, 0);
    EXPECT_EQ(recorded(window, {"handleExposed"}), "handleExposedEvent 5 2 45 24\n");

    const std::initializer_list<const char*> geometry = {"handleWindowMoved", "handleWindowResized", "hidden",
                                                         "shown"};
    call(env, windowHandle, "setWindowPos", "(JIIIIZZ)V", window, jint{120}, jint{90}, jint{320}, jint{240},
         JNI_TRUE, JNI_TRUE);
    std::string reports;
    EXPECT_TRUE(eventually([&] {
        reports += recorded(window, geometry);
        return reports == "handleWindowMovedEvent 120 90\nhandleWindowResizedEvent 320 240\n";
    })) << reports;
    call(env, windowHandle, "hide", "(J)V", window);
    call(env, windowHandle, "show", "(J)V", window);
    reports.clear();
    EXPECT_TRUE(eventually([&] {
        reports += recorded(window, geometry);
        return reports == "hidden\nshown\n";
    })) << reports;

    // Maximized by the window manager and back, as the application would learn it.
    const std::initializer_list<const char*> states = {"handleWindowMaximized", "handleWindowRestored"};
    auto maximize = [&](long add) {
        XEvent state{};
        state.xclient.type = ClientMessage;
        state.xclient.format = 32;
        Display* display = XOpenDisplay(nullptr);
        state.xclient.window = static_cast<Window>(window);
        state.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        state.xclient.data.l[0] = add;
        state.xclient.data.l[1] =
            static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        state.xclient.data.l[2] =
            static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        state.xclient.data.l[3] = 2;
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &state);
        XSync(display, False);
        XCloseDisplay(display);
    };
    maximize(1);
    reports.clear();
    EXPECT_TRUE(eventually([&] {
        reports += recorded(window, states);
        return reports == "handleWindowMaximizedEvent\n";
    })) << reports;
    maximize(0);
    reports.clear();
    EXPECT_TRUE(eventually([&] {
        reports += recorded(window, states);
        return reports == "handleWindowRestoredEvent\n";
    })) << reports;
    dispose(window);
}

// Events already read for a window that is disposed before they are handled find no record: they
// are dropped.
TEST_F(WindowProcedure, EventsOfADisposedWindowAreDropped)
{
    const jlong window = shownWindow(env, {100, 100, 300, 200});
    settle(window);
    takeRecorded(env);
    EventThread::run(env, [&](JNIEnv* eventEnv) {
        sendExpose(window, 1, 2, 3, 4, 0);
        // A round trip on the event thread's connection reads the exposure in; then the window goes.
        callStatic<jboolean>(eventEnv, titledWindow, "IsZoomed", "(J)Z", window);
        callStatic<void>(eventEnv, windowHandle, "dispose", "(J)V", window);
    });
    EventThread::run(env, [](JNIEnv*) {});
    EXPECT_EQ(takeRecorded(env), "");
}

TEST_F(WindowProcedure, ACaptionDragAcrossMonitorsKeepsTheSizeAndSizeHintsReachTheWindowManager)
{
    const jlong window = shownWindow(env, {100, 100, 300, 200});
    call(env, titledWindow, "addOrRemoveCaptionArea", "(JZIIIII)V", window, JNI_FALSE, jint{1}, jint{0},
         jint{0}, jint{300}, jint{30});
    call(env, titledWindow, "setSizeHints", "(JIIII)V", window, jint{250}, jint{150}, jint{250}, jint{2000});
    EXPECT_NE(VirtualServer::run("xprop -id " + std::to_string(window) + " WM_NORMAL_HINTS")
                  .find("program specified minimum size: 250 by 150"),
              std::string::npos);
    settle(window);
    takeRecorded(env);

    xdotool("mousemove 250 115 mousedown 1");
    settle(window);
    for (const int x : {300, 500, 700, 900, 1000})
        xdotool("mousemove " + std::to_string(x) + " 130");
    xdotool("mouseup 1");
    // The window follows the pointer onto the right monitor at its size; the press that started
    // the move is the window manager's, not the application's.
    EXPECT_TRUE(eventually([&] {
        const std::array<int, 4> now = area(window);
        return now[0] >= 800 && now[2] == 300 && now[3] == 200;
    })) << windowInfo(window);
    EXPECT_EQ(recorded(window, {"handleMouseButton"}), "");
    dispose(window);
}

// A click into a popup leaves the activation where it is; every new window learns there is no
// touch mode.
TEST_F(WindowProcedure, PopupsNeverTakeTheFocus)
{
    const jlong owner = shownWindow(env, {100, 100, 300, 200});
    const jlong menu = popup(env, {500, 100, 120, 80});
    EXPECT_NE(takeRecorded(env).find("touchMode false 0\n"), std::string::npos); // before the id is known
    call(env, windowHandle, "show", "(J)V", menu);
    call(env, titledWindow, "activate", "(J)V", owner);
    std::string seen;
    ASSERT_TRUE(eventually([&] {
        seen += recorded(owner, {"handleActivated"});
        return seen == "handleActivatedEvent\n";
    })) << seen;
    xdotool("mousemove 550 120 click 1");
    EXPECT_EQ(recorded(menu, {"handleMouseButton", "handleActivated"}),
              "handleMouseButtonPressedEvent 1024 false 1 50 20 550 120 0\n"
              "handleMouseButtonReleasedEvent 0 false 1 50 20 550 120 1\n");
    EXPECT_EQ(recorded(owner, {"handleDeactivated"}), "");
    std::ostringstream active;
    active << "window id # 0x" << std::hex << owner;
    EXPECT_NE(VirtualServer::run("xprop -root _NET_ACTIVE_WINDOW").find(active.str()), std::string::npos);
    dispose(menu);
    dispose(owner);
}

// A drag that a touch started moves the pointer through XTest at screen pixels as they are.
TEST_F(WindowProcedure, SynthesizedMovesGoToTheirScreenPixel)
{
    std::unique_ptr<DisplayConnection> connection = DisplayConnection::open();
    ASSERT_NE(connection, nullptr);
    for (const auto& [x, y] : {std::pair{1000, 300}, {1599, 599}, {3, 4}}) {
        connection->synthesize({SyntheticInput::Kind::move, x, y});
        EXPECT_TRUE(eventually([&, x = x, y = y] {
            return xdotool("getmouselocation")
                .starts_with("x:" + std::to_string(x) + " y:" + std::to_string(y));
        })) << xdotool("getmouselocation");
    }
}

// A change of the screen's configuration reports the screen list again; on a server of its own.
TEST(ScreenChanges, AScreenChangeReportsTheScreensAgain)
{
    VirtualServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    JNIEnv* env = native::testsupport::jvmEnvironment();
    EventThread events(env);
    const std::string atStart = takeRecorded(env);
    EXPECT_NE(atStart.find(" 0 0 1600 600 "), std::string::npos) << atStart;
    events.start(env);
    auto reportAfter = [&](const std::string& change) {
        VirtualServer::run("xrandr " + change);
        std::string seen;
        EXPECT_TRUE(eventually([&] {
            seen += takeRecorded(env);
            return seen.ends_with("endScreenEditing\n");
        })) << change
            << ": " << seen;
        return seen;
    };
    reportAfter("--output screen --off");
    const std::string back = reportAfter("--output screen --auto");
    EXPECT_TRUE(back.starts_with("beginScreenEditing\n")) << back;
    EXPECT_NE(back.find(" 0 0 1600 600 "), std::string::npos) << back;
    server.stop();
    events.join(env);
    EXPECT_EQ(native::testsupport::takeJvmOutput(), "");
}

} // namespace
} // namespace windowing::test
