#pragma once

#include "base/core/String.h"

#include <jni.h>

namespace native {

// Raises a Java exception of the class with the message. When the class cannot be found, the
// virtual machine's own error stays pending and nothing further is thrown.
void throwJavaException(JNIEnv* env, const char* className, const char* message) noexcept;

// The exception of native-platform: java.io.IOException with the message.
void throwJavaIOException(JNIEnv* env, const base::core::String& message) noexcept;
void throwJavaIOException(JNIEnv* env, const char* message) noexcept;

} // namespace native
