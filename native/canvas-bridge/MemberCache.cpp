/*
 * Fills one cache of Java classes, constructors, fields and a method, and hands it out read-only.
 * initMembers writes straight into the object that members returns by reference, so a reference
 * taken before it sees the entries change from null.
 */
#include "native/canvas-bridge/MemberCache.h"

namespace canvas {

namespace {

MemberCache cache;

} // namespace

const MemberCache& members() noexcept
{
    return cache;
}

// Each class is stored before its members are looked up, because those look-ups take the class
// from the cache. A failed look-up ends the process, so returning means that the cache is full.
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
