/*
 * Drives the font natives through Java calls and checks the results by reading the same cairo
 * objects directly through their handles. One test covers font options, from cairo's defaults
 * through the four setters. The other builds a scaled font from the toy face and default options,
 * checks its matrices and measurements, then expects a drawing context given that font to measure
 * the same. The fixture fills the member cache first, which the calls returning extents need.
 */
#include "native/canvas-bridge/CanvasTest.h"

#include <array>
#include <vector>

namespace canvas::test {
namespace {

using native::fromHandle;

const std::string fontOptions = cairoPackage + "CairoFontOptions";
const std::string scaledFontClass = cairoPackage + "CairoScaledFont";

class FontsTest : public CanvasTest
{
protected:
    // Every call adds a reference that the tests do not give back.
    jlong toyFace() { return call<jlong>(cairoPackage + "CairoGraphicsSystem", "getToyFontFace", "()J"); }
};

TEST_F(FontsTest, OptionsStartAtCairosDefaultsAndTakeEachSetter)
{
    const jlong options = call<jlong>(fontOptions, "createDefault", "()J");
    auto* object = fromHandle<cairo_font_options_t>(options);
    cairo_font_options_t* defaults = cairo_font_options_create();
    EXPECT_TRUE(cairo_font_options_equal(object, defaults));
    cairo_font_options_destroy(defaults);

    // None of the four values is the default just compared, so a setter that did nothing would
    // fail its check below.
    call(fontOptions, "setAntialiasMode", "(JI)V", options, jint{CAIRO_ANTIALIAS_SUBPIXEL});
    call(fontOptions, "setHintMetrics", "(JI)V", options, jint{CAIRO_HINT_METRICS_OFF});
    call(fontOptions, "setHintStyle", "(JI)V", options, jint{CAIRO_HINT_STYLE_SLIGHT});
    call(fontOptions, "setSubPixelOrder", "(JI)V", options, jint{CAIRO_SUBPIXEL_ORDER_BGR});
    EXPECT_EQ(cairo_font_options_get_antialias(object), CAIRO_ANTIALIAS_SUBPIXEL);
    EXPECT_EQ(cairo_font_options_get_hint_metrics(object), CAIRO_HINT_METRICS_OFF);
    EXPECT_EQ(cairo_font_options_get_hint_style(object), CAIRO_HINT_STYLE_SLIGHT);
    EXPECT_EQ(cairo_font_options_get_subpixel_order(object), CAIRO_SUBPIXEL_ORDER_BGR);
}

TEST_F(FontsTest, AScaledFontOfSizeTwelveMeasuresWithAFontMatrixOfTwelve)
{
    const jlong face = toyFace();
    // Read before the second toyFace() call, which must raise the count of the same cached face:
    // from n to at least n + 1.
    const unsigned references = cairo_font_face_get_reference_count(fromHandle<cairo_font_face_t>(face));
    EXPECT_GT(cairo_font_face_get_reference_count(fromHandle<cairo_font_face_t>(toyFace())), references)
        << "every call takes a reference of its own";
    const jlong options = call<jlong>(fontOptions, "createDefault", "()J");
    const jlong font = call<jlong>(scaledFontClass, "create", "(JJD)J", face, options, 12.0);
    cairo_matrix_t matrix;
    cairo_scaled_font_get_font_matrix(fromHandle<cairo_scaled_font_t>(font), &matrix);
    // Size 12 must appear only as xx and yy; the order here is xx, yx, xy, yy, x0, y0.
    EXPECT_EQ((std::array{matrix.xx, matrix.yx, matrix.xy, matrix.yy, matrix.x0, matrix.y0}),
              (std::array<double, 6>{12, 0, 0, 12, 0, 0}));
    cairo_scaled_font_get_ctm(fromHandle<cairo_scaled_font_t>(font), &matrix);
    EXPECT_EQ((std::array{matrix.xx, matrix.yx, matrix.xy, matrix.yy, matrix.x0, matrix.y0}),
              (std::array<double, 6>{1, 0, 0, 1, 0, 0}));

    jobject metrics =
        call<jobject>(scaledFontClass, "getFontExtents", "(J)Lcom/tenvol/graphics/FontExtents;", font);
    // A loose bound, since the toy face resolves to whatever font the machine offers.
    EXPECT_GT(doubleField(metrics, "ascent"), 5.0);
    const char* textSignature = "(JLjava/lang/String;)Lcom/tenvol/graphics/TextExtents;";
    jobject text = call<jobject>(scaledFontClass, "getTextExtents", textSignature, font, string("Hello"));
    // Five letters at size 12 must advance further than one em.
    EXPECT_GT(doubleField(text, "xAdvance"), 12.0);
    jobject empty = call<jobject>(scaledFontClass, "getTextExtents", textSignature, font, string(""));
    for (const char* field : {"xBearing", "yBearing", "width", "height", "xAdvance", "yAdvance"})
        EXPECT_EQ(doubleField(empty, field), 0.0) << field;

    // A drawing context measures with the same font.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
    const jlong cr = createContext(surface);
    draw("setScaledFont", "(JJ)V", cr, font);
    jobject contextText = draw<jobject>("getTextExtents", textSignature, cr, string("Hello"));
    // Exact equality is intended: the context has an identity matrix and uses the very same scaled
    // font, so no rounding can differ.
    EXPECT_EQ(doubleField(contextText, "xAdvance"), doubleField(text, "xAdvance"));
    jobject contextMetrics = draw<jobject>("getFontExtents", "(J)Lcom/tenvol/graphics/FontExtents;", cr);
    EXPECT_EQ(doubleField(contextMetrics, "ascent"), doubleField(metrics, "ascent"));
    draw("dispose", "(J)V", cr);
    cairo_surface_destroy(surface);
    call(scaledFontClass, "dispose", "(J)V", font);
    // An empty message shows that no checked native above left a CairoException pending.
    EXPECT_EQ(takeCairoException(), "");
}

} // namespace
} // namespace canvas::test
