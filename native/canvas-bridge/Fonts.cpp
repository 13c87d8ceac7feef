// Font options, scaled fonts and cairo's default toy face. None of these natives raises: a scaled
// font in cairo's error state shows its error when a drawing context uses it.
#include "native/canvas-bridge/CairoNative.h"
#include "native/canvas-bridge/MemberCache.h"
#include "native/common/JavaBoundary.h"

namespace {

using native::fromHandle;
using native::toHandle;

} // namespace

// The setters cast the Java int straight to cairo's enum with no range check, so the Java
// constants must have the same numbers as cairo's enumerators. UNCHECKED is the only choice in
// these rows: CHECKED expands to cairo_status(object), which takes a cairo_t and would not compile
// for font options or a scaled font.
CAIRO_NATIVE(CairoFontOptions, setAntialiasMode, cairo_font_options_t, (jint mode),
             cairo_font_options_set_antialias(object, static_cast<cairo_antialias_t>(mode)), UNCHECKED)
CAIRO_NATIVE(CairoFontOptions, setHintMetrics, cairo_font_options_t, (jint value),
             cairo_font_options_set_hint_metrics(object, static_cast<cairo_hint_metrics_t>(value)), UNCHECKED)
CAIRO_NATIVE(CairoFontOptions, setHintStyle, cairo_font_options_t, (jint style),
             cairo_font_options_set_hint_style(object, static_cast<cairo_hint_style_t>(style)), UNCHECKED)
CAIRO_NATIVE(CairoFontOptions, setSubPixelOrder, cairo_font_options_t, (jint order),
             cairo_font_options_set_subpixel_order(object, static_cast<cairo_subpixel_order_t>(order)),
             UNCHECKED)
CAIRO_NATIVE(CairoScaledFont, dispose, cairo_scaled_font_t, (), cairo_scaled_font_destroy(object), UNCHECKED)

extern "C" {

// Font options and toy faces are never released: they live until the process ends.
JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoFontOptions_createDefault(JNIEnv*, jclass)
{
    return toHandle(cairo_font_options_create());
}

JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsSystem_getToyFontFace(JNIEnv*, jclass)
{
    // Each call hands the caller a reference of its own, even when cairo answers with a toy face
    // it already holds.
    return toHandle(cairo_toy_font_face_create("", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL));
}

JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoScaledFont_create(JNIEnv*, jclass, jlong face,
                                                                              jlong options, jdouble size)
{
    cairo_matrix_t fontMatrix;
    cairo_matrix_init_identity(&fontMatrix);
    // Scaling the identity by size gives the font matrix: size 12 becomes xx = 12 and yy = 12,
    // with no skew and no offset.
    cairo_matrix_scale(&fontMatrix, size, size);
    // The identity here means one user unit is one device unit, so the size alone decides the
    // scale of the measurements.
    cairo_matrix_t deviceMatrix;
    cairo_matrix_init_identity(&deviceMatrix);
    // The result is a scaled font even on failure, then in its error state, so the handle is not
    // zero.
    return toHandle(cairo_scaled_font_create(fromHandle<cairo_font_face_t>(face), &fontMatrix, &deviceMatrix,
                                             fromHandle<cairo_font_options_t>(options)));
}

JNIEXPORT jobject JNICALL Java_com_tenvol_graphics_cairo_CairoScaledFont_getFontExtents(JNIEnv* env, jclass,
                                                                                        jlong font)
{
    // Left uninitialised because cairo fills it in both cases; a font in its error state gives
    // zeros.
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(fromHandle<cairo_scaled_font_t>(font), &extents);
    // The cache must have been filled by CairoGraphicsOutput.init before this runs.
    const auto& cache = canvas::members();
    return canvas::newValueObject(env, cache.fontExtents, cache.fontExtentsInit, extents.ascent,
                                  extents.descent, extents.height, extents.max_x_advance,
                                  extents.max_y_advance);
}

// A text that cannot be read gives six zeros; the Java exception it raised is described.
JNIEXPORT jobject JNICALL Java_com_tenvol_graphics_cairo_CairoScaledFont_getTextExtents(JNIEnv* env, jclass,
                                                                                        jlong font,
                                                                                        jstring text)
{
    const cairo_text_extents_t extents = native::quietly(cairo_text_extents_t{}, [&] {
        // Leaves the lambda only after cairo has filled it; if reading the text throws first, the
        // zeroed fallback is returned instead.
        cairo_text_extents_t measured;
        const native::JniString characters(env, text);
        cairo_scaled_font_text_extents(fromHandle<cairo_scaled_font_t>(font), characters.utf8(), &measured);
        return measured;
    });
    // ExceptionDescribe also clears the pending exception, which must be gone before the value
    // object is constructed below.
    if (env->ExceptionCheck())
        env->ExceptionDescribe();
    const auto& cache = canvas::members();
    return canvas::newValueObject(env, cache.textExtents, cache.textExtentsInit, extents.x_bearing,
                                  extents.y_bearing, extents.width, extents.height, extents.x_advance,
                                  extents.y_advance);
}

} // extern "C"
