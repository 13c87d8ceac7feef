#pragma once

// The one-time look-ups of a library's set-up natives: each finds one Java class, constructor,
// field or method; when it cannot, a pending Java exception is described (printed and cleared),
// "Could not find ..." with the name is printed to standard error and the process ends with exit
// code 1.
#include <jni.h>

namespace native {

// The class as a global reference, never deleted.
jclass findClassOrExit(JNIEnv* env, const char* name);
jmethodID findConstructorOrExit(JNIEnv* env, jclass type, const char* signature);
jfieldID findFieldOrExit(JNIEnv* env, jclass type, const char* name, const char* signature);
jmethodID findMethodOrExit(JNIEnv* env, jclass type, const char* name, const char* signature);

} // namespace native
