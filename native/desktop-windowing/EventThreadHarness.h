#pragma once

// The event thread of desktop-windowing under a virtual X server of its own, for the tests and the
// benchmark: Xvfb on a display number it picks itself (openbox where a window manager must act),
// the library initialised in the process's virtual machine, a display whose event thread runs
// processEvents on a Java thread of its own, and calls run on that thread through posted
// runnables. The event thread's loop ends when the X server goes away.
#include "native/testsupport/JvmHarness.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace windowing::test {

using native::testsupport::callStatic;

inline constexpr const char* packagePath = "com/tenvol/desktop_windowing/";
inline const std::string win32Display = std::string(packagePath) + "Win32Display";
inline const std::string windowHandle = std::string(packagePath) + "Win32WindowHandle";
inline const std::string titledWindow = std::string(packagePath) + "Win32TitledWindowHandle";
inline const std::string popupWindow = std::string(packagePath) + "Win32PopupWindowHandle";

// A child process, ended (SIGTERM) and reaped with the object.
class ChildProcess
{
public:
    ChildProcess() = default;
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          posix_spawn_file_actions_t* actions = nullptr)
    {
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, argv[0], actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
    }
    ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept
    {
        stop();
        pid_ = std::exchange(other.pid_, 0);
        return *this;
    }
    ~ChildProcess() { stop(); }

    bool running() const { return pid_ > 0; }
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

private:
    pid_t pid_ = 0;
};

// Polls the condition every 20 ms for up to five seconds (or the given time).
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Xvfb of one 1600 × 600 screen (other options may be added), and DISPLAY naming it for this
// process and the tools it runs.
class VirtualServer
{
public:
    explicit VirtualServer(const std::vector<std::string>& options = {})
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        std::vector<std::string> arguments = {"Xvfb",      "-displayfd", std::to_string(ends[1]),
                                              "-screen",   "0",          "1600x600x24",
                                              "-nolisten", "tcp",        "-noreset"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        server_ = ChildProcess(arguments);
        close(ends[1]);
        char text[16] = {};
        const ssize_t count = server_.running() ? read(ends[0], text, sizeof text - 1) : 0;
        close(ends[0]);
        if (count > 0) {
            name_ = ":" + std::to_string(std::atoi(text));
            setenv("DISPLAY", name_.c_str(), 1);
            // The X tools and the Java peer the tests start print and send UTF-8 text (titles,
            // dragged text) only under a UTF-8 locale, whatever the caller's environment has.
            setenv("LC_ALL", "C.UTF-8", 1);
        }
    }

    const std::string& name() const { return name_; }
    void stop() { server_.stop(); }

    // Starts openbox and waits until it manages the screen.
    void startWindowManager()
    {
        windowManager_ = ChildProcess({"openbox", "--sm-disable"});
        eventually([this] {
            return run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
        });
    }

    // The output (with errors) of a command run against this server.
    static std::string run(const std::string& command)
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

private:
    ChildProcess server_;
    ChildProcess windowManager_;
    std::string name_;
};

// The display object, its handle and its event thread, for one suite.
class EventThread
{
public:
    EventThread(JNIEnv* env)
    {
        registerNativeRunnable(env);
        callStatic<void>(env, std::string(packagePath) + "DesktopWindowing", "init", "()V");
        jclass type = env->FindClass(win32Display.c_str());
        jobject object = env->NewObject(type, env->GetMethodID(type, "<init>", "()V"));
        display_ = env->NewGlobalRef(object);
        handle_ = env->CallLongMethod(display_, env->GetMethodID(type, "create", "()J"));
        env->ExceptionCheck();
        env->DeleteLocalRef(object);
        env->DeleteLocalRef(type);
    }

    jlong handle() const { return handle_; }

    void start(JNIEnv* env)
    {
        thread_ = std::thread([this] {
            JNIEnv* threadEnv = nullptr;
            JavaVM* vm = native::testsupport::javaVm();
            JavaVMAttachArgs arguments{JNI_VERSION_1_6, const_cast<char*>("event thread"), nullptr};
            vm->AttachCurrentThread(reinterpret_cast<void**>(&threadEnv), &arguments);
            jclass type = threadEnv->FindClass(win32Display.c_str());
            threadEnv->CallVoidMethod(display_, threadEnv->GetMethodID(type, "processEvents", "(J)V"),
                                      handle_);
            if (threadEnv->ExceptionCheck())
                threadEnv->ExceptionClear();
            threadEnv->DeleteLocalRef(type);
            vm->DetachCurrentThread();
        });
        callStatic<void>(env, win32Display, "waitForNativeThreadToBeInitialized", "(J)V", handle_);
    }

    // After the suite's X server has gone: the loop ends.
    void join(JNIEnv* env)
    {
        if (thread_.joinable())
            thread_.join();
        env->DeleteGlobalRef(display_);
    }

    // Runs the call on the event thread through a posted runnable and waits for it; false when it
    // did not run within ten seconds.
    static bool tryRun(JNIEnv* env, const std::function<void(JNIEnv*)>& call)
    {
        std::promise<void> done;
        std::function<void(JNIEnv*)> body = [&](JNIEnv* eventEnv) {
            call(eventEnv);
            done.set_value();
        };
        jobject posted = runnable(env, &body);
        post(env, posted);
        env->DeleteLocalRef(posted);
        return done.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

    static void run(JNIEnv* env, const std::function<void(JNIEnv*)>& call);

    // A runnable whose run calls body on the event thread.
    static jobject runnable(JNIEnv* env, std::function<void(JNIEnv*)>* body)
    {
        jclass type = env->FindClass("com/tenvol/testsupport/NativeRunnable");
        jobject object = env->NewObject(type, env->GetMethodID(type, "<init>", "(J)V"),
                                        static_cast<jlong>(reinterpret_cast<std::intptr_t>(body)));
        env->ExceptionCheck();
        env->DeleteLocalRef(type);
        return object;
    }

    static void post(JNIEnv* env, jobject runnable)
    {
        callStatic<void>(env, win32Display, "asyncExecOnNativeEventThreadImpl", "(Ljava/lang/Runnable;)V",
                         runnable);
    }

    // Binds the runnables' native to the calls they carry (once per process is enough).
    static void registerNativeRunnable(JNIEnv* env)
    {
        jclass type = env->FindClass("com/tenvol/testsupport/NativeRunnable");
        const JNINativeMethod method{const_cast<char*>("invoke"), const_cast<char*>("(J)V"),
                                     reinterpret_cast<void*>(&EventThread::invoke)};
        env->RegisterNatives(type, &method, 1);
        env->DeleteLocalRef(type);
    }

private:
    static void JNICALL invoke(JNIEnv* env, jclass, jlong token)
    {
        (*reinterpret_cast<std::function<void(JNIEnv*)>*>(static_cast<std::intptr_t>(token)))(env);
    }

    jobject display_ = nullptr;
    jlong handle_ = 0;
    std::thread thread_;
};

} // namespace windowing::test
