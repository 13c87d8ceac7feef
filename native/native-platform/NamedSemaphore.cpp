// NamedSemaphore: a counting semaphore that other processes reach by its name.
#include "base/core/Semaphore.h"
#include "native/common/Handle.h"
#include "native/common/JavaBoundary.h"
#include "native/common/JniString.h"
#include "native/native-platform/Conversions.h"

#include <jni.h>

using base::core::Semaphore;

namespace {

// Handles are not checked: 0 would dereference null, so every native that goes through here needs
// a live handle. Only dispose accepts 0.
Semaphore& semaphoreOf(jlong handle) noexcept
{
    return *native::fromHandle<Semaphore>(handle);
}

} // namespace

extern "C" {

// A semaphore of that name that this user's process made already is taken over, count and all.
JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_NamedSemaphore_createServerNative(JNIEnv* env,
                                                                                           jclass,
                                                                                           jstring name,
                                                                                           jint initialCount)
{
    // A failure becomes a pending IOException and the result 0. When the name is taken over,
    // initialCount has no effect: a semaphore at 1 opened again with 5 stays at 1.
    return native::raisingIOException(env, jlong{0}, [&] {
        const native::JniString text(env, name);
        // The caller owns the semaphore from here on and must give the handle to dispose.
        return native::toHandle(Semaphore::createOrTakeOverNamedServer(text.text(), initialCount).release());
    });
}

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_NamedSemaphore_createClientNative(JNIEnv* env,
                                                                                           jclass,
                                                                                           jstring name)
{
    // A client never makes the semaphore: a name that does not exist raises an IOException.
    return native::raisingIOException(env, jlong{0}, [&] {
        const native::JniString text(env, name);
        return native::toHandle(Semaphore::openNamedClient(text.text()).release());
    });
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NamedSemaphore_dispose(JNIEnv*, jclass, jlong handle)
{
    // Deleting null is harmless, so the handle 0 is allowed. No other thread may still be waiting
    // on the handle, as the object is gone afterwards.
    delete native::fromHandle<Semaphore>(handle);
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NamedSemaphore_aquire(JNIEnv*, jclass, jlong handle)
{
    // Waits without a limit, blocking the calling Java thread inside native code until a count is
    // free.
    semaphoreOf(handle).acquire();
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_native_1platform_NamedSemaphore_tryAquire(JNIEnv*, jclass,
                                                                                     jlong handle)
{
    // A wait of 0 ms takes a free count or returns false at once.
    return semaphoreOf(handle).tryAcquire(0) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_native_1platform_NamedSemaphore_timedAquire(JNIEnv*, jclass,
                                                                                       jlong handle,
                                                                                       jdouble seconds)
{
    // Fractions of a millisecond are dropped: 0.0015 s waits 1 ms, and 0.0009 s only tries.
    // Negative and NaN times also only try, and very long ones are cut to 2147483647 ms, about
    // 24.8 days.
    return semaphoreOf(handle).tryAcquire(native::platform::waitMillis(seconds)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_native_1platform_NamedSemaphore_release(JNIEnv*, jclass,
                                                                                   jlong handle, jint count)
{
    // False means the release was refused and the count is unchanged, as for a count of 0 or less,
    // or one that would pass the maximum.
    return semaphoreOf(handle).tryRelease(count) ? JNI_TRUE : JNI_FALSE;
}

} // extern "C"
