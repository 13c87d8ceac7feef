/*
 * Loads one font through the bridge's two natives, by path and from bytes, and compares the faces
 * by what they draw, because a handle alone says nothing about the face behind it. The fixture
 * initialises the FreeType library before any load. A handle then goes through a cairo context
 * onto an image, whose pixels and text advance come back as plain values. Input that is no font
 * must give 0, with a message on stderr for bytes and none for a path.
 */
#include "native/canvas-bridge/CanvasTest.h"
#include "native/canvas-bridge/DejaVuSans.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace canvas::test {
namespace {

using native::fromHandle;

const std::string fontBridge = "com/tenvol/graphics/cairo/freetype/FontBridge";
const std::string dejaVuSansFile = dejaVuSansPath;

class FontBridgeTest : public CanvasTest
{
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        static bool initialised = false;
        // SetUp runs for each test, but init must run once per process: a second call would
        // overwrite the shared library pointer that earlier faces were opened from.
        if (!initialised) {
            call(fontBridge, "init", "()V");
            initialised = true;
        }
    }

    jlong fromPath(const std::string& path)
    {
        return call<jlong>(fontBridge, "loadFontFaceWithPath", "(Ljava/lang/String;)J", string(path));
    }

    jlong fromData(const std::vector<char>& bytes)
    {
        jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()),
                                reinterpret_cast<const jbyte*>(bytes.data()));
        const jlong face = call<jlong>(fontBridge, "loadFontFaceWithData", "([B)J", array);
        // Dropping the local reference leaves the array free for collection, so a face that still
        // works afterwards must hold its own copy of the bytes.
        env->DeleteLocalRef(array);
        return face;
    }

    // "Sphinx" in the face at 20 pixels on a small ARGB32 image, with its advance.
    std::pair<std::vector<unsigned char>, double> render(jlong face)
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 30);
        const jlong cr = createContext(surface);
        draw("setFontFace", "(JJ)V", cr, face);
        draw("setFontSize", "(JD)V", cr, 20.0);
        draw("setColor", "(JDDDD)V", cr, 0.0, 0.0, 0.0, 1.0);
        draw("moveTo", "(JDD)V", cr, 2.0, 22.0);
        draw("showText", "(JLjava/lang/String;)V", cr, string("Sphinx"));
        jobject extents = draw<jobject>(
            "getTextExtents", "(JLjava/lang/String;)Lcom/tenvol/graphics/TextExtents;", cr, string("Sphinx"));
        const double advance = doubleField(extents, "xAdvance");
        draw("dispose", "(J)V", cr);
        // Cairo requires a flush before the image memory is read directly.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        // The copy is taken before the surface is destroyed, since data points into the surface.
        // Its size is the stride times the 30 rows, so any row padding is compared too.
        std::vector<unsigned char> pixels(data, data + cairo_image_surface_get_stride(surface) * 30);
        cairo_surface_destroy(surface);
        return {pixels, advance};
    }
};

TEST_F(FontBridgeTest, DejaVuSansFromItsFileAndFromMemoryDrawAlikeAfterTheArrayIsCollected)
{
    std::ifstream file(dejaVuSansFile, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
    // A font file that could not be read leaves the vector empty; stopping here keeps that apart
    // from a failed load.
    ASSERT_GT(bytes.size(), 1000u);
    const jlong fileFace = fromPath(dejaVuSansFile);
    const jlong memoryFace = fromData(bytes);
    ASSERT_NE(fileFace, 0);
    ASSERT_NE(memoryFace, 0);
    call("java/lang/System", "gc", "()V");
    const auto [filePixels, fileAdvance] = render(fileFace);
    const auto [memoryPixels, memoryAdvance] = render(memoryFace);
    EXPECT_GT(fileAdvance, 40.0);
    EXPECT_EQ(fileAdvance, memoryAdvance);
    EXPECT_EQ(filePixels, memoryPixels);
    // Not all bytes may be 0: two blank images would also compare equal above.
    EXPECT_NE(std::count(filePixels.begin(), filePixels.end(), 0), static_cast<long>(filePixels.size()));

    const jlong again = fromPath(dejaVuSansFile);
    EXPECT_NE(again, 0);
    EXPECT_NE(again, fileFace) << "each load is a face of its own";
    EXPECT_EQ(takeCairoException(), "");
}

TEST_F(FontBridgeTest, WhatIsNoFontGivesZeroAndDataSaysSo)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(fromPath("/nonexistent/font.ttf"), 0);
    EXPECT_EQ(fromPath("/etc/hostname"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // No bytes at all and 100 bytes of no font format both reach FreeType and fail there, with the
    // same message.
    for (const std::vector<char>& data : {std::vector<char>{}, std::vector<char>(100, 'x')}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(fromData(data), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not create font face from data.\n");
    }
}

} // namespace
} // namespace canvas::test
