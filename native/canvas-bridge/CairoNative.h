#pragma once

// Most natives of canvas-bridge are one cairo call on one object and, for a drawing context, the
// status check. CAIRO_NATIVE writes such a native from one row of a table:
//   CAIRO_NATIVE(Class, name, Type, (further parameters), statement, CHECKED or UNCHECKED)
// defines Java_com_tenvol_graphics_cairo_<Class>_<name>(env, class, long handle, further...), in
// which `object` is the handle as a Type*. CHECKED applies the status check to the context after
// the statement; UNCHECKED never raises.
#include "native/canvas-bridge/CairoStatus.h"
#include "native/common/Handle.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <jni.h>

#define CAIRO_NATIVE_PARAMETERS(...) __VA_OPT__(, ) __VA_ARGS__
#define CAIRO_NATIVE_CHECKED ::canvas::throwCairoException(env, cairo_status(object))
#define CAIRO_NATIVE_UNCHECKED static_cast<void>(env)

#define CAIRO_NATIVE(Class, name, Type, parameters, statement, check)                                        \
    extern "C" JNIEXPORT void JNICALL Java_com_tenvol_graphics_cairo_##Class##_##name(                       \
        JNIEnv* env, jclass, jlong handle CAIRO_NATIVE_PARAMETERS parameters) noexcept                       \
    {                                                                                                        \
        Type* const object = ::native::fromHandle<Type>(handle);                                             \
        statement;                                                                                           \
        CAIRO_NATIVE_##check;                                                                                \
    }
