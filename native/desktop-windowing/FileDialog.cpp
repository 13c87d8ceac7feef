// Win32FileDialog's showNative: the open, save and folder dialogs, shown by an external program
// (FileDialogCommand.h) while the event thread keeps dispatching events and runnables; the answer
// goes back through "handleFileSelection" or "handleCancel" on the dialog object. Event thread only.
#include "native/common/JniString.h"
#include "native/desktop-windowing/ClipboardData.h"
#include "native/desktop-windowing/FileDialogCommand.h"
#include "native/desktop-windowing/NativeDisplay.h"

#include <jni.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs the program with its standard output into a pipe, dispatching the event loop until the
// pipe ends; the output, and whether the program ended with 0.
std::pair<std::string, bool> runDialogProgram(windowing::NativeDisplay* display,
                                              const std::vector<std::string>& arguments)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return {{}, false};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const bool started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string output;
    if (started) {
        bool dispatching = display != nullptr;
        while (true) {
            if (dispatching && !display->dispatchUntilReadable(ends[0]))
                dispatching = false; // the display is gone: wait for the program alone
            char buffer[4096];
            const ssize_t count = read(ends[0], buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            output.append(buffer, static_cast<std::size_t>(count));
        }
    }
    close(ends[0]);
    int status = 0;
    if (!started)
        return {{}, false};
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return {output, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

// Prints and clears a pending Java exception; the native goes on.
void describe(JNIEnv* env)
{
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
    }
}

std::optional<std::string> utf8OrNothing(JNIEnv* env, jstring text)
{
    std::optional<base::core::String> value = native::optionalText(env, text);
    describe(env);
    return value ? std::optional<std::string>(value->toUtf8()) : std::nullopt;
}

// The filter's units whole: its texts are separated by U+0000.
std::u16string units(JNIEnv* env, jstring text)
{
    if (!text)
        return {};
    std::u16string value(static_cast<std::size_t>(env->GetStringLength(text)), u'\0');
    env->GetStringRegion(text, 0, static_cast<jsize>(value.size()), reinterpret_cast<jchar*>(value.data()));
    describe(env);
    return value;
}

void reportSelection(JNIEnv* env, jobject dialog, const std::vector<std::string>& paths)
{
    jclass type = env->GetObjectClass(dialog);
    jmethodID handle = env->GetMethodID(type, "handleFileSelection", "([Ljava/lang/String;)V");
    describe(env);
    jclass stringClass = env->FindClass("java/lang/String");
    describe(env);
    jobjectArray array =
        stringClass ? env->NewObjectArray(static_cast<jsize>(paths.size()), stringClass, nullptr) : nullptr;
    describe(env);
    for (std::size_t i = 0; array && i < paths.size(); ++i) {
        // The program's bytes as text: what is no UTF-8 arrives replaced.
        const std::u16string wide = windowing::clipboardText(paths[i]);
        jstring element =
            env->NewString(reinterpret_cast<const jchar*>(wide.data()), static_cast<jsize>(wide.size()));
        describe(env);
        env->SetObjectArrayElement(array, static_cast<jsize>(i), element);
        describe(env);
        env->DeleteLocalRef(element);
    }
    if (handle && array) {
        env->CallVoidMethod(dialog, handle, array);
        describe(env);
    }
    for (jobject local :
         {static_cast<jobject>(array), static_cast<jobject>(stringClass), static_cast<jobject>(type)})
        if (local)
            env->DeleteLocalRef(local);
}

void reportCancel(JNIEnv* env, jobject dialog)
{
    jclass type = env->GetObjectClass(dialog);
    jmethodID handle = env->GetMethodID(type, "handleCancel", "()V");
    describe(env);
    if (handle) {
        env->CallVoidMethod(dialog, handle);
        describe(env);
    }
    env->DeleteLocalRef(type);
}

} // namespace

extern "C" {

// The last value is a field that the system's dialogs only write: it selects nothing here.
JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32FileDialog_showNative(
    JNIEnv* callerEnv, jobject self, jlong, jlong, jstring title, jboolean save, jboolean multiple,
    jboolean folder, jstring initialDirectory, jstring initialFile, jstring defaultExtension, jstring filter,
    jint)
{
    windowing::NativeDisplay* display = windowing::currentDisplay();
    JNIEnv* env = display && display->eventEnvironment() ? display->eventEnvironment() : callerEnv;
    jobject dialog = env->NewGlobalRef(self);
    windowing::FileDialogOptions options;
    options.title = utf8OrNothing(env, title);
    options.save = save;
    options.multiple = multiple;
    options.folder = folder;
    options.initialDirectory = utf8OrNothing(env, initialDirectory);
    options.initialFile = utf8OrNothing(env, initialFile);
    options.defaultExtension = utf8OrNothing(env, defaultExtension);
    options.filters = windowing::filterPairs(units(env, filter));

    const auto [output, confirmed] = runDialogProgram(
        display, windowing::fileDialogArguments(std::getenv("FILE_DIALOG_COMMAND"), options));
    const std::vector<std::string> paths =
        confirmed ? windowing::chosenPaths(output, options) : std::vector<std::string>{};
    if (paths.empty())
        reportCancel(env, dialog);
    else
        reportSelection(env, dialog, paths);
    describe(env);
    env->DeleteGlobalRef(dialog);
}

} // extern "C"
