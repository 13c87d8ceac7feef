// NativeMemoryBlock, NativeMemoryOutputStream and NativeMemoryInputStream: raw native memory and
// byte streams in native chunks, for data the application keeps outside the Java heap. Offsets and
// lengths beyond the Java array raise a Java IOException and move nothing.
#include "base/core/Exception.h"
#include "native/common/Handle.h"
#include "native/common/JavaBoundary.h"
#include "native/native-platform/NativeMemoryStream.h"

#include <jni.h>

#include <cstdlib>
#include <string>

using native::platform::NativeMemoryReader;
using native::platform::NativeMemoryStream;

namespace {

// Throws unless the whole range lies within the array. A length of 0 passes at any offset up to
// and including the array size. It must run inside raisingIOException, as the exception is a C++
// one.
void checkRange(JNIEnv* env, jbyteArray array, jint offset, jint length, const char* verb)
{
    const jsize size = array ? env->GetArrayLength(array) : 0;
    // Compared by subtraction because offset + length could overflow: offset 2147483647 with
    // length 2 on an array of 7 is tested as 2147483647 > 5 and refused. A negative length is
    // caught earlier in the condition, so the subtraction stays in range.
    if (!array || offset < 0 || length < 0 || offset > size - length)
        throw base::core::IOException(
            base::core::String((std::string("Cannot ") + verb + " " + std::to_string(length) + " bytes at " +
                                std::to_string(offset) + " of an array of " + std::to_string(size))
                                   .c_str()));
}

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_NativeMemoryBlock_allocateMemory(JNIEnv*, jclass,
                                                                                          jint size)
{
    if (size < 0)
        return 0;
    // A size of 0 still gets a block of one byte, so that success gives a real address, unlike the
    // 0 returned for a negative size. calloc zeroes the block. A failed allocation raises no
    // exception here.
    return native::toHandle(std::calloc(size > 0 ? static_cast<std::size_t>(size) : 1, 1));
}

// The buffer is only a view: it does not own the block, and collecting it frees nothing. It must
// not be used after free, and size has to be no more than was allocated, as it is not checked
// here.
JNIEXPORT jobject JNICALL Java_com_tenvol_native_1platform_NativeMemoryBlock_allocateByteBuffer(JNIEnv* env,
                                                                                                jclass,
                                                                                                jlong address,
                                                                                                jint size)
{
    return env->NewDirectByteBuffer(native::fromHandle<void>(address), static_cast<jlong>(size));
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMemoryBlock_free(JNIEnv*, jclass, jlong address)
{
    // Takes only addresses from allocateMemory, each once; a null pointer is ignored by std::free.
    std::free(native::fromHandle<void>(address));
}

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_NativeMemoryOutputStream_init(JNIEnv* env, jclass,
                                                                                       jint firstCapacity,
                                                                                       jint growthPercentage,
                                                                                       jint maximumCapacity)
{
    // release() hands the stream over to the Java side, which must give the handle to dispose to
    // get the memory back.
    return native::raisingIOException(env, jlong{0}, [&] {
        return native::toHandle(
            NativeMemoryStream::create(firstCapacity, growthPercentage, maximumCapacity).release());
    });
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMemoryOutputStream_dispose(JNIEnv*, jclass,
                                                                                         jlong handle)
{
    // Frees the chunks along with the stream, so readers on it must be disposed first. Deleting a
    // null pointer does nothing.
    delete native::fromHandle<NativeMemoryStream>(handle);
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMemoryOutputStream_write__JI(JNIEnv* env,
                                                                                           jclass,
                                                                                           jlong handle,
                                                                                           jint value)
{
    native::raisingIOException(env, 0, [&] {
        // Only the low 8 bits are kept: 0x1FF is written as 0xFF. A full last chunk makes this
        // allocate, which is why it can raise.
        native::fromHandle<NativeMemoryStream>(handle)->write(static_cast<std::uint8_t>(value));
        return 0;
    });
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMemoryOutputStream_write__J_3BII(
    JNIEnv* env, jclass, jlong handle, jbyteArray array, jint offset, jint length)
{
    native::raisingIOException(env, 0, [&] {
        // Checked before the stream is touched, so a refused range writes nothing.
        checkRange(env, array, offset, length, "write");
        NativeMemoryStream& stream = *native::fromHandle<NativeMemoryStream>(handle);
        // Straight from the Java array into the chunks; what was copied before a failure stays.
        for (jint copied = 0; copied < length;) {
            // The room is never empty, so each pass makes progress. With 1 byte in a first chunk
            // of 4, an array part of 5 bytes goes in as 3 and then 2 in the next chunk.
            const auto room = stream.room();
            const jint n = static_cast<jint>(
                std::min<std::size_t>(room.size(), static_cast<std::size_t>(length - copied)));
            env->GetByteArrayRegion(array, offset + copied, n, reinterpret_cast<jbyte*>(room.data()));
            // Only after the copy: committing is what lets a reader see the bytes and moves the
            // next room() on.
            stream.commit(static_cast<std::size_t>(n));
            copied += n;
        }
        return 0;
    });
}

JNIEXPORT jlong JNICALL
Java_com_tenvol_native_1platform_NativeMemoryOutputStream_getTotalNativeMemoryAllocated(JNIEnv*, jclass)
{
    // Covers streams and readers only; blocks from allocateMemory are not counted.
    return native::platform::nativeMemoryAllocated();
}

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_NativeMemoryInputStream_init(JNIEnv* env, jclass,
                                                                                      jlong stream)
{
    return native::raisingIOException(env, jlong{0}, [&] {
        // The reader points into the stream's chunks without owning them. The stream handle is
        // dereferenced here, so it must be a live one.
        return native::toHandle(new NativeMemoryReader(*native::fromHandle<NativeMemoryStream>(stream)));
    });
}

JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeMemoryInputStream_dispose(JNIEnv*, jclass,
                                                                                        jlong handle)
{
    delete native::fromHandle<NativeMemoryReader>(handle);
}

JNIEXPORT jint JNICALL Java_com_tenvol_native_1platform_NativeMemoryInputStream_read__J(JNIEnv*, jclass,
                                                                                        jlong handle)
{
    return native::fromHandle<NativeMemoryReader>(handle)->read();
}

JNIEXPORT jint JNICALL Java_com_tenvol_native_1platform_NativeMemoryInputStream_read__J_3BII(
    JNIEnv* env, jclass, jlong handle, jbyteArray array, jint offset, jint length)
{
    // Hands over at most what is left of the current chunk, so it may return fewer bytes than
    // asked for while more follow; callers go on until -1.
    return native::raisingIOException(env, jint{0}, [&] {
        checkRange(env, array, offset, length, "read");
        NativeMemoryReader& reader = *native::fromHandle<NativeMemoryReader>(handle);
        const auto bytes = reader.available();
        // Tested before the length is used, so at the end even a length of 0 gives -1, while with
        // bytes left it gives 0.
        if (bytes.empty())
            return jint{-1};
        const jint n =
            static_cast<jint>(std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(length)));
        env->SetByteArrayRegion(array, offset, n, reinterpret_cast<const jbyte*>(bytes.data()));
        reader.skip(static_cast<std::size_t>(n));
        return n;
    });
}

} // extern "C"
