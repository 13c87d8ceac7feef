/*
 * Exercises surfaces and patterns through their Java entry points and judges them by the pixels,
 * documents and exceptions that come out. One test picture is drawn on image, PDF and SVG surfaces
 * alike; the files are turned back into images by command-line tools and compared with the picture
 * drawn directly. Files go to a folder made for each test and removed after it. Handles returned
 * by the entry points are disposed of by the test, and a document has to be disposed of before its
 * file is read.
 */
#include "native/canvas-bridge/CanvasTest.h"

#include <cairo-pdf.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace canvas::test {
namespace {

namespace fs = std::filesystem;
using native::fromHandle;
using native::toHandle;

const std::string bitmapSurface = cairoPackage + "CairoBitmapSurface";
const std::string imageSurfaceClass = cairoPackage + "CairoImageSurface";

// Collects what the command prints to standard output; lines longer than the buffer arrive in
// pieces and are joined. When the pipe cannot be opened the text is empty, so a search in it
// fails.
std::string output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    return text;
}

class SurfacesTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        // The unique name keeps tests that run at the same time out of each other's files.
        folder = fs::temp_directory_path() / uniqueName("surfaces");
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        CanvasTest::TearDown();
    }

    // The test picture: a white page with a red and a half-blue rectangle on whole pixels.
    void drawPicture(jlong surface)
    {
        // The context is made and disposed of here because a document is finished only when no
        // context refers to its surface any more.
        const jlong cr = draw<jlong>("create", "(J)J", surface);
        draw("setAntialiasMode", "(JI)V", cr, jint{CAIRO_ANTIALIAS_NONE});
        draw("fillRectangle", "(JDDDDDDDD)V", cr, 0.0, 0.0, 60.0, 40.0, 1.0, 1.0, 1.0, 1.0);
        draw("fillRectangle", "(JDDDDDDDD)V", cr, 10.0, 5.0, 30.0, 20.0, 1.0, 0.0, 0.0, 1.0);
        draw("fillRectangle", "(JDDDDDDDD)V", cr, 30.0, 15.0, 20.0, 20.0, 0.0, 0.0, 1.0, 0.5);
        draw("dispose", "(J)V", cr);
    }

    // Pixels of two RGB images that differ by more than a few levels in some channel.
    static int differingPixels(cairo_surface_t* a, cairo_surface_t* b)
    {
        // A difference in size is recorded as a failure but does not stop the count, which then
        // covers the area common to both images.
        EXPECT_EQ(cairo_image_surface_get_width(a), cairo_image_surface_get_width(b));
        EXPECT_EQ(cairo_image_surface_get_height(a), cairo_image_surface_get_height(b));
        int differing = 0;
        for (int y = 0; y < std::min(cairo_image_surface_get_height(a), cairo_image_surface_get_height(b));
             ++y)
            for (int x = 0; x < std::min(cairo_image_surface_get_width(a), cairo_image_surface_get_width(b));
                 ++x) {
                const std::uint32_t p = pixel32(a, x, y), q = pixel32(b, x, y);
                // The top byte is left out because RGB24 does not define it. The casts to int keep
                // a negative difference from wrapping round as an unsigned number.
                for (int shift : {0, 8, 16})
                    if (std::abs(static_cast<int>((p >> shift) & 255) -
                                 static_cast<int>((q >> shift) & 255)) > 4) {
                        ++differing;
                        break;
                    }
            }
        return differing;
    }

    jbyteArray javaBytes(const std::vector<char>& bytes)
    {
        jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                                reinterpret_cast<const jbyte*>(bytes.data()));
        return array;
    }

    // The stream delivers the bytes up to end and then either ends or throws an IOException, so a
    // test can cut a PNG off in both ways.
    jobject chunkedStream(const std::vector<char>& bytes, std::size_t end, bool throwsAtEnd)
    {
        jclass type = env->FindClass("com/tenvol/testsupport/ChunkedInputStream");
        return env->NewObject(type, env->GetMethodID(type, "<init>", "([BIZ)V"), javaBytes(bytes),
                              static_cast<jint>(end), throwsAtEnd ? JNI_TRUE : JNI_FALSE);
    }

    fs::path folder;
};

TEST_F(SurfacesTest, StridesAreCairosRoundedUpToFourBytes)
{
    EXPECT_EQ(call<jint>(bitmapSurface, "strideForWidthNative", "(II)I", jint{CAIRO_FORMAT_ARGB32}, jint{10}),
              40);
    // Ten pixels of one byte each are padded to the next multiple of four.
    EXPECT_EQ(call<jint>(bitmapSurface, "strideForWidthNative", "(II)I", jint{CAIRO_FORMAT_A8}, jint{10}),
              12);
}

TEST_F(SurfacesTest, BitmapSurfacesDrawIntoTheApplicationsMemoryAndRefuseWhatWouldOverrun)
{
    // Rows are four words apart for three pixels, a stride of 16 bytes, so the last word of each
    // row is padding and the buffer has 48 bytes.
    std::vector<std::uint32_t> memory(4 * 3, 0);
    jobject buffer = env->NewDirectByteBuffer(memory.data(), static_cast<jlong>(memory.size() * 4));
    const char* signature = "(Ljava/nio/ByteBuffer;IIII)J";
    const jlong surface = call<jlong>(bitmapSurface, "create", signature, buffer, jint{3}, jint{3}, jint{16},
                                      jint{CAIRO_FORMAT_ARGB32});
    ASSERT_NE(surface, 0) << takeCairoException();
    const jlong cr = createContext(fromHandle<cairo_surface_t>(surface));
    draw("fillRectangle", "(JDDDDDDDD)V", cr, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0);
    draw("dispose", "(J)V", cr);
    // cairo may hold drawing back until it is flushed, so the memory is read only after this.
    call(cairoPackage + "CairoSurface", "flush", "(J)V", surface);
    call(cairoPackage + "CairoSurface", "dispose", "(J)V", surface);
    // Row 1 starts at word 4, so the filled pixel (1, 1) is word 5 and its right neighbour word 6.
    EXPECT_EQ(memory[4 * 1 + 1], 0xFF0000FFu);
    EXPECT_EQ(memory[4 * 1 + 2], 0u);
    EXPECT_EQ(memory[3], 0u) << "the padding of a row stays";

    struct Refused
    {
        const char* what;
        jint width, height, stride;
        std::string message;
    };
    // Three ARGB32 pixels need 12 bytes a row, so 8 is too short; four rows of 16 need 64 bytes
    // where the buffer has 48.
    const std::vector<Refused> refused = {
        {"stride below the width's", 3, 3, 8, cairo_status_to_string(CAIRO_STATUS_INVALID_STRIDE)},
        {"rows beyond the buffer", 3, 4, 16, cairo_status_to_string(CAIRO_STATUS_INVALID_SIZE)},
    };
    for (const auto& [what, width, height, stride, message] : refused) {
        EXPECT_EQ(call<jlong>(bitmapSurface, "create", signature, buffer, width, height, stride,
                              jint{CAIRO_FORMAT_ARGB32}),
                  0)
            << what;
        EXPECT_EQ(takeCairoException(), message) << what;
    }
    // A bare address has no capacity to check, but the stride rule applies to it in the same way.
    EXPECT_EQ(call<jlong>(bitmapSurface, "createForAddress", "(JIIII)J", toHandle(memory.data()), jint{3},
                          jint{3}, jint{8}, jint{CAIRO_FORMAT_ARGB32}),
              0);
    EXPECT_EQ(takeCairoException(), cairo_status_to_string(CAIRO_STATUS_INVALID_STRIDE));

    // The buffer has 64 bytes and the surface would need 16, so it is refused for living on the
    // Java heap and not for its size.
    jobject heap = call<jobject>("java/nio/ByteBuffer", "allocate", "(I)Ljava/nio/ByteBuffer;", jint{64});
    EXPECT_EQ(call<jlong>(bitmapSurface, "create", signature, heap, jint{2}, jint{2}, jint{8},
                          jint{CAIRO_FORMAT_ARGB32}),
              0);
    EXPECT_EQ(takeCairoException(), "Could not get direct buffer address to create cairo image surface");
}

TEST_F(SurfacesTest, PngFromAFileAndFromAJavaStreamDecodeAlike)
{
    cairo_surface_t* original = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 60, 40);
    drawPicture(toHandle(original));
    const std::string path = (folder / "picture.png").string();
    ASSERT_EQ(cairo_surface_write_to_png(original, path.c_str()), CAIRO_STATUS_SUCCESS);
    std::ifstream file(path, std::ios::binary);
    // The stream is fed the very bytes of the file, so a difference between the two images could
    // come only from the way they are read.
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};

    const jlong fromFile =
        call<jlong>(imageSurfaceClass, "createFromPngFile", "(Ljava/lang/String;)J", string(path));
    ASSERT_NE(fromFile, 0);
    EXPECT_EQ(call<jint>(imageSurfaceClass, "getWidth", "(J)I", fromFile), 60);
    EXPECT_EQ(call<jint>(imageSurfaceClass, "getHeight", "(J)I", fromFile), 40);
    const char* streamSignature = "(Ljava/io/InputStream;)J";
    const jlong fromStream = call<jlong>(imageSurfaceClass, "createFromPngStreamNative", streamSignature,
                                         chunkedStream(bytes, bytes.size(), false));
    ASSERT_NE(fromStream, 0);
    EXPECT_EQ(differingPixels(fromHandle<cairo_surface_t>(fromFile), fromHandle<cairo_surface_t>(fromStream)),
              0);
    // Comparing the two decoded images alone would miss an error common to both, so one is also
    // held against the picture as drawn.
    EXPECT_EQ(differingPixels(fromHandle<cairo_surface_t>(fromFile), original), 0);
    for (jlong surface : {fromFile, fromStream})
        call(cairoPackage + "CairoSurface", "dispose", "(J)V", surface);
    cairo_surface_destroy(original);

    EXPECT_EQ(call<jlong>(imageSurfaceClass, "createFromPngFile", "(Ljava/lang/String;)J",
                          string(path + ".missing")),
              0);
    // Half a PNG that simply ends gives 0 and raises nothing, the same as the missing file above.
    EXPECT_EQ(call<jlong>(imageSurfaceClass, "createFromPngStreamNative", streamSignature,
                          chunkedStream(bytes, bytes.size() / 2, false)),
              0);
    EXPECT_EQ(takeCairoException(), "");
    // When the stream itself throws, the result is again 0, but the stream's own exception stays
    // pending and must reach the caller unchanged.
    EXPECT_EQ(call<jlong>(imageSurfaceClass, "createFromPngStreamNative", streamSignature,
                          chunkedStream(bytes, bytes.size() / 2, true)),
              0);
    const auto pending = native::testsupport::takeJavaException(env);
    EXPECT_EQ(pending.className, "java.io.IOException");
    EXPECT_EQ(pending.message, "the stream broke");
}

TEST_F(SurfacesTest, PdfAndSvgDocumentsRenderAsTheImageSurfaceDoes)
{
    cairo_surface_t* expected = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 60, 40);
    drawPicture(toHandle(expected));
    struct Document
    {
        std::string className, file, render;
    };
    // Both tools leave their image at the document's path with .png appended: pdftoppm takes the
    // input first and adds the suffix itself, rsvg-convert takes the output first. As both slots
    // get the same path, one snprintf call serves both. At 72 dots per inch one point becomes one
    // pixel, so the page comes out as 60 × 40.
    const std::vector<Document> documents = {
        {"CairoPdfSurface", "picture.pdf", "pdftoppm -r 72 -singlefile -png '%s' '%s'"},
        {"CairoSvgSurface", "picture.svg", "rsvg-convert -w 60 -h 40 -o '%s.png' '%s'"},
    };
    for (const auto& document : documents) {
        const std::string path = (folder / document.file).string();
        const jlong surface = call<jlong>(cairoPackage + document.className, "create",
                                          "(Ljava/lang/String;DD)J", string(path), 60.0, 40.0);
        ASSERT_NE(surface, 0) << takeCairoException();
        drawPicture(surface);
        // This drops the last reference and completes the file; a tool run before it would find an
        // unfinished document.
        call(cairoPackage + "CairoSurface", "dispose", "(J)V", surface);
        if (document.file.ends_with(".pdf")) {
            EXPECT_NE(output("pdfinfo '" + path + "'").find("60 x 40 pts"), std::string::npos);
        }
        char command[1024];
        std::snprintf(command, sizeof command, document.render.c_str(), path.c_str(), path.c_str());
        ASSERT_EQ(std::system(command), 0) << command;
        cairo_surface_t* rendered = cairo_image_surface_create_from_png((path + ".png").c_str());
        ASSERT_EQ(cairo_surface_status(rendered), CAIRO_STATUS_SUCCESS) << document.file;
        // Edges may be antialiased by the reader; the areas agree.
        EXPECT_LE(differingPixels(rendered, expected), 60 * 40 / 50) << document.file;
        cairo_surface_destroy(rendered);
    }
    cairo_surface_destroy(expected);
    // A file that cannot be written: the error surface's status is raised (its handle is lost with
    // the call).
    call<jlong>(cairoPackage + "CairoPdfSurface", "create", "(Ljava/lang/String;DD)J",
                string((folder / "missing" / "x.pdf").string()), 10.0, 10.0);
    EXPECT_EQ(takeCairoException(), cairo_status_to_string(CAIRO_STATUS_WRITE_ERROR));
}

TEST_F(SurfacesTest, GradientsAndMeshesPaintAndStopsOnAMeshRaiseWhenDrawn)
{
    const std::string gradient = cairoPackage + "CairoGradient";
    const std::string mesh = cairoPackage + "CairoMeshPattern";
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 2);
    const jlong cr = createContext(target);

    // The gradient runs along x from 0 to 10, one pixel per tenth. Pixel 0 has its centre at 0.5,
    // about 13 of 255, and pixel 9 at 9.5, about 242, which is where the bounds of 20 and 235 come
    // from.
    const jlong linear = call<jlong>(gradient, "createLinearGradientPattern", "(DDDD)J", 0.0, 0.0, 10.0, 0.0);
    call(gradient, "addColorStopRGB", "(JDDDD)V", linear, 0.0, 0.0, 0.0, 0.0);
    call(gradient, "addColorStopRGBA", "(JDDDDD)V", linear, 1.0, 1.0, 1.0, 1.0, 1.0);
    draw("setColor", "(JJ)V", cr, linear);
    draw("paint", "(J)V", cr);
    EXPECT_LT(pixel32(target, 0, 0) & 255, 20u);
    EXPECT_GT(pixel32(target, 9, 0) & 255, 235u);
    // The context still has the gradient as its source and keeps it alive by its own reference
    // until the source is replaced.
    call(cairoPackage + "CairoPattern", "dispose", "(J)V", linear);

    const jlong patch = call<jlong>(mesh, "createMeshPattern", "()J");
    call(mesh, "beginPatch", "(J)V", patch);
    // The patch reaches one unit beyond the 10 × 2 target on all sides, so its edges cannot thin
    // out the tested pixel. The curve's control points lie on x = 11, which makes it a straight
    // side, and endPatch closes the fourth side.
    call(mesh, "moveTo", "(JDD)V", patch, -1.0, -1.0);
    call(mesh, "lineTo", "(JDD)V", patch, 11.0, -1.0);
    call(mesh, "curveTo", "(JDDDDDD)V", patch, 11.0, 0.0, 11.0, 2.0, 11.0, 3.0);
    call(mesh, "lineTo", "(JDD)V", patch, -1.0, 3.0);
    // With the same green in all four corners interpolation yields that green everywhere, so the
    // pixel can be compared exactly.
    for (jint corner = 0; corner < 4; ++corner)
        call(mesh, "setCornerColor", "(JIDDDD)V", patch, corner, 0.0, 1.0, 0.0, 1.0);
    call(mesh, "endPatch", "(J)V", patch);
    draw("setColor", "(JJ)V", cr, patch);
    draw("paint", "(J)V", cr);
    EXPECT_EQ(pixel32(target, 5, 1), 0xFF00FF00u);
    EXPECT_EQ(takeCairoException(), "");

    // Colour stops belong to gradients; cairo marks a mesh that is given one with a type mismatch
    // instead of adding the stop.
    call(gradient, "addColorStopRGB", "(JDDDD)V", patch, 0.5, 1.0, 0.0, 0.0);
    EXPECT_EQ(takeCairoException(), "") << "a pattern keeps its error until it is used";
    // Setting the pattern as the source copies its error into the context, where the check after
    // the call finds it. A context in error stays so, hence only releases follow.
    draw("setColor", "(JJ)V", cr, patch);
    EXPECT_EQ(takeCairoException(), cairo_status_to_string(CAIRO_STATUS_PATTERN_TYPE_MISMATCH));
    call(cairoPackage + "CairoPattern", "dispose", "(J)V", patch);
    draw("dispose", "(J)V", cr);
    cairo_surface_destroy(target);
}

TEST_F(SurfacesTest, SvgImagesHaveNoNativeState)
{
    const std::string svgImage = cairoPackage + "CairoSVGImage";
    // The path is not opened, so the answer is 0 whatever file it names.
    EXPECT_EQ(call<jlong>(svgImage, "loadSvgWithFilePath", "(Ljava/lang/String;)J", string("/etc/passwd")),
              0);
    EXPECT_EQ(call<jlong>(svgImage, "loadSvgWithData", "([B)J", env->NewByteArray(3)), 0);
    EXPECT_EQ(call<jint>(svgImage, "getWidth", "(J)I", jlong{0}), 0);
    EXPECT_EQ(call<jint>(svgImage, "getHeight", "(J)I", jlong{0}), 0);
    // The handles are 0, as the loaders return them, and neither call may follow them.
    call(svgImage, "render", "(JJ)V", jlong{0}, jlong{0});
    call(svgImage, "dispose", "(J)V", jlong{0});
}

} // namespace
} // namespace canvas::test
