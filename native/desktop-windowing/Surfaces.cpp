// The drawing natives: device contexts of windows (Win32), cairo surfaces that draw into windows
// (Win32CairoSurface), font faces by name (Win32CairoFont), 32-bit pixel buffers that the
// application renders into through a direct buffer (Win32DIBSectionMemoryBlock) and the two blits
// that put them on windows (Win32DoubleBuffer). Event thread only.
#include "native/common/Handle.h"
#include "native/common/JniString.h"
#include "native/desktop-windowing/CallbackTable.h"
#include "native/desktop-windowing/NativeDisplay.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <jni.h>

#include <cerrno>

using windowing::currentDisplay;
using windowing::PixelBitmap;

namespace {

// The bitmap of the most recent createNative, as a handle; read by getLastHBitmapNative right
// after it on the same thread.
jlong lastBitmap = 0;

windowing::DisplayConnection* connection() noexcept
{
    windowing::NativeDisplay* display = currentDisplay();
    return display ? &display->connection() : nullptr;
}

void initSurface(JNIEnv* env, jobject self, std::uint64_t context)
{
    windowing::DisplayConnection* display = connection();
    void* surface = display && context ? display->windowSurface(context) : nullptr;
    const windowing::CallbackTable& table = windowing::callbacks();
    env->SetLongField(self, table.surfacePointer, native::toHandle(surface));
    env->SetLongField(self, table.deviceContext, static_cast<jlong>(context));
}

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_com_tenvol_desktop_1windowing_Win32_GetDC(JNIEnv*, jobject, jlong window)
{
    windowing::DisplayConnection* display = connection();
    return display ? static_cast<jlong>(display->deviceContext(static_cast<windowing::WindowId>(window))) : 0;
}

JNIEXPORT jint JNICALL Java_com_tenvol_desktop_1windowing_Win32_ReleaseDC(JNIEnv*, jobject, jlong,
                                                                          jlong context)
{
    windowing::DisplayConnection* display = connection();
    return display && display->releaseDeviceContext(static_cast<std::uint64_t>(context)) ? 1 : 0;
}

JNIEXPORT jint JNICALL Java_com_tenvol_desktop_1windowing_Win32_SwapBuffers(JNIEnv*, jobject, jlong context)
{
    windowing::DisplayConnection* display = connection();
    return display && display->swapBuffers(static_cast<std::uint64_t>(context)) ? 1 : 0;
}

JNIEXPORT jint JNICALL Java_com_tenvol_desktop_1windowing_Win32_GetLastError(JNIEnv*, jobject)
{
    return errno;
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32CairoSurface_init(JNIEnv* env, jobject self,
                                                                                 jlong window)
{
    windowing::DisplayConnection* display = connection();
    initSurface(env, self, display ? display->deviceContext(static_cast<windowing::WindowId>(window)) : 0);
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32CairoSurface_initFromDC(JNIEnv* env,
                                                                                       jobject self,
                                                                                       jlong context)
{
    initSurface(env, self, static_cast<std::uint64_t>(context));
}

// The cairo surface itself is destroyed by the drawing library's surface disposal.
JNIEXPORT jint JNICALL Java_com_tenvol_desktop_1windowing_Win32CairoSurface_dispose(JNIEnv* env, jobject self,
                                                                                    jlong window,
                                                                                    jlong context)
{
    return Java_com_tenvol_desktop_1windowing_Win32_ReleaseDC(env, self, window, context);
}

// An italic face of the family (the desktop's default family for a null name), through
// fontconfig; it lives as long as the process.
JNIEXPORT jlong JNICALL Java_com_tenvol_desktop_1windowing_Win32CairoFont_create(JNIEnv* env, jobject,
                                                                                 jstring name)
{
    const std::optional<base::core::String> family = native::optionalText(env, name);
    if (env->ExceptionCheck())
        return 0;
    FcPattern* pattern = FcPatternCreate();
    if (family)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family->toUtf8().c_str()));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* matched = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    cairo_font_face_t* face = matched ? cairo_ft_font_face_create_for_pattern(matched) : nullptr;
    if (matched)
        FcPatternDestroy(matched);
    if (!face || cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        if (face)
            cairo_font_face_destroy(face);
        windowing::throwWindowingError(env, "Could not create font");
        return 0;
    }
    return native::toHandle(face);
}

// A buffer of width × height pixels (32-bit ARGB, top-down, rows of width × 4 bytes) as a direct
// buffer; null when it cannot be made.
JNIEXPORT jobject JNICALL Java_com_tenvol_desktop_1windowing_Win32DIBSectionMemoryBlock_createNative(
    JNIEnv* env, jobject, jlong, jint width, jint height)
{
    windowing::DisplayConnection* display = connection();
    PixelBitmap* bitmap = display ? display->createBitmap(width, height) : nullptr;
    lastBitmap = native::toHandle(bitmap);
    if (!bitmap)
        return nullptr;
    return env->NewDirectByteBuffer(bitmap->bits, static_cast<jlong>(width) * height * 4);
}

JNIEXPORT jlong JNICALL
Java_com_tenvol_desktop_1windowing_Win32DIBSectionMemoryBlock_getLastHBitmapNative(JNIEnv*, jobject)
{
    return lastBitmap;
}

JNIEXPORT jboolean JNICALL
Java_com_tenvol_desktop_1windowing_Win32DIBSectionMemoryBlock_releaseNative(JNIEnv*, jobject, jlong bitmap)
{
    windowing::DisplayConnection* display = connection();
    return display && display->releaseBitmap(native::fromHandle<PixelBitmap>(bitmap)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32DoubleBuffer_blitToScreenNative(
    JNIEnv*, jobject, jlong bitmap, jlong window, jint x, jint y, jint width, jint height)
{
    if (windowing::DisplayConnection* display = connection(); display && bitmap)
        display->blit(*native::fromHandle<PixelBitmap>(bitmap), static_cast<windowing::WindowId>(window), x,
                      y, width, height);
}

JNIEXPORT void JNICALL Java_com_tenvol_desktop_1windowing_Win32DoubleBuffer_blitToScreenWithAlphaNative(
    JNIEnv*, jobject, jlong bitmap, jlong window, jint x, jint y, jint width, jint height)
{
    if (windowing::DisplayConnection* display = connection(); display && bitmap)
        display->blitWithAlpha(*native::fromHandle<PixelBitmap>(bitmap),
                               static_cast<windowing::WindowId>(window), x, y, width, height);
}

} // extern "C"
