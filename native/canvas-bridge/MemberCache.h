#pragma once

// The Java classes and members through which canvas-bridge hands results back: looked up once by
// init before any other native runs, kept as global references for the life of the process, and
// read without a lock afterwards.
#include "native/common/JavaLookup.h"

#include <jni.h>

#include <utility>

namespace canvas {

struct MemberCache
{
    jclass rectangle = nullptr; // com.tenvol.base.geom.DoubleRectangle(x, y, width, height)
    jmethodID rectangleInit = nullptr;
    jclass floatRectangle = nullptr; // com.tenvol.base.geom.FloatRectangle(x, y, width, height)
    jmethodID floatRectangleInit = nullptr;
    jclass fontExtents = nullptr; // com.tenvol.graphics.FontExtents, cairo's five values in order
    jmethodID fontExtentsInit = nullptr;
    jclass textExtents = nullptr; // com.tenvol.graphics.TextExtents, cairo's six values in order
    jmethodID textExtentsInit = nullptr;
    jclass point = nullptr; // com.tenvol.base.geom.DoublePoint
    jfieldID pointX = nullptr;
    jfieldID pointY = nullptr;
    jclass inputStream = nullptr; // java.io.InputStream and its read(byte[])
    jmethodID read = nullptr;
};

const MemberCache& members() noexcept;

// Fills the cache. Whatever cannot be found is printed to standard error, a pending Java exception
// is described, and the process ends with exit code 1.
void initMembers(JNIEnv* env);

// The single look-ups of initMembers, each ending the process the same way when it fails.
using native::findClassOrExit;
using native::findConstructorOrExit;
using native::findFieldOrExit;
using native::findMethodOrExit;

// Builds a value object with a cached constructor. A Java exception raised meanwhile is described
// (printed and cleared) and the result is null.
template <typename... Arguments>
jobject newValueObject(JNIEnv* env, jclass type, jmethodID constructor, Arguments... arguments) noexcept
{
    jobject object = env->NewObject(type, constructor, arguments...);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        return nullptr;
    }
    return object;
}

} // namespace canvas
