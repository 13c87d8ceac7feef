// NativeUTF8String and NativeSearchTerm: native copies of names' UTF-8 bytes, compared and
// searched without Java strings.
#include "native/common/Handle.h"
#include "native/common/JavaBoundary.h"
#include "native/common/JniString.h"
#include "native/native-platform/Utf8Search.h"

#include <jni.h>

#include <cstdlib>
#include <memory>
#include <string_view>

using native::platform::SearchTerm;

namespace {

// The copy behind a handle holds only the array's bytes, with no terminator and no stored size, so
// every use of the pointer needs the length the caller passes beside it.
const std::uint8_t* bytesOf(jlong handle)
{
    return native::fromHandle<const std::uint8_t>(handle);
}

// The view borrows the bytes of text and must not be used after that JniString is destroyed. The
// explicit length means the end is not looked for at a zero byte.
std::string_view viewOf(const native::JniString& text)
{
    return {text.utf8(), text.utf8Length()};
}

} // namespace

extern "C" {

// A copy of all the array's bytes; a Java IOException and 0 when the heap refuses it.
JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_NativeUTF8String_create(JNIEnv* env, jclass,
                                                                                 jbyteArray utf8)
{
    return native::raisingIOException(env, jlong{0}, [&] {
        const jsize length = env->GetArrayLength(utf8);
        // malloc(0) may return null, which the next check would take for exhausted memory. An
        // empty array therefore gets one byte, and its handle is as real as any other and is
        // disposed of the same way.
        void* copy = std::malloc(length > 0 ? static_cast<std::size_t>(length) : 1);
        if (!copy)
            throw std::bad_alloc();
        env->GetByteArrayRegion(utf8, 0, length, static_cast<jbyte*>(copy));
        return native::toHandle(copy);
    });
}

// Memory from create comes from malloc, so it has to go back through free and not delete. Each
// handle may be disposed of once, and not while a comparison or search still reads it.
JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeUTF8String_dispose(JNIEnv*, jclass,
                                                                                 jlong handle)
{
    std::free(native::fromHandle<void>(handle));
}

// Neither length is checked here against the size of its copy: each must be at most the length of
// the array that its handle was created from.
JNIEXPORT jint JNICALL Java_com_tenvol_native_1platform_NativeUTF8String_compare(JNIEnv*, jclass, jlong a,
                                                                                 jint lengthA, jlong b,
                                                                                 jint lengthB)
{
    return native::platform::compareUtf8(bytesOf(a), lengthA, bytesOf(b), lengthB);
}

JNIEXPORT jint JNICALL Java_com_tenvol_native_1platform_NativeUTF8String_compareIgnoreCase(
    JNIEnv*, jclass, jlong a, jint lengthA, jlong b, jint lengthB)
{
    return native::platform::compareUtf8IgnoreCase(bytesOf(a), lengthA, bytesOf(b), lengthB);
}

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_NativeSearchTerm_create(JNIEnv* env, jclass,
                                                                                 jstring term,
                                                                                 jstring variantA,
                                                                                 jstring variantB)
{
    return native::raisingIOException(env, jlong{0}, [&] {
        const native::JniString text(env, term);
        const native::JniString first(env, variantA);
        const native::JniString second(env, variantB);
        // Until release() the unique_ptr owns the term, so an exception on the way frees it.
        // Afterwards the handle is the only owner and NativeSearchTerm_dispose has to end it. The
        // three JniStrings live until the lambda returns, so the views are valid throughout the
        // constructor.
        return native::toHandle(
            std::make_unique<SearchTerm>(viewOf(text), viewOf(first), viewOf(second)).release());
    });
}

// Pairs with the make_unique in create: a SearchTerm needs its destructor run, so this is delete
// where the byte copies use free. The two kinds of handle must not be swapped.
JNIEXPORT void JNICALL Java_com_tenvol_native_1platform_NativeSearchTerm_dispose(JNIEnv*, jclass,
                                                                                 jlong handle)
{
    delete native::fromHandle<SearchTerm>(handle);
}

// The handle is used without a check, so it must come from NativeSearchTerm_create and not be 0,
// the value create gives on failure. The text is a byte handle with its own length, as in the
// comparisons.
JNIEXPORT jboolean JNICALL Java_com_tenvol_native_1platform_NativeSearchTerm_isContainedIn(JNIEnv*, jclass,
                                                                                           jlong handle,
                                                                                           jlong text,
                                                                                           jint length)
{
    return native::fromHandle<SearchTerm>(handle)->isContainedIn(bytesOf(text), length) ? JNI_TRUE
                                                                                        : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_native_1platform_NativeSearchTerm_isContainedInIgnoreCase(
    JNIEnv*, jclass, jlong handle, jlong text, jint length)
{
    return native::fromHandle<SearchTerm>(handle)->isContainedInIgnoreCase(bytesOf(text), length) ? JNI_TRUE
                                                                                                  : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_native_1platform_NativeSearchTerm_isContainedAsWordIn(
    JNIEnv*, jclass, jlong handle, jlong text, jint length)
{
    return native::fromHandle<SearchTerm>(handle)->isContainedAsWordIn(bytesOf(text), length) ? JNI_TRUE
                                                                                              : JNI_FALSE;
}

} // extern "C"
