// Touch and pen contacts through the display's handler: fabricated contact records, delivered on
// the event thread of a display made in this process (no display server here has touch or pen
// devices), reach the windows' Java stubs, whose recorder shows every argument in order; a drag
// that a touch started follows the finger under a virtual X server, through XTest's pointer, into
// a window that takes the drop.
#include "native/desktop-windowing/CallbackTable.h"
#include "native/desktop-windowing/NativeDisplay.h"
#include "native/desktop-windowing/WindowingTest.h"

#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <future>
#include <sstream>

namespace windowing::test {
namespace {

const std::string topLevel = std::string(packagePath) + "Win32TopLevelWindowHandle";

// A touch or pen record with a distinct value in every field that a callback carries.
PointerRecord contact(PointerType type, int screenX, int screenY)
{
    PointerRecord record;
    record.type = type;
    record.id = 7;
    record.screenX = screenX;
    record.screenY = screenY;
    record.clientX = screenX - 100;
    record.clientY = screenY - 90;
    record.pressureValid = true;
    record.pressure = 77;
    record.modifiers = modifierShift | modifierLeftButton;
    record.capsLock = true;
    return record;
}

class TouchAndPen : public native::testsupport::JniTest
{
protected:
    static void SetUpTestSuite()
    {
        server = new VirtualServer;
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        JNIEnv* env = native::testsupport::jvmEnvironment();
        // The library's code linked into this program keeps a callback table of its own.
        initCallbackTable(env);
        EventThread::registerNativeRunnable(env);
        display = new NativeDisplay(DisplayConnection::open());
        jclass type = env->FindClass(win32Display.c_str());
        jobject object = env->NewObject(type, env->GetMethodID(type, "<init>", "()V"));
        displayObject = env->NewGlobalRef(object);
        env->DeleteLocalRef(object);
        env->DeleteLocalRef(type);
        eventThread = std::thread([] {
            JavaVM* vm = native::testsupport::javaVm();
            JNIEnv* threadEnv = nullptr;
            JavaVMAttachArgs arguments{JNI_VERSION_1_6, const_cast<char*>("event thread"), nullptr};
            vm->AttachCurrentThread(reinterpret_cast<void**>(&threadEnv), &arguments);
            display->processEvents(threadEnv, displayObject);
            vm->DetachCurrentThread();
        });
        display->waitUntilInitialized();
    }

    static void TearDownTestSuite()
    {
        // The loop ends with the connection to the server.
        server->stop();
        eventThread.join();
        native::testsupport::jvmEnvironment()->DeleteGlobalRef(displayObject);
        delete display;
        delete server;
    }

    // Runs the call on the event thread and waits for it.
    void onEventThread(const std::function<void(JNIEnv*)>& call)
    {
        std::promise<void> done;
        std::function<void(JNIEnv*)> body = [&](JNIEnv* eventEnv) {
            call(eventEnv);
            eventEnv->ExceptionCheck();
            done.set_value();
        };
        post(&body);
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }

    // Posts the call without waiting for it (it may run in a nested loop, or hold one).
    void post(std::function<void(JNIEnv*)>* body)
    {
        jobject posted = EventThread::runnable(env, body);
        ASSERT_TRUE(display->post(env, posted));
        env->DeleteLocalRef(posted);
    }

    // A shown titled window of a Java stub at the rectangle.
    WindowId window(Rectangle area)
    {
        WindowId id = 0;
        onEventThread([&](JNIEnv* eventEnv) {
            jclass type = eventEnv->FindClass(titledWindow.c_str());
            jobject object = eventEnv->NewObject(type, eventEnv->GetMethodID(type, "<init>", "()V"));
            WindowSpec spec;
            spec.area = area;
            id = display->createWindow(eventEnv, object, spec);
            eventEnv->ExceptionCheck();
            eventEnv->SetLongField(object, eventEnv->GetFieldID(type, "mWindowId", "J"),
                                   static_cast<jlong>(id));
            display->connection().show(id);
            eventEnv->DeleteLocalRef(object);
            eventEnv->DeleteLocalRef(type);
        });
        EXPECT_TRUE(eventually([&] {
            return VirtualServer::run("xwininfo -id " + std::to_string(id)).find("IsViewable") !=
                   std::string::npos;
        }));
        takeRecorded(env);
        return id;
    }

    void dispose(WindowId id)
    {
        onEventThread([&](JNIEnv* eventEnv) { display->disposeWindow(eventEnv, id); });
    }

    bool deliver(WindowId id, PointerPhase phase, const PointerRecord& record)
    {
        bool consumed = false;
        onEventThread([&](JNIEnv*) { consumed = display->pointerEvent(id, phase, record); });
        return consumed;
    }

    // The recorder's lines since the last take whose names start with one of the prefixes.
    std::string recorded(std::initializer_list<const char*> prefixes)
    {
        std::istringstream lines(takeRecorded(env));
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            if (std::any_of(prefixes.begin(), prefixes.end(),
                            [&](const char* prefix) { return line.starts_with(prefix); }))
                kept += line + "\n";
        }
        return kept;
    }

    // Where the server's pointer is, and whether its left button is down.
    static std::tuple<int, int, bool> serverPointer()
    {
        Display* connection = XOpenDisplay(nullptr);
        Window root = 0;
        Window child = 0;
        int x = -1;
        int y = -1;
        int windowX = 0;
        int windowY = 0;
        unsigned mask = 0;
        XQueryPointer(connection, DefaultRootWindow(connection), &root, &child, &x, &y, &windowX, &windowY,
                      &mask);
        XCloseDisplay(connection);
        return {x, y, (mask & Button1Mask) != 0};
    }

    static void answerDrops(JNIEnv* env, int code)
    {
        jclass type = env->FindClass(topLevel.c_str());
        env->SetStaticIntField(type, env->GetStaticFieldID(type, "dragAnswer", "I"), code);
        env->DeleteLocalRef(type);
    }

    static inline VirtualServer* server = nullptr;
    static inline NativeDisplay* display = nullptr;
    static inline jobject displayObject = nullptr;
    static inline std::thread eventThread;
};

TEST_F(TouchAndPen, CallbacksCarryEveryArgumentInTheirOrder)
{
    const WindowId id = window({100, 90, 300, 200});
    ASSERT_NE(id, 0u);
    const std::string w = " " + std::to_string(id) + "\n";

    PointerRecord touch = contact(PointerType::touch, 411, 322);
    touch.hasContactArea = true;
    touch.left = 401;
    touch.right = 421;
    touch.top = 310;
    touch.bottom = 333;
    PointerRecord pen = contact(PointerType::pen, 112, 134);
    pen.id = 19;
    pen.penFlags = 5;
    pen.pressure = 900;
    pen.capsLock = false;
    pen.modifiers = modifierControl;
    for (const PointerPhase phase : {PointerPhase::pressed, PointerPhase::update, PointerPhase::released}) {
        EXPECT_TRUE(deliver(id, phase, touch));
        EXPECT_TRUE(deliver(id, phase, pen));
    }
    // A touch without a contact area (nor pressure) gets the 40-pixel square around it.
    PointerRecord bare = contact(PointerType::touch, 411, 322);
    bare.pressureValid = false;
    bare.pressure = 12;
    EXPECT_TRUE(deliver(id, PointerPhase::update, bare));
    EXPECT_EQ(recorded({"handleTouch", "handlePen"}),
              "handleTouchPressedEvent 1025 true 7 311 232 411 322 401 421 310 333 true 77" + w +
                  "handlePenPressedEvent 2 false 5 19 12 44 112 134 true 900" + w +
                  "handleTouchUpdateEvent 1025 true 7 311 232 411 322 401 421 310 333 true 77" + w +
                  "handlePenUpdateEvent 2 false 5 19 12 44 112 134 true 900" + w +
                  "handleTouchReleasedEvent 1025 true 7 311 232 411 322 401 421 310 333 true 77" + w +
                  "handlePenReleasedEvent 2 false 5 19 12 44 112 134 true 900" + w +
                  "handleTouchUpdateEvent 1025 true 7 311 232 411 322 391 431 302 342 false 12" + w);

    // Contacts that are not taken: another kind of pointer, a window the display does not know.
    EXPECT_FALSE(deliver(id, PointerPhase::pressed, contact(PointerType::other, 411, 322)));
    EXPECT_FALSE(deliver(id + 1000, PointerPhase::pressed, touch));
    EXPECT_EQ(recorded({"handle"}), "");
    dispose(id);
}

TEST_F(TouchAndPen, ADragStartedByTouchFollowsTheFingerAndDropsWhereItIsLifted)
{
    const WindowId source = window({50, 50, 300, 200});
    const WindowId target = window({600, 50, 400, 300});
    ASSERT_NE(target, 0u);
    answerDrops(env, 2);

    // The finger goes down on the source window: reported, and where the drag will start. The
    // server's pointer follows a touch screen's first finger by itself.
    VirtualServer::run("xdotool mousemove 150 160");
    takeRecorded(env);
    ASSERT_TRUE(deliver(source, PointerPhase::pressed, contact(PointerType::touch, 150, 160)));
    EXPECT_EQ(recorded({"handleTouch"}),
              "handleTouchPressedEvent 1025 true 7 50 70 150 160 130 170 140 180 true 77 " +
                  std::to_string(source) + "\n");

    // The application starts a drag from touch; it holds the event thread until it ends, while the
    // contacts delivered meanwhile run inside it.
    std::function<void(JNIEnv*)> drag = [](JNIEnv*) {
        ClipboardOffer offer;
        offer.internal = true;
        offer.utf8Text = "dragged by touch";
        display->runOutgoingDrag(offer, true);
    };
    post(&drag);
    EXPECT_TRUE(eventually([] {
        return serverPointer() == std::tuple{150, 160, true};
    })) << "the drag starts with the left button pressed at the finger";

    // The finger moves into the target window, then rests: the pointer follows, the button held.
    for (const int x : {250, 450, 650, 700, 705})
        EXPECT_TRUE(deliver(target, PointerPhase::update, contact(PointerType::touch, x, 150)));
    EXPECT_TRUE(deliver(target, PointerPhase::update, contact(PointerType::touch, 705, 150)));
    EXPECT_TRUE(eventually([] { return serverPointer() == std::tuple{705, 150, true}; }));
    // Another finger going down meanwhile is left to the server.
    EXPECT_FALSE(deliver(source, PointerPhase::pressed, contact(PointerType::touch, 100, 100)));

    // Lifting the finger releases the button there: the target takes the drop.
    EXPECT_TRUE(deliver(target, PointerPhase::released, contact(PointerType::touch, 710, 155)));
    std::string lines;
    EXPECT_TRUE(eventually([&] {
        lines += recorded({"handle", "finishedDrop"});
        return lines.find("finishedDrop") != std::string::npos;
    }));
    EXPECT_EQ(std::get<2>(serverPointer()), false);
    const std::string t = " " + std::to_string(target) + "\n";
    EXPECT_EQ(lines.find("handleTouch"), std::string::npos) << "no contact is reported during the drag\n"
                                                            << lines;
    EXPECT_EQ(lines.find("handleMouseButton"), std::string::npos) << lines;
    EXPECT_NE(lines.find("handleDragEnterEvent" + t), std::string::npos) << lines;
    EXPECT_NE(lines.find("handleDropEvent"), std::string::npos) << lines;
    EXPECT_NE(lines.find("finishedDrop 2\n"), std::string::npos) << lines;

    // With the drag over, contacts are reported again.
    EXPECT_TRUE(deliver(target, PointerPhase::update, contact(PointerType::touch, 720, 160)));
    EXPECT_NE(recorded({"handleTouch"}).find("handleTouchUpdateEvent"), std::string::npos);
    answerDrops(env, 0);
    dispose(source);
    dispose(target);
}

} // namespace
} // namespace windowing::test
