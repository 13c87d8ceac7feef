#pragma once

// The fixture of canvas-bridge's tests: the virtual machine of JniTest with the library's member
// cache filled once, calls of the natives by class and name, and small image surfaces read back
// pixel by pixel. Handles are cairo objects of this process: the tests read them with cairo directly.
#include "native/common/Handle.h"
#include "native/testsupport/JniTest.h"

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace canvas::test {

inline const std::string cairoPackage = "com/tenvol/graphics/cairo/";
inline const std::string graphicsOutput = cairoPackage + "CairoGraphicsOutput";

class CanvasTest : public native::testsupport::JniTest
{
protected:
    void SetUp() override
    {
        JniTest::SetUp();
        static bool initialised = false;
        if (!initialised) {
            native::testsupport::callStatic<void>(env, graphicsOutput, "init", "()V");
            initialised = true;
        }
    }

    template <typename R = void, typename... Arguments>
    R call(const std::string& className, const char* method, const char* signature, Arguments... arguments)
    {
        return native::testsupport::callStatic<R>(env, className, method, signature, arguments...);
    }

    // A native of CairoGraphicsOutput.
    template <typename R = void, typename... Arguments>
    R draw(const char* method, const char* signature, Arguments... arguments)
    {
        return call<R>(graphicsOutput, method, signature, arguments...);
    }

    jlong createContext(cairo_surface_t* surface)
    {
        return draw<jlong>("create", "(J)J", native::toHandle(surface));
    }

    // The pending exception's message, or "" when none is pending; anything but CairoException fails.
    std::string takeCairoException()
    {
        const auto pending = native::testsupport::takeJavaException(env);
        if (!pending.className.empty()) {
            EXPECT_EQ(pending.className, "com.tenvol.graphics.cairo.CairoException");
        }
        return pending.message;
    }

    double doubleField(jobject object, const char* name)
    {
        jclass type = env->GetObjectClass(object);
        return env->GetDoubleField(object, env->GetFieldID(type, name, "D"));
    }
    float floatField(jobject object, const char* name)
    {
        jclass type = env->GetObjectClass(object);
        return env->GetFloatField(object, env->GetFieldID(type, name, "F"));
    }
};

// One pixel of an ARGB32 or RGB24 image, as cairo stores it (premultiplied, native byte order).
inline std::uint32_t pixel32(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    std::uint32_t value;
    std::memcpy(&value,
                cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + 4 * x,
                sizeof value);
    return value;
}

inline unsigned pixel8(cairo_surface_t* surface, int x, int y)
{
    cairo_surface_flush(surface);
    return cairo_image_surface_get_data(surface)[y * cairo_image_surface_get_stride(surface) + x];
}

} // namespace canvas::test
