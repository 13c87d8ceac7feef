// SharedMemory: named blocks shared with the engine and the plug-in hosts. Failures are printed as
// one line on standard error and give 0; no Java exception.
#include "base/core/SharedMemory.h"

#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"
#include "native/common/Handle.h"
#include "native/common/JavaBoundary.h"
#include "native/common/JniString.h"

#include <jni.h>

#include <cstring>
#include <limits>
#include <memory>

using base::core::SharedMemory;
using base::core::String;

namespace {

void printLine(const String& message) noexcept
{
    try {
        base::core::standardError->writeLine(message);
    } catch (...) {
        // Standard error is gone: nothing else can tell.
    }
}

// The block behind a create native: the server creates it, or takes over this user's block of
// that name, and clears it; the client maps an existing one as it stands.
jlong createNative(JNIEnv* env, jstring name, jlong size, bool server)
{
    return native::guarded(
        jlong{0},
        [&] {
            const native::JniString text(env, name);
            // The application reaches the block through one Java buffer, whose capacity is an int.
            if (size < 0 || size > std::numeric_limits<jint>::max()) {
                base::core::StringBuilder message(server ? "Could not create" : "Could not open");
                message << " shared memory with name \"" << text.text() << "\" and size of ";
                message.appendInt64(size);
                message << (size < 0 ? ": the size is negative"
                                     : ": the size exceeds the largest Java buffer");
                printLine(message.toString());
                return jlong{0};
            }
            auto memory = std::make_unique<SharedMemory>(static_cast<std::uint64_t>(size));
            if (server) {
                memory->createOrTakeOver(text.text(), static_cast<std::uint64_t>(size));
                std::memset(memory->getView(), 0, static_cast<std::size_t>(size));
            } else {
                memory->open(text.text(), static_cast<std::uint64_t>(size));
            }
            return native::toHandle(memory.release());
        },
        printLine);
}

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_SharedMemory_createServerNative(JNIEnv* env, jclass,
                                                                                         jstring name,
                                                                                         jlong size)
{
    return createNative(env, name, size, true);
}

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_SharedMemory_createClientNative(JNIEnv* env, jclass,
                                                                                         jstring name,
                                                                                         jlong size)
{
    return createNative(env, name, size, false);
}

JNIEXPORT jobject JNICALL Java_com_tenvol_native_1platform_SharedMemory_getByteBuffer(JNIEnv* env, jclass,
                                                                                      jlong handle)
{
    const SharedMemory& memory = *native::fromHandle<SharedMemory>(handle);
    return env->NewDirectByteBuffer(memory.getView(), static_cast<jlong>(memory.getSize()));
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_SharedMemory_destroy(JNIEnv*, jclass, jlong handle)
{
    delete native::fromHandle<SharedMemory>(handle);
}

} // extern "C"
