#include "native/canvas-bridge/MemberCache.h"

#include <cstdio>
#include <cstdlib>

namespace canvas {

namespace {

MemberCache cache;

[[noreturn]] void exitAfterMissing(JNIEnv* env)
{
    if (env->ExceptionCheck())
        env->ExceptionDescribe();
    std::exit(1);
}

} // namespace

const MemberCache& members() noexcept
{
    return cache;
}

jclass findClassOrExit(JNIEnv* env, const char* name)
{
    jclass local = env->FindClass(name);
    if (!local) {
        std::fprintf(stderr, "Could not find class %s\n", name);
        exitAfterMissing(env);
    }
    auto global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

jmethodID findConstructorOrExit(JNIEnv* env, jclass type, const char* signature)
{
    jmethodID id = env->GetMethodID(type, "<init>", signature);
    if (!id) {
        std::fprintf(stderr, "Could not find constructor with signature %s\n", signature);
        exitAfterMissing(env);
    }
    return id;
}

jfieldID findFieldOrExit(JNIEnv* env, jclass type, const char* name, const char* signature)
{
    jfieldID id = env->GetFieldID(type, name, signature);
    if (!id) {
        std::fprintf(stderr, "Could not find field %s with signature %s\n", name, signature);
        exitAfterMissing(env);
    }
    return id;
}

jmethodID findMethodOrExit(JNIEnv* env, jclass type, const char* name, const char* signature)
{
    jmethodID id = env->GetMethodID(type, name, signature);
    if (!id) {
        std::fprintf(stderr, "Could not find method %s with signature %s\n", name, signature);
        exitAfterMissing(env);
    }
    return id;
}

void initMembers(JNIEnv* env)
{
    cache.rectangle = findClassOrExit(env, "com/tenvol/base/geom/DoubleRectangle");
    cache.rectangleInit = findConstructorOrExit(env, cache.rectangle, "(DDDD)V");
    cache.floatRectangle = findClassOrExit(env, "com/tenvol/base/geom/FloatRectangle");
    cache.floatRectangleInit = findConstructorOrExit(env, cache.floatRectangle, "(FFFF)V");
    cache.fontExtents = findClassOrExit(env, "com/tenvol/graphics/FontExtents");
    cache.fontExtentsInit = findConstructorOrExit(env, cache.fontExtents, "(DDDDD)V");
    cache.textExtents = findClassOrExit(env, "com/tenvol/graphics/TextExtents");
    cache.textExtentsInit = findConstructorOrExit(env, cache.textExtents, "(DDDDDD)V");
    cache.point = findClassOrExit(env, "com/tenvol/base/geom/DoublePoint");
    cache.pointX = findFieldOrExit(env, cache.point, "mX", "D");
    cache.pointY = findFieldOrExit(env, cache.point, "mY", "D");
    cache.inputStream = findClassOrExit(env, "java/io/InputStream");
    cache.read = findMethodOrExit(env, cache.inputStream, "read", "([B)I");
}

} // namespace canvas
