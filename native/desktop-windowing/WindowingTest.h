#pragma once

// The ground of desktop-windowing's tests: the event thread under a virtual X server
// (EventThreadHarness.h) and a suite fixture with two monitors and openbox.
#include "native/desktop-windowing/EventThreadHarness.h"
#include "native/testsupport/JniTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <regex>
#include <sstream>
#include <type_traits>

namespace windowing::test {

inline void EventThread::run(JNIEnv* env, const std::function<void(JNIEnv*)>& call)
{
    ASSERT_TRUE(tryRun(env, call)) << "the event thread did not run the call";
}

// What the stubs' callbacks recorded since the last take.
inline std::string takeRecorded(JNIEnv* env)
{
    auto text = callStatic<jobject>(env, "com/tenvol/testsupport/Recorder", "take", "()Ljava/lang/String;");
    std::string lines = native::testsupport::utf8Of(env, static_cast<jstring>(text));
    env->DeleteLocalRef(text);
    return lines;
}

// The suite's ground: an X server of 1600 × 600 pixels as two monitors of 800 × 600 side by side
// (the left one primary, without a physical size; the right one 106 mm wide, 192 DPI), openbox,
// and a display whose event thread runs. screensAtCreate holds what create reported.
class WindowingSuite : public native::testsupport::JniTest
{
protected:
    static void SetUpTestSuite()
    {
        server = new VirtualServer;
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        VirtualServer::run("xrandr --setmonitor '*left' 800/0x600/0+0+0 screen");
        VirtualServer::run("xrandr --setmonitor right 800/106x600/80+800+0 none");
        server->startWindowManager();
        JNIEnv* env = native::testsupport::jvmEnvironment();
        events = new EventThread(env);
        screensAtCreate = takeRecorded(env);
        events->start(env);
    }

    static void TearDownTestSuite()
    {
        server->stop();
        events->join(native::testsupport::jvmEnvironment());
        delete events;
        delete server;
    }

    // A titled window at the rectangle, made on the event thread; its id, 0 when it could not be
    // made.
    static jlong titled(JNIEnv* env, std::array<int, 4> area, bool maximized = false, bool openGl = false,
                        jlong parent = 0)
    {
        jlong id = 0;
        EventThread::run(env, [&](JNIEnv* eventEnv) {
            jclass type = eventEnv->FindClass(titledWindow.c_str());
            jobject object = eventEnv->NewObject(type, eventEnv->GetMethodID(type, "<init>", "()V"));
            jobject parentObject = nullptr;
            if (parent) {
                parentObject = eventEnv->NewObject(type, eventEnv->GetMethodID(type, "<init>", "()V"));
                eventEnv->SetLongField(parentObject, eventEnv->GetFieldID(type, "mWindowId", "J"), parent);
            }
            id = eventEnv->CallLongMethod(
                object,
                eventEnv->GetMethodID(type, "createWindow",
                                      "(Lcom/tenvol/desktop_windowing/Win32WindowHandle;IIIIZZ)J"),
                parentObject, area[0], area[1], area[2], area[3], jboolean{maximized}, jboolean{openGl});
            eventEnv->ExceptionCheck();
            for (jobject local : {static_cast<jobject>(type), object, parentObject})
                eventEnv->DeleteLocalRef(local);
        });
        return id;
    }

    static jlong popup(JNIEnv* env, std::array<int, 4> area, bool openGl = false)
    {
        jlong id = 0;
        EventThread::run(env, [&](JNIEnv* eventEnv) {
            jclass type = eventEnv->FindClass(popupWindow.c_str());
            jobject object = eventEnv->NewObject(type, eventEnv->GetMethodID(type, "<init>", "()V"));
            id = eventEnv->CallLongMethod(object, eventEnv->GetMethodID(type, "createWindow", "(IIIIZ)J"),
                                          area[0], area[1], area[2], area[3], jboolean{openGl});
            eventEnv->ExceptionCheck();
            eventEnv->DeleteLocalRef(object);
            eventEnv->DeleteLocalRef(type);
        });
        return id;
    }

    // Calls a static native of the class on the event thread.
    template <typename R = void, typename... Arguments>
    static R call(JNIEnv* env, const std::string& className, const char* method, const char* signature,
                  Arguments... arguments)
    {
        if constexpr (std::is_void_v<R>) {
            EventThread::run(env, [&](JNIEnv* eventEnv) {
                callStatic<void>(eventEnv, className, method, signature, arguments...);
            });
        } else {
            R result{};
            EventThread::run(env, [&](JNIEnv* eventEnv) {
                result = callStatic<R>(eventEnv, className, method, signature, arguments...);
            });
            return result;
        }
    }

    static std::string windowInfo(jlong window)
    {
        return VirtualServer::run("xwininfo -id " + std::to_string(window));
    }

    // The window's outer rectangle on the screen, as xwininfo reads it: x, y, width, height.
    static std::array<int, 4> area(jlong window)
    {
        const std::string info = windowInfo(window);
        auto value = [&](const char* label) {
            std::smatch match;
            return std::regex_search(info, match, std::regex(std::string(label) + R"(:\s+(-?\d+))"))
                       ? std::stoi(match[1])
                       : -1;
        };
        return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                value("Height")};
    }

    // Waits until the event thread has handled what the server sent so far: a round trip on its
    // connection reads the events in, a second run comes after their dispatch.
    static void settle(JNIEnv* env, jlong window)
    {
        call<jboolean>(env, titledWindow, "IsZoomed", "(J)Z", window);
        EventThread::run(env, [](JNIEnv*) {});
    }

    // After settle: the callbacks recorded for the window since the last take whose names start
    // with one of the prefixes, each line without the window id at its end.
    static std::string recordedFor(JNIEnv* env, jlong window, std::initializer_list<const char*> prefixes)
    {
        settle(env, window);
        std::string kept;
        std::istringstream lines(takeRecorded(env));
        const std::string suffix = " " + std::to_string(window);
        for (std::string line; std::getline(lines, line);) {
            if (!line.ends_with(suffix))
                continue;
            line.resize(line.size() - suffix.size());
            if (std::any_of(prefixes.begin(), prefixes.end(),
                            [&](const char* prefix) { return line.starts_with(prefix); }))
                kept += line + "\n";
        }
        return kept;
    }

    static jlong shownWindow(JNIEnv* env, std::array<int, 4> area)
    {
        const jlong id = titled(env, area);
        call(env, windowHandle, "show", "(J)V", id);
        eventually([&] { return windowInfo(id).find("IsViewable") != std::string::npos; });
        return id;
    }

    static inline VirtualServer* server = nullptr;
    static inline EventThread* events = nullptr;
    static inline std::string screensAtCreate;
};

} // namespace windowing::test
