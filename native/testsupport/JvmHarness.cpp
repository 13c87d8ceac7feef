/*
 * Loads the JVM's shared library at run time, starts one machine in this process and gives tests
 * its environment, its printed output and its pending exceptions. The first call of jvmEnvironment
 * or javaVm goes through createJvm, which fills vm and mainEnvironment; later calls only hand
 * these back. Text the machine prints goes through collectOutput into one shared string, guarded
 * by outputMutex because any of the machine's threads may print, and takeJvmOutput empties it.
 * takeJavaException and utf8Of turn Java objects into C++ strings that stay valid after the local
 * references are gone.
 */
#include "native/testsupport/JvmHarness.h"

#include "base/core/DynamicLibrary.h"
#include "base/core/String.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>

// HotSpot handles SIGSEGV, SIGBUS and SIGFPE itself (null checks, safepoints, its crash report):
// AddressSanitizer leaves those signals to it, and its leak check would count the machine's
// never-freed memory.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:detect_leaks=0";
}

namespace native::testsupport {

namespace {

using CreateJavaVm = jint(JNICALL*)(JavaVM**, void**, void*);

class JvmLibrary final : public base::core::DynamicLibrary
{
public:
    CreateJavaVm create = nullptr;

private:
    void resolveSymbols() override { create = reinterpret_cast<CreateJavaVm>(getSymbol("JNI_CreateJavaVM")); }
};

std::mutex outputMutex;
std::string& output()
{
    // Built on first use, so it is ready whenever the hook first runs. Callers hold outputMutex
    // for as long as they use the reference.
    static std::string text;
    return text;
}

jint JNICALL collectOutput(FILE*, const char* format, va_list arguments)
{
    char buffer[2048];
    // vsnprintf returns the full length even when it cuts the text: for 3000 characters the buffer
    // holds 2047 and a terminator, so the min below appends 2047. A negative result, a formatting
    // error, appends nothing.
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    if (length > 0) {
        std::lock_guard lock(outputMutex);
        output().append(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
    }
    return length;
}

JavaVM* vm = nullptr;
JNIEnv* mainEnvironment = nullptr;
bool checkedJni = true;

void createJvm(const std::vector<std::string>& extraOptions)
{
    static JvmLibrary library;
    library.load(base::core::String(TENVOL_JAVA_HOME "/lib/server/libjvm.so"));
    std::vector<std::string> texts = {"-Djava.class.path=" TENVOL_NATIVE_STUB_CLASSES,
                                      "-Djava.library.path=" TENVOL_NATIVE_LIBRARY_DIR, "-Xmx256m"};
    if (checkedJni)
        texts.insert(texts.begin(), "-Xcheck:jni");
    texts.insert(texts.end(), extraOptions.begin(), extraOptions.end());
    // One more than texts, as slot 0 is the hook's: four texts give five options. The options
    // point into the strings of texts, which must therefore stay unchanged until create returns.
    std::vector<JavaVMOption> options(texts.size() + 1);
    options[0].optionString = const_cast<char*>("vfprintf");
    options[0].extraInfo = reinterpret_cast<void*>(&collectOutput);
    for (std::size_t i = 0; i < texts.size(); ++i)
        options[i + 1].optionString = texts[i].data();
    JavaVMInitArgs arguments{};
    arguments.version = JNI_VERSION_1_6;
    arguments.nOptions = static_cast<jint>(options.size());
    arguments.options = options.data();
    // A misspelt or unsupported option makes creation fail instead of being skipped unnoticed.
    arguments.ignoreUnrecognized = JNI_FALSE;
    if (library.create(&vm, reinterpret_cast<void**>(&mainEnvironment), &arguments) != JNI_OK)
        throw std::runtime_error("the Java virtual machine could not be created: " + takeJvmOutput());
}

} // namespace

JNIEnv* jvmEnvironment(const std::vector<std::string>& extraOptions)
{
    // Once the machine exists, extraOptions has no effect, so a test that needs options must make
    // the first call.
    if (!vm)
        createJvm(extraOptions);
    return mainEnvironment;
}

void withoutCheckedJni()
{
    if (vm)
        throw std::logic_error("checked JNI is chosen when the virtual machine is created");
    checkedJni = false;
}

JavaVM* javaVm()
{
    jvmEnvironment();
    return vm;
}

std::string takeJvmOutput()
{
    std::lock_guard lock(outputMutex);
    // Taken and emptied under one lock, so text printed meanwhile by another thread lands in this
    // result or the next and is not lost.
    return std::exchange(output(), std::string());
}

JavaException takeJavaException(JNIEnv* env)
{
    jthrowable exception = env->ExceptionOccurred();
    if (!exception)
        return {};
    // Cleared before the lookups below, since JNI permits hardly any calls while an exception is
    // pending. The local reference keeps the exception object alive.
    env->ExceptionClear();
    JavaException taken;
    jclass type = env->GetObjectClass(exception);
    jclass classClass = env->FindClass("java/lang/Class");
    jmethodID getName = env->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
    auto name = static_cast<jstring>(env->CallObjectMethod(type, getName));
    env->ExceptionCheck();
    taken.className = utf8Of(env, name);
    jclass throwable = env->FindClass("java/lang/Throwable");
    jmethodID getMessage = env->GetMethodID(throwable, "getMessage", "()Ljava/lang/String;");
    auto message = static_cast<jstring>(env->CallObjectMethod(exception, getMessage));
    env->ExceptionCheck();
    // An exception without a message gives "(null)" here, so className, not message, tells whether
    // one was pending.
    taken.message = utf8Of(env, message);
    for (jobject reference :
         {static_cast<jobject>(exception), static_cast<jobject>(type), static_cast<jobject>(classClass),
          static_cast<jobject>(name), static_cast<jobject>(throwable), static_cast<jobject>(message)})
        env->DeleteLocalRef(reference);
    return taken;
}

std::string utf8Of(JNIEnv* env, jstring string)
{
    if (!string)
        return "(null)";
    const jsize length = env->GetStringLength(string);
    const jchar* characters = env->GetStringChars(string, nullptr);
    // Copied by length, because JNI promises no terminator after these characters; the copy
    // supplies the one that c_str() relies on.
    std::u16string units(reinterpret_cast<const char16_t*>(characters), static_cast<std::size_t>(length));
    env->ReleaseStringChars(string, characters);
    return base::core::String::fromWide(units.c_str()).toUtf8();
}

jstring javaString(JNIEnv* env, const std::u16string& units)
{
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

} // namespace native::testsupport
