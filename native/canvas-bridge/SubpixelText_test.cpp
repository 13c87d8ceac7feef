#include "native/canvas-bridge/CanvasTest.h"
#include "native/canvas-bridge/DejaVuSans.h"
#include "native/canvas-bridge/SubpixelText.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace canvas::test {
namespace {

// The blend alone, over a scratch filled by hand and an ARGB32 target of known pixels.
class BlendTest : public testing::Test
{
protected:
    static constexpr std::uint32_t background = 0x80204060; // alpha 0x80, red 0x20, green 0x40, blue 0x60

    void SetUp() override
    {
        scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 8);
        target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                setPixel(x, y, background);
        cairo_surface_mark_dirty(target);
        context = cairo_create(target);
    }
    void TearDown() override
    {
        cairo_destroy(context);
        cairo_surface_destroy(target);
        cairo_surface_destroy(scratch);
    }

    void setPixel(int x, int y, std::uint32_t value)
    {
        std::memcpy(cairo_image_surface_get_data(target) + y * cairo_image_surface_get_stride(target) + 4 * x,
                    &value, 4);
    }

    // Every scratch byte of the first rows at one coverage.
    void cover(unsigned char coverage)
    {
        cairo_surface_flush(scratch);
        std::memset(cairo_image_surface_get_data(scratch), coverage,
                    cairo_image_surface_get_stride(scratch) * 8);
        cairo_surface_mark_dirty(scratch);
    }

    std::uint32_t blendOne(int scaleFactor, TextColour colour)
    {
        blendSubpixelText(context, scratch, 1, 1, 1, 1, scaleFactor, colour);
        return pixel32(target, 1, 1);
    }

    cairo_surface_t* scratch = nullptr;
    cairo_surface_t* target = nullptr;
    cairo_t* context = nullptr;
};

// The byte c·new + (256 − c)·old >> 8 of a channel.
constexpr std::uint32_t mixed(int coverage, int colour, int old)
{
    return static_cast<std::uint32_t>((coverage * colour + (256 - coverage) * old) >> 8);
}

TEST_F(BlendTest, CoverageMixesTheColourIntoRedGreenAndBlueOnly)
{
    struct Case
    {
        const char* what;
        unsigned char coverage;
        int scaleFactor;
        TextColour colour;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {
        {"s = 1 full coverage takes the colour exactly", 255, 1, {1, 0.5, 0, 1}, 0x80FF7F00},
        {"s = 2 keeps 1/256 of the old value",
         255,
         2,
         {1, 0.5, 0, 1},
         0x80000000 | mixed(255, 255, 0x20) << 16 | mixed(255, 127, 0x40) << 8 | mixed(255, 0, 0x60)},
        {"alpha 0 changes nothing", 255, 1, {1, 1, 1, 0}, background},
        {"coverage 128 over red 0x20",
         128,
         2,
         {1, 0, 0, 1},
         0x80000000 | mixed(128, 255, 0x20) << 16 | mixed(128, 0, 0x40) << 8 | mixed(128, 0, 0x60)},
        {"components clamp to 0 and 255, alpha to 256", 255, 1, {2, -1, 0.5, 3}, 0x80FF007F},
    };
    for (const auto& [what, coverage, scaleFactor, colour, expected] : cases) {
        TearDown(); // a fresh target per case
        SetUp();
        cover(coverage);
        EXPECT_EQ(blendOne(scaleFactor, colour), expected) << what;
    }
}

TEST_F(BlendTest, CoverageOfHalfOnABlackPixelGivesHalfRed)
{
    setPixel(1, 1, 0xFF000000);
    cover(128);
    EXPECT_EQ(blendOne(2, {1, 0, 0, 1}), 0xFF7F0000u);
}

TEST_F(BlendTest, AClipOutsideTheAreaLeavesTheTarget)
{
    cover(255);
    cairo_rectangle(context, 5, 0, 3, 4);
    cairo_clip(context);
    blendSubpixelText(context, scratch, 0, 0, 4, 4, 1, {1, 1, 1, 1});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(pixel32(target, x, y), background) << x << "," << y;
}

TEST_F(BlendTest, TheTranslationPlacesThePixelsTheScaleDoesNot)
{
    cover(255);
    cairo_translate(context, 2, 1);
    cairo_scale(context, 3, 3);
    blendSubpixelText(context, scratch, 1, 0, 1, 1, 1, {1, 1, 1, 1});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(pixel32(target, x, y), x == 3 && y == 1 ? 0x80FFFFFFu : background) << x << "," << y;
}

TEST_F(BlendTest, AnAreaBeyondTheScratchOrATargetOfAnotherFormatIsLeftAlone)
{
    cover(255);
    blendSubpixelText(context, scratch, 0, 0, 20, 1, 1, {1, 1, 1, 1}); // needs 65 columns of 64
    blendSubpixelText(context, scratch, 0, 0, 1, 9, 1, {1, 1, 1, 1});  // needs 9 rows of 8
    EXPECT_EQ(pixel32(target, 0, 0), background);
    cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 4);
    cairo_t* cr = cairo_create(a8);
    blendSubpixelText(cr, scratch, 0, 0, 4, 4, 1, {1, 1, 1, 1});
    EXPECT_EQ(pixel8(a8, 0, 0), 0u);
    cairo_destroy(cr);
    cairo_surface_destroy(a8);
}

TEST(ScratchOrigin, TruncatesTowardZeroAndRefusesWhatIsBeyondInt)
{
    EXPECT_EQ(scratchOrigin(10.7, 20, 2, 3.5), (std::pair{9, 13}));
    EXPECT_EQ(scratchOrigin(0.5, 0.5, 1, 1), (std::pair{0, 0})) << "not floor";
    EXPECT_EQ(scratchOrigin(1e12, 0, 1, 1), std::nullopt);
    EXPECT_EQ(scratchOrigin(0, -1e12, 1, 1), std::nullopt);
}

// drawText as the application calls it, with DejaVu Sans at 13 pixels.
class DrawTextTest : public CanvasTest
{
protected:
    // A white ARGB32 image of width × 24 pixels with a context set to the face.
    std::pair<cairo_surface_t*, jlong> whiteTarget(int width, cairo_format_t format = CAIRO_FORMAT_ARGB32)
    {
        cairo_surface_t* surface = cairo_image_surface_create(format, width, 24);
        const jlong cr = createContext(surface);
        draw("fillRectangle", "(JDDDDDDDD)V", cr, 0.0, 0.0, double(width), 24.0, 1.0, 1.0, 1.0, 1.0);
        draw("setFontFace", "(JJ)V", cr, native::toHandle(dejaVuSans()));
        draw("setFontSize", "(JD)V", cr, 13.0);
        return {surface, cr};
    }

    void drawText(jlong cr, const std::string& text, double x, double y, TextColour colour, int scaleFactor)
    {
        draw("drawText", "(JLjava/lang/String;DDDDDDI)V", cr, string(text), x, y, colour.red, colour.green,
             colour.blue, colour.alpha, jint{scaleFactor});
    }

    static int inkedColumnsFrom(cairo_surface_t* surface, int from)
    {
        int inked = 0;
        for (int x = from; x < cairo_image_surface_get_width(surface); ++x)
            for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
                if ((pixel32(surface, x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    ++inked;
                    break;
                }
        return inked;
    }
};

TEST_F(DrawTextTest, MatchesTheGoldenImagesWithinATolerance)
{
    const std::filesystem::path folder = TENVOL_CANVAS_TESTDATA;
    for (int scaleFactor : {1, 2}) {
        auto [surface, cr] = whiteTarget(160);
        // The same 13 pixels: the font's units are enlarged by the scale factor.
        draw("setFontSize", "(JD)V", cr, 13.0 / scaleFactor);
        drawText(cr, "Sphinx of quartz, judge", 3.3, 17.0, {0.1, 0.2, 0.6, 1}, scaleFactor);
        draw("dispose", "(J)V", cr);
        EXPECT_EQ(takeCairoException(), "");
        const std::string golden = (folder / ("drawText-s" + std::to_string(scaleFactor) + ".png")).string();
        if (std::getenv("TENVOL_UPDATE_GOLDEN"))
            cairo_surface_write_to_png(surface, golden.c_str());
        cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
        ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << golden;
        int differing = 0, inked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 160; ++x) {
                const std::uint32_t p = pixel32(surface, x, y), q = pixel32(expected, x, y);
                inked += (p & 0xFFFFFF) != 0xFFFFFF;
                for (int shift : {0, 8, 16})
                    if (std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)) > 24) {
                        ++differing;
                        break;
                    }
            }
        EXPECT_GT(inked, 200) << scaleFactor;
        EXPECT_LE(differing, 20) << scaleFactor;
        cairo_surface_destroy(expected);
        cairo_surface_destroy(surface);
    }
}

TEST_F(DrawTextTest, WhatTheBlendCannotServeIsDrawnByCairoInTheColour)
{
    // Wider than the scratch: 2,000 pixels of text.
    auto [wide, wideContext] = whiteTarget(2100);
    drawText(wideContext, std::string(300, 'W'), 2, 16, {0, 0, 0, 1}, 1);
    EXPECT_GT(inkedColumnsFrom(wide, 1400), 500);
    double red, green, blue, alpha;
    EXPECT_EQ(cairo_pattern_get_rgba(cairo_get_source(native::fromHandle<cairo_t>(wideContext)), &red, &green,
                                     &blue, &alpha),
              CAIRO_STATUS_SUCCESS)
        << "the source is the colour";
    draw("dispose", "(J)V", wideContext);
    cairo_surface_destroy(wide);

    // A target that is not a 32-bit image.
    auto [a8, a8Context] = whiteTarget(60, CAIRO_FORMAT_A8);
    draw("fillRectangle", "(JDDDDDDDD)V", a8Context, 0.0, 0.0, 60.0, 24.0, 0.0, 0.0, 0.0, 0.0);
    draw("setOperator", "(JI)V", a8Context, jint{CAIRO_OPERATOR_OVER});
    drawText(a8Context, "Hi", 2, 16, {0, 0, 0, 1}, 1);
    int covered = 0;
    for (int x = 0; x < 60; ++x)
        covered += pixel8(a8, x, 12) != 0;
    EXPECT_GT(covered, 2);
    draw("dispose", "(J)V", a8Context);
    cairo_surface_destroy(a8);

    // An origin beyond int: nothing to see, nothing read or written out of bounds.
    auto [far, farContext] = whiteTarget(60);
    drawText(farContext, "Hi", 1e12, 16, {0, 0, 0, 1}, 1);
    EXPECT_EQ(inkedColumnsFrom(far, 0), 0);
    draw("dispose", "(J)V", farContext);
    cairo_surface_destroy(far);
    EXPECT_EQ(takeCairoException(), "");
}

} // namespace
} // namespace canvas::test
