/*
 * Finds a Java exception class by name and raises it with ThrowNew, leaving it pending for the
 * Java caller to see when the native returns.
 */
#include "native/common/JavaExceptions.h"

#include <string>

namespace native {

void throwJavaException(JNIEnv* env, const char* className, const char* message) noexcept
{
    jclass exceptionClass = env->FindClass(className);
    if (exceptionClass)
        env->ThrowNew(exceptionClass, message);
}

void throwJavaIOException(JNIEnv* env, const base::core::String& message) noexcept
{
    jclass exceptionClass = env->FindClass("java/io/IOException");
    if (!exceptionClass)
        return;
    try {
        const std::string text = message.toUtf8();
        env->ThrowNew(exceptionClass, text.c_str());
    } catch (...) {
        // Reached when the conversion to UTF-8 throws; the literal needs no conversion, so the
        // noexcept promise holds.
        env->ThrowNew(exceptionClass, "Out of memory");
    }
}

void throwJavaIOException(JNIEnv* env, const char* message) noexcept
{
    throwJavaException(env, "java/io/IOException", message);
}

} // namespace native
