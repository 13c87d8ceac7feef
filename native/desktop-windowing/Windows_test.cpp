// The window natives through the Java stubs under Xvfb with openbox, read back with xprop and
// xwininfo.
#include "native/desktop-windowing/WindowingTest.h"

#include <regex>
#include <sstream>

namespace windowing::test {
namespace {

// Reads windows back from outside the event thread. The server and the window manager act on
// requests some time later, so results that depend on them are polled with eventually.
class WindowNatives : public WindowingSuite
{
protected:
    static bool becomes(jlong window, std::array<int, 4> expected)
    {
        // Each poll runs xwininfo anew. Once the window is gone its values read as -1, which
        // matches no expected rectangle.
        return eventually([&] { return area(window) == expected; });
    }

    static std::string property(jlong window, const std::string& name)
    {
        return VirtualServer::run("xprop -id " + std::to_string(window) + " " + name);
    }

    // The ids of the managed windows from bottom to top.
    static std::vector<jlong> stacking()
    {
        const std::string text = VirtualServer::run("xprop -root _NET_CLIENT_LIST_STACKING");
        std::vector<jlong> ids;
        // xprop prints the ids in hexadecimal with 0x, which stoll accepts for base 16. When the
        // property is not set nothing matches and the list stays empty, so callers test empty()
        // before back().
        const std::regex hex("0x[0-9a-f]+");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), hex); it != std::sregex_iterator();
             ++it)
            ids.push_back(std::stoll(it->str(), nullptr, 16));
        return ids;
    }

    void setState(jlong window, int state)
    {
        call(env, titledWindow, "setWindowState", "(JI)V", window, jint{state});
    }

    void dispose(jlong window) { call(env, windowHandle, "dispose", "(J)V", window); }

    static std::string hex(jlong window)
    {
        // xprop writes ids in lower-case hexadecimal without leading zeros, and the tests search
        // its text for this form: 4194307 becomes 0x400003.
        std::ostringstream text;
        text << "0x" << std::hex << window;
        return text.str();
    }
};

TEST_F(WindowNatives, TitledWindowsCarryTheirTitleAndShowMoveAndResize)
{
    const jlong window = titled(env, {40, 30, 300, 200});
    ASSERT_NE(window, 0);
    EXPECT_NE(windowInfo(window).find("IsUnMapped"), std::string::npos);
    // Undecorated: the application draws its own frame.
    EXPECT_NE(property(window, "_MOTIF_WM_HINTS").find("0x2, 0x0, 0x0"), std::string::npos);

    // The dash is three UTF-8 bytes, so this also shows whether a title beyond ASCII comes through
    // JNI and the server unchanged.
    jstring title = string("Song \xE2\x80\x93 Tenvol Studio");
    call(env, titledWindow, "changeTitle", "(JLjava/lang/String;)V", window, title);
    EXPECT_NE(property(window, "_NET_WM_NAME").find("\"Song \xE2\x80\x93 Tenvol Studio\""), std::string::npos)
        << property(window, "_NET_WM_NAME");
    call(env, titledWindow, "changeTitle", "(JLjava/lang/String;)V", window, static_cast<jstring>(nullptr));
    EXPECT_NE(property(window, "_NET_WM_NAME").find("_NET_WM_NAME(UTF8_STRING) = \n"), std::string::npos)
        << property(window, "_NET_WM_NAME");

    call(env, windowHandle, "show", "(J)V", window);
    EXPECT_TRUE(eventually([&] { return windowInfo(window).find("IsViewable") != std::string::npos; }));
    EXPECT_TRUE(becomes(window, {40, 30, 300, 200})) << windowInfo(window);

    // The cases run in order on one window, each starting from the rectangle the one before left.
    // MoveOnly asks for 1 × 1 but must keep the 320 × 240 of MoveAndResize, and Neither must leave
    // what ResizeOnly made.
    const struct
    {
        const char* name;
        std::array<int, 4> asked;
        bool move;
        bool resize;
        std::array<int, 4> expected;
    } cases[] = {
        {"MoveAndResize", {120, 90, 320, 240}, true, true, {120, 90, 320, 240}},
        {"MoveOnly", {60, 70, 1, 1}, true, false, {60, 70, 320, 240}},
        {"ResizeOnly", {0, 0, 250, 180}, false, true, {60, 70, 250, 180}},
        {"Neither", {300, 300, 10, 10}, false, false, {60, 70, 250, 180}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        call(env, windowHandle, "setWindowPos", "(JIIIIZZ)V", window, c.asked[0], c.asked[1], c.asked[2],
             c.asked[3], jboolean{c.move}, jboolean{c.resize});
        EXPECT_TRUE(becomes(window, c.expected)) << windowInfo(window);
    }

    call(env, windowHandle, "hide", "(J)V", window);
    EXPECT_TRUE(eventually([&] { return windowInfo(window).find("IsUnMapped") != std::string::npos; }));
    dispose(window);
    // The hidden window could still be looked up; only after dispose does xwininfo report it as
    // missing.
    EXPECT_TRUE(eventually([&] { return windowInfo(window).find("No such window") != std::string::npos; }))
        << windowInfo(window);
}

TEST_F(WindowNatives, MaximizedAndFullscreenGoBackWhereTheWindowWas)
{
    // The right monitor starts at x = 800, so both maximized and fullscreen must give 800, 0, 800,
    // 600, not the left monitor or the full width of 1600.
    const jlong window = shownWindow(env, {900, 100, 300, 200}); // on the right monitor
    ASSERT_NE(window, 0);
    auto zoomed = [&] { return call<jboolean>(env, titledWindow, "IsZoomed", "(J)Z", window) == JNI_TRUE; };

    setState(window, 1);
    EXPECT_TRUE(eventually(zoomed));
    EXPECT_TRUE(becomes(window, {800, 0, 800, 600})) << windowInfo(window);
    setState(window, 0);
    EXPECT_TRUE(eventually([&] { return !zoomed(); }));
    EXPECT_TRUE(becomes(window, {900, 100, 300, 200})) << windowInfo(window);

    // Fullscreen covers the monitor the window is on; asked twice, the place saved first is kept.
    setState(window, 3);
    EXPECT_TRUE(becomes(window, {800, 0, 800, 600})) << windowInfo(window);
    EXPECT_NE(property(window, "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
    // If this second request saved the current rectangle, the next step would go back to 800, 0,
    // 800, 600 instead of 900, 100, 300, 200.
    setState(window, 3);
    setState(window, 0);
    EXPECT_TRUE(becomes(window, {900, 100, 300, 200})) << windowInfo(window);
    EXPECT_EQ(property(window, "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);

    // From fullscreen to maximized.
    setState(window, 3);
    // Fullscreen has to be in effect first, or the change to maximized would not start from it.
    EXPECT_TRUE(becomes(window, {800, 0, 800, 600}));
    setState(window, 1);
    EXPECT_TRUE(eventually(zoomed));
    EXPECT_EQ(property(window, "_NET_WM_STATE").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos);
    // Normal means the place from before both states, not the fullscreen rectangle in between.
    setState(window, 0);
    EXPECT_TRUE(becomes(window, {900, 100, 300, 200})) << windowInfo(window);

    setState(window, 2);
    EXPECT_TRUE(eventually(
        [&] { return call<jboolean>(env, titledWindow, "IsIconic", "(J)Z", window) == JNI_TRUE; }));
    setState(window, 0);
    EXPECT_TRUE(eventually([&] { return windowInfo(window).find("IsViewable") != std::string::npos; }));
    dispose(window);
}

TEST_F(WindowNatives, ActivateAndBringToFrontRaiseTheWindow)
{
    const jlong lower = shownWindow(env, {50, 50, 200, 150});
    const jlong upper = shownWindow(env, {100, 100, 200, 150});
    call(env, titledWindow, "activate", "(J)V", lower);
    EXPECT_TRUE(eventually([&] { return !stacking().empty() && stacking().back() == lower; }));
    EXPECT_TRUE(eventually([&] {
        return VirtualServer::run("xprop -root _NET_ACTIVE_WINDOW").find("window id # " + hex(lower)) !=
               std::string::npos;
    }));
    // By now lower is the active window, so upper is not in the foreground and bringToFront has to
    // raise it.
    call(env, titledWindow, "bringToFront", "(J)V", upper);
    EXPECT_TRUE(eventually([&] { return !stacking().empty() && stacking().back() == upper; }));
    dispose(lower);
    dispose(upper);
}

TEST_F(WindowNatives, ParentsPopupsAndOpenGlWindows)
{
    const jlong parent = shownWindow(env, {50, 50, 300, 200});
    // The child is never shown: the link to its parent must be there from creation.
    const jlong child = titled(env, {80, 80, 100, 100}, false, false, parent);
    ASSERT_NE(child, 0);
    EXPECT_NE(property(child, "WM_TRANSIENT_FOR").find(hex(parent)), std::string::npos);

    // A popup is not managed, has an alpha channel, and shows where it was made.
    const jlong menu = popup(env, {400, 300, 120, 80});
    ASSERT_NE(menu, 0);
    call(env, windowHandle, "show", "(J)V", menu);
    EXPECT_TRUE(becomes(menu, {400, 300, 120, 80}));
    const std::string info = windowInfo(menu);
    EXPECT_NE(info.find("Override Redirect State: yes"), std::string::npos) << info;
    EXPECT_NE(info.find("Depth: 32"), std::string::npos) << info;

    const jlong gl = titled(env, {10, 10, 64, 64}, false, true);
    EXPECT_NE(gl, 0);

    // Made maximized: shown, and maximized by the window manager.
    const jlong big = titled(env, {10, 10, 100, 100}, true);
    EXPECT_TRUE(
        eventually([&] { return call<jboolean>(env, titledWindow, "IsZoomed", "(J)Z", big) == JNI_TRUE; }));
    // The window was made at 10, 10, so it has to fill the left monitor.
    EXPECT_TRUE(becomes(big, {0, 0, 800, 600})) << windowInfo(big);

    for (const jlong window : {child, menu, gl, big, parent})
        dispose(window);
}

// Natives on handles that name no window of the library change nothing and end nothing.
TEST_F(WindowNatives, HandlesOfNoWindowAreIgnored)
{
    // validWindow refuses 0 and 0xFFFF by value, while 0x7fff0001 gets as far as the record
    // lookup. show, setWindowPos, dispose and IsZoomed do not use validWindow, so there the id
    // travels on to the display or its connection and must still change nothing.
    for (const jlong handle : {jlong{0}, jlong{0xFFFF}, jlong{0x7fff0001}}) {
        call(env, titledWindow, "setWindowState", "(JI)V", handle, jint{3});
        call(env, titledWindow, "changeTitle", "(JLjava/lang/String;)V", handle, string("x"));
        call(env, titledWindow, "addOrRemoveCaptionArea", "(JZIIIII)V", handle, JNI_FALSE, jint{1}, jint{0},
             jint{0}, jint{5}, jint{5});
        call(env, titledWindow, "bringToFront", "(J)V", handle);
        call(env, windowHandle, "show", "(J)V", handle);
        call(env, windowHandle, "setWindowPos", "(JIIIIZZ)V", handle, jint{1}, jint{1}, jint{1}, jint{1},
             JNI_TRUE, JNI_TRUE);
        call(env, windowHandle, "dispose", "(J)V", handle);
        EXPECT_EQ(call<jboolean>(env, titledWindow, "IsZoomed", "(J)Z", handle), JNI_FALSE);
    }
    // The event thread still runs.
    EXPECT_NE(titled(env, {0, 0, 10, 10}), 0);
}

// A server without GLX has no OpenGL visual: the window is not made, and nothing of it is left.
TEST(WindowNativesWithoutGlx, AnOpenGlWindowIsNotMade)
{
    // The test needs a server of its own with GLX switched off, so it is a plain TEST and the
    // fixture's set-up does not run.
    VirtualServer server({"-extension", "GLX"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    JNIEnv* env = native::testsupport::jvmEnvironment();
    EventThread events(env);
    events.start(env);
    // The using declarations make the fixture's protected helpers public in this local type. Both
    // are static and work through EventThread::run, so no fixture object is needed.
    struct Suite : WindowingSuite
    {
        using WindowingSuite::popup;
        using WindowingSuite::titled;
    };
    // The list of the root's children is compared as a whole, so a window left behind by either
    // failed attempt would show up as a difference.
    const std::string before = VirtualServer::run("xwininfo -root -children");
    EXPECT_EQ(Suite::titled(env, {10, 10, 64, 64}, false, true), 0);
    EXPECT_EQ(Suite::popup(env, {10, 10, 64, 64}, true), 0);
    EXPECT_EQ(VirtualServer::run("xwininfo -root -children"), before);
    // The failed attempts must leave the event thread able to make a window without OpenGL.
    EXPECT_NE(Suite::titled(env, {10, 10, 64, 64}), 0);
    // Same order as in TearDownTestSuite: the server stops first, then the thread is joined.
    server.stop();
    events.join(env);
}

} // namespace
} // namespace windowing::test
