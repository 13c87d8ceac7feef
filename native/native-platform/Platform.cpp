// Platform: process memory use, background input and output for a thread, a native crash on
// request, and the computer name, which this platform does not serve. No Java exceptions.
#include "base/core/Assertion.h"
#include "base/core/CurrentProcess.h"
#include "base/core/Thread.h"
#include "native/common/JavaBoundary.h"

#include <jni.h>

#include <atomic>
#include <cstdint>

namespace {

// Set when the user answers the computer-name assertion with Skip Always.
std::atomic<bool> computerNameSkipAlways{false};

// The fault lies in this library's own code: a store to an address that is never mapped, past
// the sanitizers' checks, so that the virtual machine's own handler meets it.
__attribute__((noinline, no_sanitize("address", "undefined"))) void storeToUnmappedAddress()
{
    volatile std::uintptr_t address = 0x10;
    *reinterpret_cast<volatile char*>(address) = 1;
}

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_Platform_getProcessMemoryUsage(JNIEnv*, jclass)
{
    return native::quietly(jlong{0},
                           [] { return static_cast<jlong>(base::core::privateMemoryBytes().value_or(0)); });
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_native_1platform_Platform_initThreadForBackgroundIONative(JNIEnv*,
                                                                                                     jclass)
{
    return base::core::enterBackgroundIoMode() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_Platform_simulateCrashInNativeCode(JNIEnv*, jclass)
{
    storeToUnmappedAddress();
}

// Reports the failed assertion; whatever the assertion service does short of ending the process,
// the result is null.
JNIEXPORT jstring JNICALL Java_com_tenvol_native_1platform_Platform_getNativeComputerName(JNIEnv*, jclass)
{
    return native::quietly(jstring{nullptr}, [] {
        const base::core::String condition("false");
        const base::core::String message("Illegal state: Should not be called");
        const char* const file = "src\\main\\cpp\\Platform";
        constexpr std::int32_t line = 125;
        if (computerNameSkipAlways.load(std::memory_order_relaxed))
            base::core::assertionIgnored(condition, message, file, line);
        else
            base::core::assertionFailed(condition, message, file, line, &computerNameSkipAlways);
        return jstring{nullptr};
    });
}

} // extern "C"
