/*
 * Calls the canvas natives by Java method name and JNI signature and checks what they leave in
 * real cairo surfaces and contexts: pixels, extents, dash counts, converted points and exception
 * texts. The fixture tests follow one path: create an image surface, get a context handle for it,
 * draw, dispose the handle, then expect the pending exception text to be empty. A cairo context
 * keeps its first error, so the test that breaks its context reads the exception after each call.
 * The last two tests use no canvas and cover status messages and failed Java look-ups.
 */
#include "native/canvas-bridge/CairoStatus.h"
#include "native/canvas-bridge/CanvasTest.h"
#include "native/canvas-bridge/MemberCache.h"

#include <array>
#include <functional>
#include <memory>

namespace canvas::test {
namespace {

using SurfacePointer = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Ties the surface to the enclosing scope. Cairo clears a new image to zero, which is why the
// tests can expect 0 in pixels they never drew.
SurfacePointer ownedImage(cairo_format_t format, int width, int height)
{
    return {cairo_image_surface_create(format, width, height), &cairo_surface_destroy};
}

class GraphicsOutputTest : public CanvasTest
{
protected:
    // The rectangle's four fields, as x, y, width, height.
    std::array<double, 4> rectangleOf(jobject rectangle)
    {
        return {doubleField(rectangle, "x"), doubleField(rectangle, "y"), doubleField(rectangle, "width"),
                doubleField(rectangle, "height")};
    }

    // The double parameters convert integer arguments such as fillRectangle(cr, 2, 1, 3, 2, ...)
    // before they are passed on; the eight D entries of the signature need real doubles.
    void fillRectangle(jlong cr, double x, double y, double width, double height, double red, double green,
                       double blue, double alpha)
    {
        draw("fillRectangle", "(JDDDDDDDD)V", cr, x, y, width, height, red, green, blue, alpha);
    }
};

TEST_F(GraphicsOutputTest, AlignedFillsWithoutAntialiasingAreExactOnArgbAndA8)
{
    for (cairo_format_t format : {CAIRO_FORMAT_ARGB32, CAIRO_FORMAT_A8}) {
        auto surface = ownedImage(format, 8, 6);
        const jlong cr = createContext(surface.get());
        // With antialiasing off a pixel is either fully covered or untouched, so the loop below
        // can compare for equality.
        draw("setAntialiasMode", "(JI)V", cr, jint{CAIRO_ANTIALIAS_NONE});
        // A path built before the fill is filled with the rectangle.
        draw("rectangle", "(JDDDD)V", cr, 0.0, 5.0, 1.0, 1.0);
        fillRectangle(cr, 2, 1, 3, 2, 0.0, 1.0, 0.0, 1.0);
        // The colour stays the source; the path is consumed.
        EXPECT_FALSE(cairo_has_current_point(native::fromHandle<cairo_t>(cr)));
        draw("rectangle", "(JDDDD)V", cr, 6.0, 0.0, 1.0, 1.0);
        draw("fill", "(J)V", cr);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // The rectangle (2, 1, 3, 2) covers columns 2 to 4 and rows 1 to 2. Pixel (0, 5)
                // comes from the path pending before that fill, and (6, 0) from the later fill,
                // which sets no colour of its own.
                const bool inside =
                    (x >= 2 && x < 5 && y >= 1 && y < 3) || (x == 0 && y == 5) || (x == 6 && y == 0);
                // Opaque green reads as 0xFF00FF00 in ARGB32, while A8 stores alpha alone and
                // reads as 255.
                if (format == CAIRO_FORMAT_ARGB32)
                    EXPECT_EQ(pixel32(surface.get(), x, y), inside ? 0xFF00FF00u : 0u) << x << "," << y;
                else
                    EXPECT_EQ(pixel8(surface.get(), x, y), inside ? 255u : 0u) << x << "," << y;
            }
        draw("dispose", "(J)V", cr);
    }
    EXPECT_EQ(takeCairoException(), "");
}

// Cairo reports extents as two corners. The path runs from (5, 6) to (35, 46), so corners passed
// through unchanged would show 35 and 46 where the sizes 30 and 40 are expected.
TEST_F(GraphicsOutputTest, ClipAndFillExtentsAreLeftTopWidthHeight)
{
    auto surface = ownedImage(CAIRO_FORMAT_A8, 200, 200);
    const jlong cr = createContext(surface.get());
    draw("rectangle", "(JDDDD)V", cr, 5.0, 6.0, 30.0, 40.0);
    EXPECT_EQ(rectangleOf(draw<jobject>("getFillExtents", "(J)Lcom/tenvol/base/geom/DoubleRectangle;", cr)),
              (std::array<double, 4>{5, 6, 30, 40}));
    // Half the line width lies on each side of the outline, so the box grows by 1 all round: (4,
    // 5) to (36, 47), which is 32 by 42.
    draw("setLineWidth", "(JD)V", cr, 2.0);
    EXPECT_EQ(rectangleOf(draw<jobject>("getStrokeExtents", "(J)Lcom/tenvol/base/geom/DoubleRectangle;", cr)),
              (std::array<double, 4>{4, 5, 32, 42}));
    // Extents leave the path in place. Without this call the clip below would also take in the
    // first rectangle, and its bounds would become 5, 6, 105, 64.
    draw("newPath", "(J)V", cr);

    // A clip can only shrink, so restore is what brings back the full surface. The later clip
    // covers device pixels 100 to 150 both ways and would be empty inside this one, which ends at
    // row 70.
    draw("save", "(J)V", cr);
    draw("rectangle", "(JDDDD)V", cr, 10.0, 20.0, 100.0, 50.0);
    draw("clip", "(J)V", cr);
    EXPECT_EQ(rectangleOf(draw<jobject>("getClipBounds", "(J)Lcom/tenvol/base/geom/DoubleRectangle;", cr)),
              (std::array<double, 4>{10, 20, 100, 50}));
    jobject bounds = draw<jobject>("getFloatClipBounds", "(J)Lcom/tenvol/base/geom/FloatRectangle;", cr);
    EXPECT_EQ(floatField(bounds, "x"), 10.0f);
    EXPECT_EQ(floatField(bounds, "height"), 50.0f);
    draw("restore", "(J)V", cr);

    // A bound of 0.1 in user space, exact in device space under a scale of 1000.
    draw("scale", "(JDD)V", cr, 1000.0, 1000.0);
    draw("rectangle", "(JDDDD)V", cr, 0.1, 0.1, 0.05, 0.05);
    draw("clip", "(J)V", cr);
    bounds = draw<jobject>("getFloatClipBounds", "(J)Lcom/tenvol/base/geom/FloatRectangle;", cr);
    // The device edge 100 divided by 1000 gives 0.1 as a double, and narrowing that must give
    // exactly the float 0.1f, so no tolerance is needed.
    EXPECT_EQ(floatField(bounds, "x"), 0.1f);
    EXPECT_EQ(floatField(bounds, "y"), 0.1f);
    draw("dispose", "(J)V", cr);
    EXPECT_EQ(takeCairoException(), "");
}

TEST_F(GraphicsOutputTest, DashesPathsAndPositions)
{
    auto surface = ownedImage(CAIRO_FORMAT_A8, 20, 20);
    const jlong cr = createContext(surface.get());
    cairo_t* context = native::fromHandle<cairo_t>(cr);
    jdoubleArray dashes = env->NewDoubleArray(2);
    const jdouble values[2] = {2, 3};
    env->SetDoubleArrayRegion(dashes, 0, 2, values);
    draw("setDash", "(J[DD)V", cr, dashes, 1.0);
    EXPECT_EQ(cairo_get_dash_count(context), 2);
    // An empty array is accepted and turns dashing off, which shows as the count falling from 2 to
    // 0.
    draw("setDash", "(J[DD)V", cr, env->NewDoubleArray(0), 0.0);
    EXPECT_EQ(cairo_get_dash_count(context), 0);

    // A copied path appended again fills the same area.
    draw("rectangle", "(JDDDD)V", cr, 1.0, 2.0, 3.0, 4.0);
    // The handle refers to a copy that newPath does not touch. It stays valid until
    // CairoPath.dispose below, which the caller must call.
    const jlong path = draw<jlong>("copyPath", "(J)J", cr);
    // Emptying the path first makes the later hit meaningful: (2, 3) lies inside the rectangle
    // from (1, 2) to (4, 6), so it must miss now and hit only after appendPath.
    draw("newPath", "(J)V", cr);
    EXPECT_FALSE(draw<jboolean>("isInFill", "(JDD)Z", cr, 2.0, 3.0));
    draw("appendPath", "(JJ)V", cr, path);
    EXPECT_TRUE(draw<jboolean>("isInFill", "(JDD)Z", cr, 2.0, 3.0));
    call(cairoPackage + "CairoPath", "dispose", "(J)V", path);

    draw("translate", "(JDD)V", cr, 3.0, 4.0);
    jclass pointClass = env->FindClass("com/tenvol/base/geom/DoublePoint");
    jobject point = env->NewObject(pointClass, env->GetMethodID(pointClass, "<init>", "(DD)V"), 1.0, 1.0);
    // The native returns nothing and writes the result into the point it was given: (1, 1) moved
    // by (3, 4) becomes (4, 5).
    draw("convertPositionToSurfacePosition", "(JLcom/tenvol/base/geom/DoublePoint;)V", cr, point);
    EXPECT_EQ(doubleField(point, "mX"), 4.0);
    EXPECT_EQ(doubleField(point, "mY"), 5.0);
    draw("dispose", "(J)V", cr);
    EXPECT_EQ(takeCairoException(), "");
}

TEST_F(GraphicsOutputTest, AnErrorContextRaisesOnEveryCheckedNativeAndNeverOnTheOthers)
{
    auto surface = ownedImage(CAIRO_FORMAT_ARGB32, 4, 4);
    const jlong cr = createContext(surface.get());
    const std::string invalidRestore = cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE);
    // No save precedes this restore, so the context enters the invalid-restore state and stays
    // there for all calls below.
    draw("restore", "(J)V", cr);
    EXPECT_EQ(takeCairoException(), invalidRestore);

    // These natives must stay silent although the context is already in error. The names only
    // label a failed expectation, and the lambdas capture the handle by reference, so they must
    // run before it is disposed.
    const std::vector<std::pair<const char*, std::function<void()>>> unchecked = {
        {"scale", [&] { draw("scale", "(JDD)V", cr, 2.0, 2.0); }},
        {"translate", [&] { draw("translate", "(JDD)V", cr, 1.0, 1.0); }},
        {"rotate", [&] { draw("rotate", "(JD)V", cr, 1.0); }},
        {"isInStroke", [&] { draw<jboolean>("isInStroke", "(JDD)Z", cr, 0.0, 0.0); }},
        {"isInFill", [&] { draw<jboolean>("isInFill", "(JDD)Z", cr, 0.0, 0.0); }},
        {"getClipBounds",
         [&] { draw<jobject>("getClipBounds", "(J)Lcom/tenvol/base/geom/DoubleRectangle;", cr); }},
    };
    for (const auto& [name, native] : unchecked) {
        native();
        EXPECT_EQ(takeCairoException(), "") << name;
    }
    // Each of these must raise again with the text of the first error, since cairo keeps that
    // status and ignores the drawing request itself.
    const std::vector<std::pair<const char*, std::function<void()>>> checked = {
        {"save", [&] { draw("save", "(J)V", cr); }},
        {"moveTo", [&] { draw("moveTo", "(JDD)V", cr, 1.0, 1.0); }},
        {"setColor", [&] { draw("setColor", "(JDDDD)V", cr, 1.0, 0.0, 0.0, 1.0); }},
        {"fillRectangle", [&] { fillRectangle(cr, 0, 0, 1, 1, 1, 1, 1, 1); }},
        {"getFillExtents",
         [&] { draw<jobject>("getFillExtents", "(J)Lcom/tenvol/base/geom/DoubleRectangle;", cr); }},
    };
    for (const auto& [name, native] : checked) {
        native();
        EXPECT_EQ(takeCairoException(), invalidRestore) << name;
    }
    // Disposing a context that is in error must raise nothing.
    draw("dispose", "(J)V", cr);
    EXPECT_EQ(takeCairoException(), "");
}

// The second argument is a system error code. It appears in the text only for the no-memory
// status; the same 8 leaves the invalid-restore text unchanged.
TEST(CairoStatusMessage, NoMemoryNamesTheSystemErrorOthersUseCairosText)
{
    EXPECT_EQ(cairoStatusMessage(CAIRO_STATUS_NO_MEMORY, 8),
              "CAIRO_STATUS_NO_MEMORY umbrella win32 error code: 8");
    EXPECT_EQ(cairoStatusMessage(CAIRO_STATUS_INVALID_RESTORE, 8),
              cairo_status_to_string(CAIRO_STATUS_INVALID_RESTORE));
}

TEST(MemberCacheInit, AMissingMemberIsPrintedAndEndsTheProcessWithOne)
{
    // This style runs the test binary again for each expected exit. A plain fork would copy only
    // the calling thread, and a running JVM needs its other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs inside the child process, so the environment is fetched there. DoublePoint is found
    // first, which leaves the look-up passed in as the one that ends the process.
    auto lookUp = [](const std::function<void(JNIEnv*, jclass)>& missing) {
        JNIEnv* env = native::testsupport::jvmEnvironment();
        missing(env, findClassOrExit(env, "com/tenvol/base/geom/DoublePoint"));
    };
    EXPECT_EXIT(lookUp([](JNIEnv* env, jclass) { findClassOrExit(env, "com/tenvol/Missing"); }),
                testing::ExitedWithCode(1), "Could not find class com/tenvol/Missing\n");
    EXPECT_EXIT(lookUp([](JNIEnv* env, jclass type) { findConstructorOrExit(env, type, "(I)V"); }),
                testing::ExitedWithCode(1), "Could not find constructor with signature \\(I\\)V\n");
    EXPECT_EXIT(lookUp([](JNIEnv* env, jclass type) { findFieldOrExit(env, type, "mZ", "D"); }),
                testing::ExitedWithCode(1), "Could not find field mZ with signature D\n");
    // The expected text is a regular expression, so the parentheses and the bracket of the JNI
    // signature are escaped.
    EXPECT_EXIT(lookUp([](JNIEnv* env, jclass type) { findMethodOrExit(env, type, "read", "([B)I"); }),
                testing::ExitedWithCode(1), "Could not find method read with signature \\(\\[B\\)I\n");
}

} // namespace
} // namespace canvas::test
