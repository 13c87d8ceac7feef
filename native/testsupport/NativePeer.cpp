// The second process of native-platform's tests: a virtual machine of its own that calls the
// natives through the stubs, as another application process would. Its exit code tells what it
// saw.
//   native_jvm_peer semaphore NAME-A NAME-B   releases A, waits for B, releases A again
//   native_jvm_peer shared-memory NAME SIZE   checks the creator's pattern, then writes its own
//   native_jvm_peer crash ERROR-FILE          crashes in native code; the machine reports to the file
//   native_jvm_peer windowing-init VARIANT    runs desktop-windowing's init with the stub variant
//                                             VARIANT hiding its class (init ends the process)
#include "native/testsupport/JvmHarness.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace native::testsupport;

namespace {

enum ExitCode {
    ok = 0,
    usage = 1,
    timedOut = 2,
    wrongContent = 3,
    failed = 4,
    jvmComplained = 5,
};

const std::string semaphore = std::string(nativePlatform) + "NamedSemaphore";
const std::string sharedMemory = std::string(nativePlatform) + "SharedMemory";

int semaphorePeer(JNIEnv* env, const char* nameA, const char* nameB)
{
    const jlong a = callStatic<jlong>(env, semaphore, "createClientNative", "(Ljava/lang/String;)J",
                                      env->NewStringUTF(nameA));
    const jlong b = callStatic<jlong>(env, semaphore, "createClientNative", "(Ljava/lang/String;)J",
                                      env->NewStringUTF(nameB));
    if (!a || !b)
        return failed;
    callStatic<jboolean>(env, semaphore, "release", "(JI)Z", a, jint{1});
    if (!callStatic<jboolean>(env, semaphore, "timedAquire", "(JD)Z", b, jdouble{10.0}))
        return timedOut;
    callStatic<jboolean>(env, semaphore, "release", "(JI)Z", a, jint{1});
    callStatic<void>(env, semaphore, "dispose", "(J)V", a);
    callStatic<void>(env, semaphore, "dispose", "(J)V", b);
    return ok;
}

// The creator fills byte i with (i * 7) & 0xFF; the peer answers with the complement.
int sharedMemoryPeer(JNIEnv* env, const char* name, const char* sizeText)
{
    const jlong size = std::strtoll(sizeText, nullptr, 10);
    const jlong memory = callStatic<jlong>(env, sharedMemory, "createClientNative", "(Ljava/lang/String;J)J",
                                           env->NewStringUTF(name), size);
    if (!memory)
        return failed;
    jobject buffer =
        callStatic<jobject>(env, sharedMemory, "getByteBuffer", "(J)Ljava/nio/ByteBuffer;", memory);
    auto* bytes = static_cast<std::uint8_t*>(env->GetDirectBufferAddress(buffer));
    if (!bytes || env->GetDirectBufferCapacity(buffer) != size)
        return failed;
    for (jlong i = 0; i < size; ++i) {
        if (bytes[i] != static_cast<std::uint8_t>(i * 7))
            return wrongContent;
    }
    for (jlong i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(~(i * 7));
    callStatic<void>(env, sharedMemory, "destroy", "(J)V", memory);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage;
    const std::string command = argv[1];
    try {
        if (command == "crash") {
            JNIEnv* env =
                jvmEnvironment({std::string("-XX:ErrorFile=") + argv[2], "-XX:-CreateCoredumpOnCrash"});
            callStatic<void>(env, std::string(nativePlatform) + "Platform", "simulateCrashInNativeCode",
                             "()V");
            return failed; // still alive
        }
        if (command == "windowing-init") {
            // A later class path option takes the place of the harness's own.
            JNIEnv* env = jvmEnvironment({std::string("-Djava.class.path=") + TENVOL_NATIVE_STUB_VARIANTS +
                                          "/" + argv[2] + ":" + TENVOL_NATIVE_STUB_CLASSES});
            callStatic<void>(env, "com/tenvol/desktop_windowing/DesktopWindowing", "init", "()V");
            return ok; // init found everything
        }
        JNIEnv* env = jvmEnvironment();
        int result = usage;
        if (command == "semaphore" && argc == 4)
            result = semaphorePeer(env, argv[2], argv[3]);
        else if (command == "shared-memory" && argc == 4)
            result = sharedMemoryPeer(env, argv[2], argv[3]);
        if (env->ExceptionCheck())
            return failed;
        if (!takeJvmOutput().empty())
            return jvmComplained;
        return result;
    } catch (...) {
        return failed;
    }
}
