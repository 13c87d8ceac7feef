// Surfaces, patterns and gradients: image surfaces over the application's memory and from PNG, PDF
// and SVG output, colour stops and mesh patches, and the releases. Only the surface creators check
// a status; cairo keeps any other error in the object until a context uses it.
#include "native/canvas-bridge/CairoNative.h"
#include "native/canvas-bridge/MemberCache.h"
#include "native/common/JavaBoundary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using native::fromHandle;
using native::toHandle;

// An image surface over memory the application owns. The stride must be one cairo accepts for
// the width and the memory must hold stride × height bytes (when its capacity is known): cairo
// would otherwise read and write past it.
jlong bitmapSurface(JNIEnv* env, unsigned char* data, jlong capacity, jint width, jint height, jint stride,
                    jint format)
{
    // cairo answers −1 for a format it does not know or a width too large for it. For three ARGB32
    // pixels the minimum is 12, so a stride of 8 is refused before the memory is touched.
    const int minimumStride = cairo_format_stride_for_width(static_cast<cairo_format_t>(format), width);
    if (minimumStride < 0 || stride < minimumStride || height < 0) {
        canvas::throwCairoException(env, CAIRO_STATUS_INVALID_STRIDE);
        return 0;
    }
    // The product is taken in 64 bits because in 32 it could wrap: a stride of 65536 times 65536
    // rows would come out as 0 and pass. With stride 16, four rows need 64 bytes and are refused
    // for a buffer of 48. A negative capacity means unknown and skips the test.
    if (capacity >= 0 && std::int64_t{stride} * height > capacity) {
        canvas::throwCairoException(env, CAIRO_STATUS_INVALID_SIZE);
        return 0;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(data, static_cast<cairo_format_t>(format), width, height, stride);
    // cairo reports failure through a surface in an error state and not through null, so the
    // status is what has to be looked at. A stride that is large enough but not a multiple of four
    // is refused by cairo itself and raised here.
    canvas::throwCairoException(env, cairo_surface_status(surface));
    return toHandle(surface);
}

// A decoded PNG, or 0 when cairo could not decode it.
jlong decodedOrZero(cairo_surface_t* surface)
{
    // A failed decode yields a surface that carries the error. It is released here because the
    // caller gets 0 and has no handle left to dispose of.
    if (surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
        return toHandle(surface);
    if (surface)
        cairo_surface_destroy(surface);
    return 0;
}

// Feeds cairo's PNG decoder from a Java InputStream through one array of 1024 bytes per call. Once
// the stream has thrown, every later request fails at once: no JNI call is made with that
// exception pending.
struct PngStreamReader
{
    // A JNIEnv belongs to one thread and the references to the running native call, so the reader
    // must not outlive the call that made it. cairo decodes before its function returns, which
    // keeps to that.
    JNIEnv* env;
    jobject stream;
    jbyteArray buffer;
    // Bytes position to held of the buffer are fetched but not yet handed out. Equal values ask
    // for a refill, which is also the starting state.
    jint held = 0;
    jint position = 0;
    bool failed = false;

    // cairo wants the full length or an error, while a Java stream may return fewer bytes than
    // asked for, so the loop goes on until the request is met. With full chunks, a request for
    // 1500 bytes takes 1024, refills, takes 476 and leaves 548 for the next call. It is static
    // because cairo takes a plain function pointer and passes the reader as the closure.
    static cairo_status_t read(void* closure, unsigned char* destination, unsigned int length)
    {
        auto& reader = *static_cast<PngStreamReader*>(closure);
        JNIEnv* env = reader.env;
        while (length > 0) {
            if (reader.failed)
                return CAIRO_STATUS_READ_ERROR;
            if (reader.position == reader.held) {
                // The exception is checked before the count, which means nothing after a throw.
                // InputStream.read gives −1 at the end of the stream; ending inside a request is a
                // read error, as the image is then incomplete.
                const jint count = env->CallIntMethod(reader.stream, canvas::members().read, reader.buffer);
                if (env->ExceptionCheck() || count < 1) {
                    reader.failed = true;
                    return CAIRO_STATUS_READ_ERROR;
                }
                reader.held = count;
                reader.position = 0;
            }
            // A null result comes with an OutOfMemoryError pending, so the reader is marked as
            // failed here too.
            jbyte* bytes = env->GetByteArrayElements(reader.buffer, nullptr);
            if (!bytes) {
                reader.failed = true;
                return CAIRO_STATUS_READ_ERROR;
            }
            // After the refill at least one byte is unread, so the difference is positive, the
            // cast keeps its value and each pass makes progress.
            const unsigned int taken =
                std::min(length, static_cast<unsigned int>(reader.held - reader.position));
            std::memcpy(destination, bytes + reader.position, taken);
            // The bytes were only read, so JNI_ABORT frees a possible copy without writing it back
            // to the Java array.
            env->ReleaseByteArrayElements(reader.buffer, bytes, JNI_ABORT);
            reader.position += static_cast<jint>(taken);
            destination += taken;
            length -= taken;
        }
        return CAIRO_STATUS_SUCCESS;
    }
};

// The PDF and SVG creators have the same signature and differ in the cairo function passed as
// create. An error status and a message from the guard both reach Java as a cairo exception.
template <typename Create>
jlong outputSurface(JNIEnv* env, jstring path, double width, double height, Create create)
{
    return native::guarded(
        jlong{0},
        [&] {
            cairo_surface_t* surface;
            {
                // The inner block ends the path string's life before a status can be raised, since
                // the text is needed only while create runs.
                const native::JniString file(env, path);
                surface = create(file.utf8(), width, height);
            }
            canvas::throwCairoException(env, cairo_surface_status(surface));
            return toHandle(surface);
        },
        [env](const base::core::String& message) {
            canvas::throwCairoException(env, message.toUtf8().c_str());
        });
}

} // namespace

// The entries below forward to one cairo call with the handle as a typed pointer named object.
// Dispose drops one reference, so a surface or pattern that a context still uses lives on until
// the context lets go. Mesh calls depend on order: beginPatch, moveTo, up to four sides, the
// corner colours, endPatch; cairo puts the pattern into an error state otherwise. Corners run from
// 0 to 3, and a negative one turns into a huge unsigned number that cairo rejects as an invalid
// index.
CAIRO_NATIVE(CairoSurface, dispose, cairo_surface_t, (), cairo_surface_destroy(object), UNCHECKED)
CAIRO_NATIVE(CairoSurface, flush, cairo_surface_t, (), cairo_surface_flush(object), UNCHECKED)
CAIRO_NATIVE(CairoSurface, markDirty, cairo_surface_t, (), cairo_surface_mark_dirty(object), UNCHECKED)
CAIRO_NATIVE(CairoSurface, markDirtyRect, cairo_surface_t, (jint x, jint y, jint width, jint height),
             cairo_surface_mark_dirty_rectangle(object, x, y, width, height), UNCHECKED)
CAIRO_NATIVE(CairoGradient, addColorStopRGB, cairo_pattern_t,
             (jdouble offset, jdouble red, jdouble green, jdouble blue),
             cairo_pattern_add_color_stop_rgb(object, offset, red, green, blue), UNCHECKED)
CAIRO_NATIVE(CairoGradient, addColorStopRGBA, cairo_pattern_t,
             (jdouble offset, jdouble red, jdouble green, jdouble blue, jdouble alpha),
             cairo_pattern_add_color_stop_rgba(object, offset, red, green, blue, alpha), UNCHECKED)
CAIRO_NATIVE(CairoMeshPattern, beginPatch, cairo_pattern_t, (), cairo_mesh_pattern_begin_patch(object),
             UNCHECKED)
CAIRO_NATIVE(CairoMeshPattern, endPatch, cairo_pattern_t, (), cairo_mesh_pattern_end_patch(object), UNCHECKED)
CAIRO_NATIVE(CairoMeshPattern, moveTo, cairo_pattern_t, (jdouble x, jdouble y),
             cairo_mesh_pattern_move_to(object, x, y), UNCHECKED)
CAIRO_NATIVE(CairoMeshPattern, lineTo, cairo_pattern_t, (jdouble x, jdouble y),
             cairo_mesh_pattern_line_to(object, x, y), UNCHECKED)
CAIRO_NATIVE(CairoMeshPattern, curveTo, cairo_pattern_t,
             (jdouble x1, jdouble y1, jdouble x2, jdouble y2, jdouble x3, jdouble y3),
             cairo_mesh_pattern_curve_to(object, x1, y1, x2, y2, x3, y3), UNCHECKED)
CAIRO_NATIVE(CairoMeshPattern, setCornerColor, cairo_pattern_t,
             (jint corner, jdouble red, jdouble green, jdouble blue, jdouble alpha),
             cairo_mesh_pattern_set_corner_color_rgba(object, static_cast<unsigned>(corner), red, green, blue,
                                                      alpha),
             UNCHECKED)
CAIRO_NATIVE(CairoPattern, dispose, cairo_pattern_t, (), cairo_pattern_destroy(object), UNCHECKED)

extern "C" {

// The application sizes its memory with this: ten ARGB32 pixels take 40 bytes, ten A8 pixels are
// rounded up from 10 to 12. A result of −1 must not be used as a size.
JNIEXPORT jint JNICALL Java_com_tenvol_graphics_cairo_CairoBitmapSurface_strideForWidthNative(JNIEnv*, jclass,
                                                                                              jint format,
                                                                                              jint width)
{
    return cairo_format_stride_for_width(static_cast<cairo_format_t>(format), width);
}

JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoBitmapSurface_create(JNIEnv* env, jclass,
                                                                                 jobject buffer, jint width,
                                                                                 jint height, jint stride,
                                                                                 jint format)
{
    // Only direct buffers have a fixed address; one on the Java heap gives null. The address is
    // the buffer's start, whatever its position.
    void* address = env->GetDirectBufferAddress(buffer);
    if (!address) {
        canvas::throwCairoException(env, "Could not get direct buffer address to create cairo image surface");
        return 0;
    }
    // The surface draws into the buffer's memory without copying it, so the application must keep
    // the buffer reachable until the surface is disposed of.
    return bitmapSurface(env, static_cast<unsigned char*>(address), env->GetDirectBufferCapacity(buffer),
                         width, height, stride, format);
}

// With a bare address the capacity is unknown, hence −1: the stride is still checked, but the
// caller must see to it that stride × height bytes are there and outlive the surface.
JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoBitmapSurface_createForAddress(
    JNIEnv* env, jclass, jlong address, jint width, jint height, jint stride, jint format)
{
    return bitmapSurface(env, fromHandle<unsigned char>(address), -1, width, height, stride, format);
}

// A file that is missing or is no PNG gives 0 and no cairo exception, so the Java side has to test
// the handle.
JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoImageSurface_createFromPngFile(JNIEnv* env,
                                                                                           jclass,
                                                                                           jstring path)
{
    return native::quietly(jlong{0}, [&] {
        const native::JniString file(env, path);
        return decodedOrZero(cairo_image_surface_create_from_png(file.utf8()));
    });
}

JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoImageSurface_createFromPngStreamNative(
    JNIEnv* env, jclass, jobject stream)
{
    PngStreamReader reader{env, stream, env->NewByteArray(1024)};
    if (!reader.buffer)
        return 0; // OutOfMemoryError pending
    // The reader fetches up to 1024 bytes at a time, so the stream may end up past the image;
    // bytes fetched beyond it are dropped with the reader.
    const jlong surface =
        decodedOrZero(cairo_image_surface_create_from_png_stream(&PngStreamReader::read, &reader));
    // DeleteLocalRef is among the JNI functions allowed while an exception is pending, which is
    // the case here when the stream has thrown. That exception reaches the Java caller along with
    // the 0.
    env->DeleteLocalRef(reader.buffer);
    return surface;
}

// cairo answers 0 for a surface that is not an image, and likewise for the height.
JNIEXPORT jint JNICALL Java_com_tenvol_graphics_cairo_CairoImageSurface_getWidth(JNIEnv*, jclass,
                                                                                 jlong surface)
{
    return cairo_image_surface_get_width(fromHandle<cairo_surface_t>(surface));
}

JNIEXPORT jint JNICALL Java_com_tenvol_graphics_cairo_CairoImageSurface_getHeight(JNIEnv*, jclass,
                                                                                  jlong surface)
{
    return cairo_image_surface_get_height(fromHandle<cairo_surface_t>(surface));
}

// The page size is in points of 1/72 inch. The document is complete once the surface's last
// reference is dropped, so contexts on it have to be disposed of as well.
JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoPdfSurface_create(JNIEnv* env, jclass,
                                                                              jstring path, jdouble width,
                                                                              jdouble height)
{
    return outputSurface(env, path, width, height, &cairo_pdf_surface_create);
}

JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoSvgSurface_create(JNIEnv* env, jclass,
                                                                              jstring path, jdouble width,
                                                                              jdouble height)
{
    return outputSurface(env, path, width, height, &cairo_svg_surface_create);
}

// The gradient starts without colour stops; the caller adds them and owns the one reference, which
// the pattern's dispose drops.
JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoGradient_createLinearGradientPattern(
    JNIEnv*, jclass, jdouble x0, jdouble y0, jdouble x1, jdouble y1)
{
    return toHandle(cairo_pattern_create_linear(x0, y0, x1, y1));
}

JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoMeshPattern_createMeshPattern(JNIEnv*, jclass)
{
    return toHandle(cairo_pattern_create_mesh());
}

// SVG images have no native state here: nothing is loaded, measured, drawn or released.
JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoSVGImage_loadSvgWithFilePath(JNIEnv*, jclass,
                                                                                         jstring)
{
    return 0;
}

JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoSVGImage_loadSvgWithData(JNIEnv*, jclass,
                                                                                     jbyteArray)
{
    return 0;
}

JNIEXPORT jint JNICALL Java_com_tenvol_graphics_cairo_CairoSVGImage_getWidth(JNIEnv*, jclass, jlong)
{
    return 0;
}

JNIEXPORT jint JNICALL Java_com_tenvol_graphics_cairo_CairoSVGImage_getHeight(JNIEnv*, jclass, jlong)
{
    return 0;
}

JNIEXPORT void JNICALL Java_com_tenvol_graphics_cairo_CairoSVGImage_dispose(JNIEnv*, jclass, jlong) {}

// The handles are not read, so 0 from the loaders is accepted here and in dispose.
JNIEXPORT void JNICALL Java_com_tenvol_graphics_cairo_CairoSVGImage_render(JNIEnv*, jclass, jlong, jlong) {}

} // extern "C"
