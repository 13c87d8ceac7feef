#pragma once

// The real Java virtual machine in which the native libraries' tests call the natives: one per
// process, created on first use with checked JNI (-Xcheck:jni) and the "vfprintf" hook first, the
// Java stubs of the native classes on its class path and the built libraries on its library path.
// The stubs load their library themselves, and the virtual machine binds each native by its name
// the first time it is called, as the application's classes do. Everything the machine prints,
// checked JNI's warnings among them, is collected for the tests to see.
#include <jni.h>

#include <string>
#include <type_traits>
#include <vector>

namespace native::testsupport {

// The environment of the calling thread, which must be the one that first called it; the machine
// is created then, with extraOptions after the harness's own.
JNIEnv* jvmEnvironment(const std::vector<std::string>& extraOptions = {});
// Benchmarks time the natives as the application's machine runs them, without checked JNI: called
// before the machine is created, it leaves -Xcheck:jni out.
void withoutCheckedJni();
JavaVM* javaVm();
// What the machine printed since the last call.
std::string takeJvmOutput();

// The package of native-platform's stubs, as JNI writes class names.
inline constexpr const char* nativePlatform = "com/tenvol/native_platform/";

// Calls a static method of a stub (or any class) by name: R is jlong, jint, jboolean, jobject or
// void. The pending exception, if any, is left for the caller to take; the exception state is
// checked here, as checked JNI demands before the next call.
template <typename R, typename... Arguments>
R callStatic(JNIEnv* env, const std::string& className, const char* method, const char* signature,
             Arguments... arguments)
{
    jclass type = env->FindClass(className.c_str());
    if (!type) {
        if constexpr (!std::is_void_v<R>)
            return R{};
        else
            return;
    }
    jmethodID id = env->GetStaticMethodID(type, method, signature);
    if (!id) {
        env->DeleteLocalRef(type);
        if constexpr (!std::is_void_v<R>)
            return R{};
        else
            return;
    }
    auto finish = [&] {
        env->ExceptionCheck();
        env->DeleteLocalRef(type);
    };
    if constexpr (std::is_same_v<R, void>) {
        env->CallStaticVoidMethod(type, id, arguments...);
        finish();
    } else {
        R result{};
        if constexpr (std::is_same_v<R, jlong>)
            result = env->CallStaticLongMethod(type, id, arguments...);
        else if constexpr (std::is_same_v<R, jint>)
            result = env->CallStaticIntMethod(type, id, arguments...);
        else if constexpr (std::is_same_v<R, jboolean>)
            result = env->CallStaticBooleanMethod(type, id, arguments...);
        else
            result = static_cast<R>(env->CallStaticObjectMethod(type, id, arguments...));
        finish();
        return result;
    }
}

// The pending Java exception, taken and cleared: its class name ("java.io.IOException") and its
// message; both empty when none is pending.
struct JavaException
{
    std::string className;
    std::string message;
};
JavaException takeJavaException(JNIEnv* env);

// A Java string's characters as UTF-8, up to its first U+0000; "(null)" for null.
std::string utf8Of(JNIEnv* env, jstring string);
// A Java string of UTF-16 units, which may hold U+0000.
jstring javaString(JNIEnv* env, const std::u16string& units);

} // namespace native::testsupport
