// The drawing context (CairoGraphicsOutput) and CairoPath: one native per cairo operation.
#include "native/canvas-bridge/CairoNative.h"
#include "native/canvas-bridge/MemberCache.h"
#include "native/canvas-bridge/SubpixelText.h"
#include "native/common/JavaBoundary.h"

namespace {

using native::fromHandle;
using native::toHandle;

// Casts the handle for the table rows below; no reference is taken, so the Java side keeps its
// own.
cairo_pattern_t* pattern(jlong handle)
{
    return fromHandle<cairo_pattern_t>(handle);
}
cairo_surface_t* surface(jlong handle)
{
    return fromHandle<cairo_surface_t>(handle);
}

// A native that takes text: what reaches the boundary (no memory) becomes a CairoException; a
// Java exception raised on the way stays as it is.
template <typename Result, typename Body> Result withText(JNIEnv* env, Result failure, Body&& body) noexcept
{
    // The callback runs only for a C++ failure. The temporary UTF-8 text lives until the call
    // ends, so the pointer stays valid while the exception is made.
    return native::guarded(failure, std::forward<Body>(body), [env](const base::core::String& message) {
        canvas::throwCairoException(env, message.toUtf8().c_str());
    });
}

// Turns cairo's two corners into the origin and size that the Java rectangle takes: corners (2, 3)
// and (10, 7) become x 2, y 3, width 8, height 4.
jobject rectangleFromCorners(JNIEnv* env, double x1, double y1, double x2, double y2)
{
    const auto& cache = canvas::members();
    return canvas::newValueObject(env, cache.rectangle, cache.rectangleInit, x1, y1, x2 - x1, y2 - y1);
}

} // namespace

// Fixes the class and the cairo type for the rows below. A statement may hold several calls joined
// by semicolons, as in fillRectangle, because the macro pastes it whole into the function body;
// commas must stay inside parentheses. For an overloaded Java method, JNI wants the argument types
// after a double underscore, so setColor__JDDDD takes a long and four doubles.
#define CONTEXT_NATIVE(name, parameters, statement, check)                                                   \
    CAIRO_NATIVE(CairoGraphicsOutput, name, cairo_t, parameters, statement, check)

// The row must be UNCHECKED: cairo_destroy may free the context, and a status check would then
// read freed memory. For scale, translate and rotate, UNCHECKED only delays the error. A cairo
// context keeps its first error and ignores later drawing, so scale(0, 0) returns quietly and the
// next CHECKED call raises the invalid matrix. Rows that take a jint cast it to cairo's enum as it
// is, so the Java constants must match cairo's numbers. fillRectangle leaves its colour as the
// context's source and, through cairo_fill, clears the path, including anything added before it.
CONTEXT_NATIVE(dispose, (), cairo_destroy(object), UNCHECKED)
CONTEXT_NATIVE(save, (), cairo_save(object), CHECKED)
CONTEXT_NATIVE(restore, (), cairo_restore(object), CHECKED)
CONTEXT_NATIVE(scale, (jdouble sx, jdouble sy), cairo_scale(object, sx, sy), UNCHECKED)
CONTEXT_NATIVE(translate, (jdouble tx, jdouble ty), cairo_translate(object, tx, ty), UNCHECKED)
CONTEXT_NATIVE(rotate, (jdouble angle), cairo_rotate(object, angle), UNCHECKED)
CONTEXT_NATIVE(setColor__JJ, (jlong source), cairo_set_source(object, pattern(source)), CHECKED)
CONTEXT_NATIVE(setColor__JDDDD, (jdouble red, jdouble green, jdouble blue, jdouble alpha),
               cairo_set_source_rgba(object, red, green, blue, alpha), CHECKED)
CONTEXT_NATIVE(setSourceSurface, (jlong source, jdouble x, jdouble y),
               cairo_set_source_surface(object, surface(source), x, y), CHECKED)
CONTEXT_NATIVE(setLineWidth, (jdouble width), cairo_set_line_width(object, width), CHECKED)
CONTEXT_NATIVE(setMiterLimit, (jdouble limit), cairo_set_miter_limit(object, limit), CHECKED)
CONTEXT_NATIVE(setTolerance, (jdouble tolerance), cairo_set_tolerance(object, tolerance), CHECKED)
CONTEXT_NATIVE(setFillRule, (jint rule), cairo_set_fill_rule(object, static_cast<cairo_fill_rule_t>(rule)),
               CHECKED)
CONTEXT_NATIVE(setLineCap, (jint cap), cairo_set_line_cap(object, static_cast<cairo_line_cap_t>(cap)),
               CHECKED)
CONTEXT_NATIVE(setLineJoin, (jint join), cairo_set_line_join(object, static_cast<cairo_line_join_t>(join)),
               CHECKED)
CONTEXT_NATIVE(setOperator, (jint op), cairo_set_operator(object, static_cast<cairo_operator_t>(op)), CHECKED)
CONTEXT_NATIVE(setAntialiasMode, (jint mode),
               cairo_set_antialias(object, static_cast<cairo_antialias_t>(mode)), CHECKED)
CONTEXT_NATIVE(setFontFace, (jlong face), cairo_set_font_face(object, fromHandle<cairo_font_face_t>(face)),
               CHECKED)
CONTEXT_NATIVE(setFontSize, (jdouble size), cairo_set_font_size(object, size), CHECKED)
CONTEXT_NATIVE(setScaledFont, (jlong font),
               cairo_set_scaled_font(object, fromHandle<cairo_scaled_font_t>(font)), CHECKED)
CONTEXT_NATIVE(newPath, (), cairo_new_path(object), CHECKED)
CONTEXT_NATIVE(newSubPath, (), cairo_new_sub_path(object), CHECKED)
CONTEXT_NATIVE(closePath, (), cairo_close_path(object), CHECKED)
CONTEXT_NATIVE(moveTo, (jdouble x, jdouble y), cairo_move_to(object, x, y), CHECKED)
CONTEXT_NATIVE(lineTo, (jdouble x, jdouble y), cairo_line_to(object, x, y), CHECKED)
CONTEXT_NATIVE(relMoveTo, (jdouble dx, jdouble dy), cairo_rel_move_to(object, dx, dy), CHECKED)
CONTEXT_NATIVE(relLineTo, (jdouble dx, jdouble dy), cairo_rel_line_to(object, dx, dy), CHECKED)
CONTEXT_NATIVE(curveTo, (jdouble x1, jdouble y1, jdouble x2, jdouble y2, jdouble x3, jdouble y3),
               cairo_curve_to(object, x1, y1, x2, y2, x3, y3), CHECKED)
CONTEXT_NATIVE(relCurveTo, (jdouble x1, jdouble y1, jdouble x2, jdouble y2, jdouble x3, jdouble y3),
               cairo_rel_curve_to(object, x1, y1, x2, y2, x3, y3), CHECKED)
CONTEXT_NATIVE(arc, (jdouble x, jdouble y, jdouble radius, jdouble start, jdouble end),
               cairo_arc(object, x, y, radius, start, end), CHECKED)
CONTEXT_NATIVE(arcNegative, (jdouble x, jdouble y, jdouble radius, jdouble start, jdouble end),
               cairo_arc_negative(object, x, y, radius, start, end), CHECKED)
CONTEXT_NATIVE(rectangle, (jdouble x, jdouble y, jdouble width, jdouble height),
               cairo_rectangle(object, x, y, width, height), CHECKED)
CONTEXT_NATIVE(appendPath, (jlong path), cairo_append_path(object, fromHandle<cairo_path_t>(path)), CHECKED)
CONTEXT_NATIVE(fill, (), cairo_fill(object), CHECKED)
CONTEXT_NATIVE(fillPreserve, (), cairo_fill_preserve(object), CHECKED)
CONTEXT_NATIVE(stroke, (), cairo_stroke(object), CHECKED)
CONTEXT_NATIVE(strokePreserve, (), cairo_stroke_preserve(object), CHECKED)
CONTEXT_NATIVE(fillRectangle,
               (jdouble x, jdouble y, jdouble width, jdouble height, jdouble red, jdouble green, jdouble blue,
                jdouble alpha),
               cairo_set_source_rgba(object, red, green, blue, alpha);
               cairo_rectangle(object, x, y, width, height); cairo_fill(object), CHECKED)
CONTEXT_NATIVE(clip, (), cairo_clip(object), CHECKED)
CONTEXT_NATIVE(paint, (), cairo_paint(object), CHECKED)
CONTEXT_NATIVE(paintWithAlpha, (jdouble alpha), cairo_paint_with_alpha(object, alpha), CHECKED)
CONTEXT_NATIVE(mask, (jlong source, jdouble x, jdouble y), cairo_mask_surface(object, surface(source), x, y),
               CHECKED)

CAIRO_NATIVE(CairoPath, dispose, cairo_path_t, (), cairo_path_destroy(object), UNCHECKED)

extern "C" {

// Must run before the natives that use canvas::members(), here and for scaled fonts: those that
// build rectangles or extents, and the one that converts a point.
JNIEXPORT void JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_init(JNIEnv* env, jclass)
{
    canvas::initMembers(env);
}

JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_create(JNIEnv* env, jclass,
                                                                                  jlong target)
{
    // The context takes its own reference to the target, so the caller still owns the one it had.
    cairo_t* context = cairo_create(surface(target));
    // cairo_create does not return null. A target in an error state, or a null one, gives a
    // context that carries the error, and this check raises it.
    canvas::throwCairoException(env, cairo_status(context));
    return toHandle(context);
}

JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_copyPath(JNIEnv* env, jclass,
                                                                                    jlong context)
{
    cairo_t* cr = fromHandle<cairo_t>(context);
    // The copy belongs to the caller, who releases it with CairoPath.dispose. Its coordinates are
    // in user space under the current matrix, so appending it after a change of matrix draws it
    // elsewhere.
    cairo_path_t* path = cairo_copy_path(cr);
    canvas::throwCairoException(env, cairo_status(cr));
    return toHandle(path);
}

JNIEXPORT jlong JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_copyPathFlat(JNIEnv* env, jclass,
                                                                                        jlong context)
{
    cairo_t* cr = fromHandle<cairo_t>(context);
    // Curves come back as line segments, as fine as the context's tolerance asks, so setTolerance
    // must be called before this to have an effect. The caller disposes of the result as with
    // copyPath.
    cairo_path_t* path = cairo_copy_path_flat(cr);
    canvas::throwCairoException(env, cairo_status(cr));
    return toHandle(path);
}

JNIEXPORT void JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_setDash(JNIEnv* env, jclass,
                                                                                  jlong context,
                                                                                  jdoubleArray dashes,
                                                                                  jdouble offset)
{
    cairo_t* cr = fromHandle<cairo_t>(context);
    // The array must not be null. A length of 0 turns dashing off, and a length of 1 uses the one
    // value for both dash and gap.
    const jsize count = env->GetArrayLength(dashes);
    jdouble* elements = env->GetDoubleArrayElements(dashes, nullptr);
    if (!elements)
        return; // OutOfMemoryError pending
    // Cairo copies the values, so the array can be released straight after. With {4, 2} and offset
    // 1, the stroke starts with 3 units on, then 2 off, then 4 on.
    cairo_set_dash(cr, elements, count, offset);
    // Cairo only read the elements, so JNI_ABORT frees a possible copy without writing it back.
    env->ReleaseDoubleArrayElements(dashes, elements, JNI_ABORT);
    // Negative lengths, or lengths that are all zero, put the context in the invalid dash state,
    // which is raised here.
    canvas::throwCairoException(env, cairo_status(cr));
}

JNIEXPORT void JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_showText(JNIEnv* env, jclass,
                                                                                   jlong context,
                                                                                   jstring text)
{
    // The 0 is only there because withText needs a result type; this native returns nothing.
    withText(env, 0, [&] {
        cairo_t* cr = fromHandle<cairo_t>(context);
        {
            // The inner scope ends the string's life before the status check can leave an
            // exception pending. The same shape is used wherever text is passed.
            const native::JniString characters(env, text);
            // Drawing starts at the current point and moves it on by the text's advance, so a
            // second call continues after the first.
            cairo_show_text(cr, characters.utf8());
        }
        canvas::throwCairoException(env, cairo_status(cr));
        return 0;
    });
}

JNIEXPORT void JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_drawText(
    JNIEnv* env, jclass, jlong context, jstring text, jdouble x, jdouble y, jdouble red, jdouble green,
    jdouble blue, jdouble alpha, jint scaleFactor)
{
    withText(env, 0, [&] {
        cairo_t* cr = fromHandle<cairo_t>(context);
        {
            const native::JniString characters(env, text);
            // The colour travels with the call, in the order red, green, blue, alpha, instead of
            // being set as the source here.
            canvas::drawSubpixelText(cr, characters.utf8(), x, y, {red, green, blue, alpha}, scaleFactor);
        }
        canvas::throwCairoException(env, cairo_status(cr));
        return 0;
    });
}

JNIEXPORT jobject JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_getClipBounds(JNIEnv* env,
                                                                                           jclass,
                                                                                           jlong context)
{
    double x1, y1, x2, y2;
    // The bounds are in user space, so they change with the matrix. An empty clip, or a context in
    // error, gives zeros; nothing is raised.
    cairo_clip_extents(fromHandle<cairo_t>(context), &x1, &y1, &x2, &y2);
    return rectangleFromCorners(env, x1, y1, x2, y2);
}

JNIEXPORT jobject JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_getFloatClipBounds(JNIEnv* env,
                                                                                                jclass,
                                                                                                jlong context)
{
    double x1, y1, x2, y2;
    cairo_clip_extents(fromHandle<cairo_t>(context), &x1, &y1, &x2, &y2);
    const auto& cache = canvas::members();
    // The size is subtracted in double and narrowed afterwards. With x1 = 16777217 and x2 =
    // 16777219 the width is 2; narrowing first would round the corners to 16777216 and 16777220
    // and give 4.
    return canvas::newValueObject(env, cache.floatRectangle, cache.floatRectangleInit,
                                  static_cast<jfloat>(x1), static_cast<jfloat>(y1),
                                  static_cast<jfloat>(x2 - x1), static_cast<jfloat>(y2 - y1));
}

JNIEXPORT jobject JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_getStrokeExtents(JNIEnv* env,
                                                                                              jclass,
                                                                                              jlong context)
{
    cairo_t* cr = fromHandle<cairo_t>(context);
    double x1, y1, x2, y2;
    // Counts line width, caps, joins and dashes but not the clip. With an identity matrix, a line
    // from (2, 5) to (10, 5) of width 2 with butt caps gives corners (2, 4) and (10, 6), returned
    // as 2, 4, 8, 2.
    cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    jobject result = rectangleFromCorners(env, x1, y1, x2, y2);
    // Checked last because a Java object must not be constructed while an exception is pending.
    // The extents are zeros if the context was already in error.
    canvas::throwCairoException(env, cairo_status(cr));
    return result;
}

JNIEXPORT jobject JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_getFillExtents(JNIEnv* env,
                                                                                            jclass,
                                                                                            jlong context)
{
    cairo_t* cr = fromHandle<cairo_t>(context);
    double x1, y1, x2, y2;
    // Depends on the fill rule and leaves out line width and clip; an empty path gives zeros.
    cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
    jobject result = rectangleFromCorners(env, x1, y1, x2, y2);
    canvas::throwCairoException(env, cairo_status(cr));
    return result;
}

JNIEXPORT jobject JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_getFontExtents(JNIEnv* env,
                                                                                            jclass,
                                                                                            jlong context)
{
    cairo_t* cr = fromHandle<cairo_t>(context);
    cairo_font_extents_t extents;
    // Measured in user space with the context's current font, so a font size of 12 gives the same
    // scale of values whatever the matrix, apart from hinting.
    cairo_font_extents(cr, &extents);
    const auto& cache = canvas::members();
    jobject result =
        canvas::newValueObject(env, cache.fontExtents, cache.fontExtentsInit, extents.ascent, extents.descent,
                               extents.height, extents.max_x_advance, extents.max_y_advance);
    // Raised after the object is built, for the same reason as in getStrokeExtents.
    canvas::throwCairoException(env, cairo_status(cr));
    return result;
}

JNIEXPORT jobject JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_getTextExtents(JNIEnv* env,
                                                                                            jclass,
                                                                                            jlong context,
                                                                                            jstring text)
{
    // The null is the result when the text cannot be read; an exception is then pending.
    return withText(env, jobject{nullptr}, [&] {
        cairo_t* cr = fromHandle<cairo_t>(context);
        cairo_text_extents_t extents;
        {
            const native::JniString characters(env, text);
            // Measures without drawing and without moving the current point. Trailing spaces add
            // to the advance but not to the width.
            cairo_text_extents(cr, characters.utf8(), &extents);
        }
        const auto& cache = canvas::members();
        jobject result = canvas::newValueObject(env, cache.textExtents, cache.textExtentsInit,
                                                extents.x_bearing, extents.y_bearing, extents.width,
                                                extents.height, extents.x_advance, extents.y_advance);
        // The result already exists here, so raising cannot disturb its construction; Java sees
        // the exception, not the object.
        canvas::throwCairoException(env, cairo_status(cr));
        return result;
    });
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_isInStroke(JNIEnv*, jclass,
                                                                                         jlong context,
                                                                                         jdouble x, jdouble y)
{
    // Tests the point, in user space, against what stroke would paint, ignoring the clip. A
    // context in error answers false, and nothing is raised here.
    return cairo_in_stroke(fromHandle<cairo_t>(context), x, y) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_isInFill(JNIEnv*, jclass,
                                                                                       jlong context,
                                                                                       jdouble x, jdouble y)
{
    // The fill rule decides: for two nested rectangles drawn in the same direction, a point in the
    // inner one is inside under the winding rule and outside under even-odd.
    return cairo_in_fill(fromHandle<cairo_t>(context), x, y) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_com_tenvol_graphics_cairo_CairoGraphicsOutput_convertPositionToSurfacePosition(
    JNIEnv* env, jclass, jlong context, jobject point)
{
    // The point is both input and output: its fields are overwritten, so a caller that still needs
    // the user position must copy it first.
    const auto& cache = canvas::members();
    double x = env->GetDoubleField(point, cache.pointX);
    double y = env->GetDoubleField(point, cache.pointY);
    // Both coordinates are needed at once, because a rotation mixes them. After translate(10, 20)
    // and then scale(2, 2), the point (3, 4) becomes (3 * 2 + 10, 4 * 2 + 20) = (16, 28).
    cairo_user_to_device(fromHandle<cairo_t>(context), &x, &y);
    env->SetDoubleField(point, cache.pointX, x);
    env->SetDoubleField(point, cache.pointY, y);
}

} // extern "C"
