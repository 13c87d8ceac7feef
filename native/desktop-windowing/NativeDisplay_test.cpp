// The display and its event thread through the Java stubs, under a virtual X server with two
// monitors and openbox: screens, runnables, the clipboard report at activation, cursors.
#include "native/desktop-windowing/WindowingTest.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace windowing::test {
namespace {

using native::testsupport::takeJavaException;

class DisplayEventThread : public WindowingSuite
{
protected:
    // Activates the window and collects what was recorded until its activation has been reported.
    std::string activate(jlong window)
    {
        EventThread::run(env, [&](JNIEnv* eventEnv) {
            callStatic<void>(eventEnv, titledWindow, "activate", "(J)V", window);
        });
        std::string recorded;
        const std::string activated = "handleActivatedEvent " + std::to_string(window) + "\n";
        eventually([&] {
            recorded += takeRecorded(env);
            return recorded.find(activated) != std::string::npos;
        });
        // Anything reported with the activation was recorded with it.
        EventThread::run(env, [](JNIEnv*) {});
        recorded += takeRecorded(env);
        // The activations and clipboard reports; the windows' other events are not looked at here.
        std::string kept;
        std::istringstream lines(recorded);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("handleActivatedEvent ") || line.starts_with("text ") ||
                line.starts_with("files "))
                kept += line + "\n";
        }
        return kept;
    }

    // Puts the bytes on the clipboard through xclip, offered as the target, and waits until xclip
    // owns the clipboard.
    static void copyWithXclip(const std::string& bytes, const std::string& target)
    {
        const std::string file = testing::TempDir() + "clipboard-" + std::to_string(getpid());
        std::ofstream(file, std::ios::binary) << bytes;
        VirtualServer::run("xclip -selection clipboard -t " + target + " -i " + file + " >/dev/null");
        eventually([&] {
            return VirtualServer::run("xclip -selection clipboard -o -t TARGETS").find(target) !=
                   std::string::npos;
        });
        std::filesystem::remove(file);
    }
};

TEST_F(DisplayEventThread, CreateReportsEveryMonitorWithItsResolution)
{
    // Without a DPI setting the effective resolution is 96; the raw one comes from the monitor's
    // millimetres where it has them.
    EXPECT_EQ(screensAtCreate, "beginScreenEditing\n"
                               "addScreen true 0 0 800 600 96.0 96.0 1.0\n"
                               "addScreen false 800 0 800 600 96.0 192.0 1.0\n"
                               "endScreenEditing\n");

    const std::string resources = testing::TempDir() + "resources-" + std::to_string(getpid());
    std::ofstream(resources) << "Xft.dpi: 144\n";
    VirtualServer::run("xrdb -nocpp -load " + resources);
    std::filesystem::remove(resources);
    jclass type = env->FindClass(win32Display.c_str());
    jobject other = env->NewObject(type, env->GetMethodID(type, "<init>", "()V"));
    EXPECT_NE(env->CallLongMethod(other, env->GetMethodID(type, "create", "()J")), 0);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(takeRecorded(env), "beginScreenEditing\n"
                                 "addScreen true 0 0 800 600 144.0 96.0 1.5\n"
                                 "addScreen false 800 0 800 600 144.0 192.0 1.5\n"
                                 "endScreenEditing\n");
    VirtualServer::run("xrdb -remove");
}

TEST_F(DisplayEventThread, RunnablesFromTwoThreadsRunOnTheEventThreadInPostingOrder)
{
    constexpr int perThread = 50;
    std::vector<std::function<void(JNIEnv*)>> bodies;
    std::vector<std::pair<int, std::thread::id>> ran;
    bodies.reserve(2 * perThread);
    for (int i = 0; i < 2 * perThread; ++i)
        bodies.emplace_back([i, &ran](JNIEnv*) { ran.emplace_back(i, std::this_thread::get_id()); });

    std::vector<jweak> weak(bodies.size());
    std::atomic<int> posted{0};
    auto poster = [&](int parity) {
        JNIEnv* threadEnv = nullptr;
        native::testsupport::javaVm()->AttachCurrentThread(reinterpret_cast<void**>(&threadEnv), nullptr);
        for (int i = parity; i < 2 * perThread; i += 2) {
            while (posted.load() != i) // the two threads take turns
                std::this_thread::yield();
            jobject runnable = EventThread::runnable(threadEnv, &bodies[static_cast<std::size_t>(i)]);
            weak[static_cast<std::size_t>(i)] = threadEnv->NewWeakGlobalRef(runnable);
            EventThread::post(threadEnv, runnable);
            threadEnv->DeleteLocalRef(runnable);
            posted.store(i + 1);
        }
        native::testsupport::javaVm()->DetachCurrentThread();
    };
    std::thread even(poster, 0);
    std::thread odd(poster, 1);
    even.join();
    odd.join();
    std::thread::id eventThread;
    EventThread::run(env, [&](JNIEnv*) { eventThread = std::this_thread::get_id(); });

    ASSERT_EQ(ran.size(), bodies.size());
    for (std::size_t i = 0; i < ran.size(); ++i) {
        EXPECT_EQ(ran[i].first, static_cast<int>(i));
        EXPECT_EQ(ran[i].second, eventThread);
    }
    // Nothing holds a runnable once it has run: the collector takes each of them.
    EXPECT_TRUE(eventually([&] {
        callStatic<void>(env, "java/lang/System", "gc", "()V");
        return std::all_of(weak.begin(), weak.end(), [&](jweak w) { return env->IsSameObject(w, nullptr); });
    }));
    for (jweak w : weak)
        env->DeleteWeakGlobalRef(w);
}

TEST_F(DisplayEventThread, AThrowingRunnableIsPrintedAndTheNextOneRuns)
{
    jclass type = env->FindClass("com/tenvol/testsupport/FailingRunnable");
    jobject failing = env->NewObject(type, env->GetMethodID(type, "<init>", "()V"));
    testing::internal::CaptureStderr();
    EventThread::post(env, failing);
    bool nextRan = false;
    EventThread::run(env, [&](JNIEnv* eventEnv) { nextRan = !eventEnv->ExceptionCheck(); });
    const std::string printed = native::testsupport::takeJvmOutput() + testing::internal::GetCapturedStderr();
    EXPECT_TRUE(nextRan);
    EXPECT_NE(printed.find("java.lang.IllegalStateException: runnable failed on purpose"), std::string::npos)
        << printed;
}

TEST_F(DisplayEventThread, TheClipboardIsReportedAtTheNextActivationOnceAndNotItsOwnCopies)
{
    const jlong first = shownWindow(env, {50, 50, 200, 150});
    const jlong second = shownWindow(env, {300, 50, 200, 150});
    const std::string activatedFirst = "handleActivatedEvent " + std::to_string(first) + "\n";
    const std::string activatedSecond = "handleActivatedEvent " + std::to_string(second) + "\n";

    copyWithXclip("foreign text \xC3\xBC", "UTF8_STRING");
    EXPECT_EQ(activate(first), activatedFirst + "text foreign text \xC3\xBC\n");
    // No change since: the activation alone.
    EXPECT_EQ(activate(second), activatedSecond);

    copyWithXclip("# a comment\r\nfile:///tmp/a%20b.txt\r\nfile://localhost/tmp/%C3%BC.wav\r\n"
                  "http://example.org/x\r\nfile:///tmp/c\r\n",
                  "text/uri-list");
    EXPECT_EQ(activate(first), activatedFirst + "files /tmp/a b.txt|/tmp/\xC3\xBC.wav|/tmp/c\n");

    // Bytes that are no UTF-8 arrive replaced, never raw.
    copyWithXclip("ab\xFF\xC3", "UTF8_STRING");
    EXPECT_EQ(activate(second), activatedSecond + "text ab\xEF\xBF\xBD\xEF\xBF\xBD\n");

    // A copy that carries the application's marker is its own.
    copyWithXclip("own", "internalClipboardFormat");
    EXPECT_EQ(activate(first), activatedFirst);

    for (const jlong window : {first, second})
        EventThread::run(env, [&](JNIEnv* eventEnv) {
            callStatic<void>(eventEnv, windowHandle, "dispose", "(J)V", window);
        });
}

// The cursor the server shows, as ARGB pixels with its size in front.
std::vector<unsigned long> shownCursor()
{
    std::vector<unsigned long> pixels;
    if (Display* display = XOpenDisplay(nullptr)) {
        if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
            pixels.push_back(image->width);
            pixels.push_back(image->height);
            // 32-bit ARGB values, held in (sign-extended) longs.
            for (int i = 0; i < image->width * image->height; ++i)
                pixels.push_back(image->pixels[i] & 0xFFFFFFFFul);
            XFree(image);
        }
        XCloseDisplay(display);
    }
    return pixels;
}

TEST_F(DisplayEventThread, SetCursorShowsTheStylesCursorAndRegisteredOnesFromTwentySixOn)
{
    const jlong window = shownWindow(env, {100, 100, 200, 150});
    auto showStyle = [&](int style) {
        EventThread::run(env, [&](JNIEnv* eventEnv) {
            callStatic<void>(eventEnv, win32Display, "setCursorPos", "(II)V", jint{200}, jint{170});
            callStatic<void>(eventEnv, windowHandle, "setCursor", "(JI)V", window, jint{style});
            // A round trip on the event thread's connection: the server has carried out the calls.
            callStatic<jboolean>(eventEnv, titledWindow, "IsZoomed", "(J)Z", window);
        });
        return shownCursor();
    };
    const std::vector<unsigned long> arrow = showStyle(2);
    ASSERT_GE(arrow.size(), 3u);
    EXPECT_EQ(showStyle(0), arrow);
    EXPECT_EQ(showStyle(25), arrow);
    EXPECT_EQ(showStyle(13), arrow);
    EXPECT_NE(showStyle(19), arrow); // the text beam
    EXPECT_NE(showStyle(3), showStyle(5));

    // Style 26 before any registration shows no cursor: nothing but transparent pixels.
    const std::vector<unsigned long> none = showStyle(26);
    ASSERT_GE(none.size(), 3u);
    EXPECT_TRUE(
        std::all_of(none.begin() + 2, none.end(), [](unsigned long pixel) { return (pixel >> 24) == 0; }));

    // A 16 × 16 opaque red cursor file, registered as style 26: an Xcursor file of one image
    // (file header, one table entry, the image chunk; little-endian 32-bit words).
    const std::string file = testing::TempDir() + "cursor-" + std::to_string(getpid());
    {
        constexpr std::uint32_t imageType = 0xFFFD0002;
        std::vector<std::uint32_t> words = {0x72756358 /* "Xcur" */,
                                            16,
                                            0x10000,
                                            1,
                                            imageType,
                                            16,
                                            28,
                                            36,
                                            imageType,
                                            16,
                                            1,
                                            16,
                                            16,
                                            0,
                                            0,
                                            0};
        words.insert(words.end(), 256, 0xFFFF0000u);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()),
                   static_cast<std::streamsize>(words.size() * 4));
    }
    EventThread::run(env, [&](JNIEnv* eventEnv) {
        jstring path = eventEnv->NewStringUTF(file.c_str());
        callStatic<void>(eventEnv, win32Display, "registerMouseCursorStyle", "(ILjava/lang/String;II)V",
                         jint{0}, path, jint{0}, jint{0});
        eventEnv->DeleteLocalRef(path);
    });
    std::filesystem::remove(file);
    std::vector<unsigned long> red = {16, 16};
    red.insert(red.end(), 256, 0xFFFF0000u);
    EXPECT_EQ(showStyle(26), red);
    EXPECT_NE(showStyle(27), red); // past the table: none

    EventThread::run(
        env, [&](JNIEnv* eventEnv) { callStatic<void>(eventEnv, windowHandle, "dispose", "(J)V", window); });
}

// The event loop's start and end, on a server of its own that the test takes away.
TEST(DisplayEventLoopEnd, RunnablesPostedWhileNoLoopRunsRaiseTheError)
{
    VirtualServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    JNIEnv* env = native::testsupport::jvmEnvironment();
    EventThread events(env);
    jclass type = env->FindClass("com/tenvol/testsupport/FailingRunnable");
    jobject runnable = env->NewObject(type, env->GetMethodID(type, "<init>", "()V"));
    auto postAndTake = [&] {
        EventThread::post(env, runnable);
        const native::testsupport::JavaException raised = takeJavaException(env);
        return raised.className + ": " + raised.message;
    };
    const std::string error = "java.lang.Error: Could not post async message to event loop thread";
    EXPECT_EQ(postAndTake(), error);

    events.start(env);
    bool ran = false;
    EventThread::run(env, [&](JNIEnv*) { ran = true; });
    EXPECT_TRUE(ran);

    server.stop(); // the connection is lost: processEvents returns
    events.join(env);
    EXPECT_EQ(postAndTake(), error);
    env->DeleteLocalRef(runnable);
    env->DeleteLocalRef(type);
    EXPECT_EQ(native::testsupport::takeJvmOutput(), "");
}

} // namespace
} // namespace windowing::test
