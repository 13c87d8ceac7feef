// MemoryMappedFile: a whole existing file mapped for the application to read, or to write through.
#include "base/core/MappedFile.h"
#include "native/common/Handle.h"
#include "native/common/JavaBoundary.h"
#include "native/common/JniString.h"

#include <jni.h>

using base::core::MappedFile;

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_MemoryMappedFile_mapFile(JNIEnv* env, jclass,
                                                                                  jstring path,
                                                                                  jboolean writable)
{
    // Any failure comes back as the handle 0, so the caller has to test for 0 before using the
    // other natives.
    return native::quietly(jlong{0}, [&] {
        const native::JniString name(env, path);
        // The release hands ownership to the caller: the mapping lives until its handle is passed
        // to unmap, which must happen once only.
        return native::toHandle(MappedFile::map(name.text(), writable == JNI_TRUE).release());
    });
}

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_MemoryMappedFile_getAddress(JNIEnv*, jclass,
                                                                                     jlong handle)
{
    // The handle is dereferenced, so it must not be 0. The address is good only until unmap.
    return native::toHandle(native::fromHandle<MappedFile>(handle)->address());
}

JNIEXPORT jlong JNICALL Java_com_tenvol_native_1platform_MemoryMappedFile_getLength(JNIEnv*, jclass,
                                                                                    jlong handle)
{
    return static_cast<jlong>(native::fromHandle<MappedFile>(handle)->length());
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_native_1platform_MemoryMappedFile_unmap(JNIEnv*, jclass,
                                                                                   jlong handle)
{
    // Deleting a null pointer does nothing, so the handle 0 is accepted here and also answers
    // true.
    delete native::fromHandle<MappedFile>(handle);
    return JNI_TRUE;
}

} // extern "C"
