/*
 * Resolves Java classes and their members by name, ending the process at the first one that is
 * missing instead of handing back null. Each finder asks JNI, has a pending exception printed,
 * then tests the result. A class has to be found first, because the member look-ups take it as
 * their argument.
 */
#include "native/common/JavaLookup.h"

#include <cstdio>
#include <cstdlib>

namespace native {

namespace {

// The virtual machine's own error about the look-up goes first, then our line.
void describePending(JNIEnv* env)
{
    if (env->ExceptionCheck())
        env->ExceptionDescribe();
}

[[noreturn]] void exitAfterMissing()
{
    std::fflush(stderr);
    std::exit(1);
}

} // namespace

jclass findClassOrExit(JNIEnv* env, const char* name)
{
    jclass local = env->FindClass(name);
    describePending(env);
    if (!local) {
        std::fprintf(stderr, "Could not find class %s\n", name);
        exitAfterMissing();
    }
    // FindClass gives a local reference that dies when the native returns. The global one outlives
    // the call and keeps the class loaded, without which its method and field IDs would become
    // invalid.
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

jmethodID findConstructorOrExit(JNIEnv* env, jclass type, const char* signature)
{
    // JNI names every constructor <init>, so the signature alone picks the overload.
    jmethodID id = env->GetMethodID(type, "<init>", signature);
    describePending(env);
    if (!id) {
        std::fprintf(stderr, "Could not find constructor with signature %s\n", signature);
        exitAfterMissing();
    }
    return id;
}

jfieldID findFieldOrExit(JNIEnv* env, jclass type, const char* name, const char* signature)
{
    jfieldID id = env->GetFieldID(type, name, signature);
    describePending(env);
    if (!id) {
        std::fprintf(stderr, "Could not find field %s with signature %s\n", name, signature);
        exitAfterMissing();
    }
    return id;
}

jmethodID findMethodOrExit(JNIEnv* env, jclass type, const char* name, const char* signature)
{
    jmethodID id = env->GetMethodID(type, name, signature);
    describePending(env);
    if (!id) {
        std::fprintf(stderr, "Could not find method %s with signature %s\n", name, signature);
        exitAfterMissing();
    }
    return id;
}

} // namespace native
