// Start-up of the launcher: the single-instance decision, the process group, the runtime, the
// Java virtual machine with its options, the splash image and the call of the main class.
#include "launcher/Launcher.h"

#include "base/core/CurrentProcess.h"
#include "base/core/Exception.h"
#include "base/core/FileSystem.h"
#include "base/core/GlobalMutex.h"
#include "base/core/LastError.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/MessageDialog.h"
#include "base/core/ProcessGroup.h"
#include "base/core/StringBuilder.h"
#include "base/core/SystemEncoding.h"
#include "base/core/UTF8OrAnsiEncoding.h"

#include <jni.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace launcher {

using base::core::String;
using base::core::StringBuilder;

namespace {

const char* const mutexName = "Global\\TenvolStudioSingleInstanceMutex";
const char* const mainClassName = "com/tenvol/kvl/app/KavelMainApplication";

// The virtual machine's output, collected for the message of a failed creation.
std::mutex jvmOutputLock;
std::string jvmOutput;

// A command-line argument as text: UTF-8, else each byte as its own code point (an argument from
// outside is never a reason to stop).
String argumentText(const char* argument)
{
    return String::fromBytes(argument, static_cast<std::int32_t>(std::strlen(argument)),
                             base::core::UTF8OrAnsiEncoding::instance());
}

// A decimal TCP port 1 to 65535.
bool isPort(const char* text)
{
    std::int32_t value = 0;
    if (*text == '\0')
        return false;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
        if (value > 65535)
            return false;
    }
    return value >= 1;
}

// The parts (Strings and UTF-8 texts) one after another.
template <typename... Parts> String join(const Parts&... parts)
{
    StringBuilder text;
    (text << ... << parts);
    return text.toString();
}

// A text in the system's encoding, as the virtual machine reads its options: a character that
// has no form there becomes "?" (the character check keeps the installation's paths whole; the
// data folder is the user's).
std::string systemText(const String& text)
{
    if (std::optional<std::string> converted = base::core::toSystemEncoding(text))
        return *converted;
    StringBuilder replaced;
    for (std::int64_t i = 0; i < text.length(); ++i) {
        StringBuilder one;
        one.appendChar(text[i]);
        replaced.appendChar(base::core::toSystemEncoding(one.toString()) ? text[i] : '?');
    }
    return base::core::toSystemEncoding(replaced.toString()).value_or(std::string());
}

} // namespace

namespace {

void showMessageBox(const String& text)
{
    base::core::MessageDialog dialog;
    dialog.title = String("Tenvol Studio");
    dialog.message = text;
    dialog.buttons = {String("OK")};
    dialog.buttonCodes = {0};
    try {
        base::core::showMessageDialog(dialog);
    } catch (const base::core::Exception&) {
        // No way left to tell the user; the caller goes on as after a closed box.
    }
}

} // namespace

void showFatalError(const String& message, const String& errorText)
{
    StringBuilder text;
    text << message << "\nERROR: " << errorText;
    showMessageBox(text.toString());
}

void showFatalError(const String& message, bool withSystemError)
{
    // No error code means the failing call set none: an older, unrelated text would mislead.
    if (withSystemError && errno != 0)
        showFatalError(message, base::core::lastErrorText()); // read before the box's own calls
    else
        showMessageBox(message);
}

int captureJvmOutput(FILE*, const char* format, va_list arguments)
{
    char buffer[1024];
    if (std::vsnprintf(buffer, sizeof buffer, format, arguments) < 0)
        buffer[0] = '\0';
    const std::lock_guard<std::mutex> guard(jvmOutputLock);
    jvmOutput.append(buffer);
    return 0;
}

std::string collectedJvmOutput()
{
    const std::lock_guard<std::mutex> guard(jvmOutputLock);
    return jvmOutput;
}

namespace {

jint JNICALL jvmOutputHook(FILE* stream, const char* format, va_list arguments)
{
    return captureJvmOutput(stream, format, arguments);
}

// Takes "--debug" and the port after it out of the arguments; the first "--debug" counts. False
// when start-up must end: "--debug" last (no message), or a port that is no TCP port.
bool takeDebugOption(std::vector<char*>& arguments, const char*& debugPort)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (std::strcmp(arguments[i], "--debug") != 0)
            continue;
        if (i + 1 == arguments.size())
            return false;
        debugPort = arguments[i + 1];
        if (!isPort(debugPort)) {
            StringBuilder message("The debug port must be a number from 1 to 65535: ");
            message << argumentText(debugPort);
            showFatalError(message.toString(), false);
            return false;
        }
        arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                        arguments.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        return true;
    }
    return true;
}

// The options of the virtual machine, in order; the "vfprintf" hook goes first, so that it
// already collects what the machine says about the options after it.
std::vector<std::string> jvmOptions(const char* debugPort, const String& binDirectory, const String& crashLog)
{
    std::vector<std::string> options;
    if (debugPort)
        options.push_back(std::string("-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=") +
                          debugPort);
    options.push_back(systemText(join("-Djava.library.path=", binDirectory)));
    options.push_back("-Djava.class.path=bin/tenvol.jar:bin/libs.jar:bin/lwjgl.jar");
    if (!crashLog.isEmpty())
        options.push_back(systemText(crashLog));
    options.push_back("-Xms128m");
    options.push_back("-Xmx1024m");
    return options;
}

} // namespace

int launcherMain(int argc, char** argv)
{
    // 1. The debug option.
    std::vector<char*> arguments(argv, argv + argc);
    const char* debugPort = nullptr;
    if (!takeDebugOption(arguments, debugPort))
        return -1;
    const int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);

    // 2. One instance per machine. The lock is held to the end of the process.
    auto* mutex = new base::core::GlobalMutex(String(mutexName));
    if (mutex->state() == base::core::GlobalMutex::State::HeldElsewhere) {
        errno = ENOENT;
        const String dataFolder = base::core::localApplicationDataFolder();
        if (dataFolder.isEmpty()) {
            showFatalError(String("Couldn't get known folder path.\n"), true);
            return -1;
        }
        forwardToRunningInstance(base::core::FileSystem::fromNativePath(join(dataFolder, "/Tenvol Studio")),
                                 count, arguments.data());
        return 0;
    }

    // 3. Everything the application starts ends with the launcher.
    static base::core::ProcessGroup group;
    if (group.create() && !group.killOnClose()) {
        showFatalError(String("Couldn't set JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE flag on Job Object.\n"), true);
        return -1;
    }

    // 4. to 6. The program and its installation directory.
    const String programPath = base::core::executablePath();
    if (programPath.isEmpty()) {
        showFatalError(String("Couldn't get module filename.\n"), true);
        return -1;
    }
    if (!base::core::toSystemEncoding(programPath)) {
        showFatalError(
            String("The installation directory contains illegal characters.\n\n\nPlease reinstall in a "
                   "directory containing only valid ANSI characters."),
            false);
        return -1;
    }
    std::int64_t lastSeparator = -1;
    for (std::int64_t i = 0; i < programPath.length(); ++i) {
        if (programPath[i] == '/')
            lastSeparator = i;
    }
    if (lastSeparator < 0) {
        showFatalError(String("Couldn't get module parent directory.\n"), false);
        return -1;
    }
    const String installationDirectory = programPath.substring(0, lastSeparator);

    // 7. to 9.
    const bool is64Bit = base::core::runsOn64BitSystem();
    String crashLog;
    const String dataFolder = base::core::localApplicationDataFolder();
    if (!dataFolder.isEmpty()) {
        const String settingsFolder = join(dataFolder, "/Tenvol Studio");
        try {
            base::core::LocalFileSystem::instance().createDirectories(
                base::core::FileSystem::fromNativePath(settingsFolder));
        } catch (const base::core::IOException&) {
            // The virtual machine writes no crash log there then; nothing else needs the folder.
        }
        crashLog = join("-XX:ErrorFile=", settingsFolder, "/tenvol-studio-jvm-crash.log");
    }
    const String binDirectory = join(installationDirectory, "/bin");
    const String binDirectory64 = join(installationDirectory, "/bin/x64");

    // 10. to 13. The runtime.
    String runtimeLibrary = findInstallationJvm(installationDirectory);
    if (!runtimeLibrary.isEmpty()) {
        if (!base::core::setLibraryDirectory(join(installationDirectory, "/jre/lib"))) {
            showFatalError(String("Couldn't set DLL dir.\n"), true);
            return -1;
        }
    } else {
        runtimeLibrary = findRegisteredJvm();
    }
    if (runtimeLibrary.isEmpty()) {
        showFatalError(String("Couldn't locate JRE.\n"), false);
        return -1;
    }
    const CreateJavaVm createJavaVm = loadJavaVm(runtimeLibrary);
    if (!createJavaVm)
        return -1;
    if (!base::core::setLibraryDirectory(binDirectory)) {
        showFatalError(String("Couldn't set DLL dir.\n"), true);
        return -1;
    }
    if (!base::core::setCurrentDirectory(installationDirectory)) {
        showFatalError(String("SetCurrentDirectory failed.\n"), true);
        return -1;
    }

    // 14. The arguments of the application's main method.
    std::vector<String> mainArguments;
    mainArguments.push_back(join("-DexecutableDir=", binDirectory));
    if (is64Bit)
        mainArguments.push_back(join("-DexecutableDir64=", binDirectory64));
    mainArguments.push_back(is64Bit ? join("-DengineExecutable=", binDirectory64, "/kavel-engine")
                                    : join("-DengineExecutable=", binDirectory, "/kavel-engine32"));
    mainArguments.push_back(String("-DfactoryLibrary=library"));
    mainArguments.push_back(String("-DresourceLocation=resources"));
    mainArguments.push_back(String("-DcontrolScripts=resources/controllers"));
    mainArguments.push_back(String("-DwindowingSystems=com.tenvol.desktop_windowing.DesktopWindowing"));
    for (int i = 1; i < count; ++i)
        mainArguments.push_back(argumentText(arguments[static_cast<std::size_t>(i)]));

    // 15. and 16. The virtual machine.
    const std::vector<std::string> options = jvmOptions(debugPort, binDirectory, crashLog);
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    try {
        std::vector<JavaVMOption> optionArray(options.size() + 1);
        optionArray[0].optionString = const_cast<char*>("vfprintf");
        optionArray[0].extraInfo = reinterpret_cast<void*>(&jvmOutputHook);
        for (std::size_t i = 0; i < options.size(); ++i) {
            optionArray[i + 1].optionString = const_cast<char*>(options[i].c_str());
            optionArray[i + 1].extraInfo = nullptr;
        }
        JavaVMInitArgs initArguments{};
        initArguments.version = JNI_VERSION_1_6;
        initArguments.nOptions = static_cast<jint>(optionArray.size());
        initArguments.options = optionArray.data();
        initArguments.ignoreUnrecognized = JNI_FALSE;
        const std::int32_t result =
            createJavaVm(reinterpret_cast<void**>(&vm), reinterpret_cast<void**>(&env), &initArguments);
        if (result < 0 || !vm || !env) {
            const std::string output = collectedJvmOutput();
            if (!output.empty()) {
                showFatalError(base::core::fromSystemEncoding(output.data(), output.size()), false);
            } else {
                StringBuilder message("The Java virtual machine could not be created (error ");
                message.appendInt(result);
                message << ").\n";
                showFatalError(message.toString(), false);
            }
            return -1;
        }
    } catch (...) {
        showFatalError(String("exception"), false);
        if (!vm || !env)
            return -1;
    }

    // 17. The splash image, by the display's DPI.
    {
        StringBuilder image;
        image << installationDirectory << "/resources/splash@";
        image.appendInt(primaryMonitorDpi());
        image << ".png";
        const std::string library = systemText(join(installationDirectory, "/jre/lib/libsplashscreen.so"));
        showSplashScreen(library.c_str(), systemText(image.toString()).c_str());
    }

    // 18. to 22. The main class and its call.
    jclass mainClass = env->FindClass(mainClassName);
    if (!mainClass) {
        env->ExceptionClear();
        showFatalError(String("Exception in thread \"main\" java.lang.NoClassDefFoundError: "
                              "com/tenvol/kvl/app/KavelMainApplication"),
                       false);
        return -1;
    }
    jmethodID mainMethod = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
    if (!mainMethod) {
        env->ExceptionClear();
        showFatalError(String("Exception in thread \"main\" java.lang.NoSuchMethodError: main"), false);
        return -1;
    }
    jclass stringClass = env->FindClass("java/lang/String");
    jobjectArray mainArray = stringClass ? env->NewObjectArray(static_cast<jsize>(mainArguments.size()),
                                                               stringClass, env->NewStringUTF(""))
                                         : nullptr;
    if (!mainArray) {
        env->ExceptionClear();
        showFatalError(String("Error finding class java/lang/String"), false);
        return -1;
    }
    for (std::size_t i = 0; i < mainArguments.size(); ++i) {
        const std::u16string text = mainArguments[i].toWide();
        env->SetObjectArrayElement(
            mainArray, static_cast<jsize>(i),
            env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size())));
    }
    env->CallStaticVoidMethod(mainClass, mainMethod, mainArray);

    // 23. and 24. The end.
    if (env->ExceptionCheck()) {
        // An exception is no system error, and errno holds whatever the application's or the
        // virtual machine's last call on this thread left there: no system text.
        showFatalError(String("Java Exception calling void"), false);
        env->ExceptionDescribe();
        group.close();
        return -1;
    }
    vm->DestroyJavaVM(); // returns once the application's non-daemon threads have ended
    group.close();
    delete mutex;
    return 0;
}

} // namespace launcher
