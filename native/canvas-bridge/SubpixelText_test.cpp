/*
 * Checks sub-pixel text at three levels: the blend alone over a scratch filled by hand, the blend
 * against a plain-array reference on random input, and strings drawn through the Java entry
 * points. A blend test fills the scratch, blends through a context and then reads the target's
 * pixels back. The random test works out the clamped area from the context's clip itself, so its
 * truncations must match the blend's step for step. The string tests take a surface and a context
 * handle from one helper and release both themselves.
 */
#include "native/canvas-bridge/CanvasTest.h"
#include "native/canvas-bridge/DejaVuSans.h"
#include "native/canvas-bridge/SubpixelText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace canvas::test {
namespace {

// The blend alone, over a scratch filled by hand and an ARGB32 target of known pixels.
class BlendTest : public testing::Test
{
protected:
    // Three different colour bytes reveal swapped channels, and the half-opaque top byte shows
    // whether the blend leaves alpha alone.
    static constexpr std::uint32_t background = 0x80204060; // alpha 0x80, red 0x20, green 0x40, blue 0x60

    void SetUp() override
    {
        // 64 columns serve an area up to 19 pixels wide: 3 · 19 + 5 = 62 fits, 3 · 20 + 5 = 65
        // does not.
        scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 8);
        target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 4);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                setPixel(x, y, background);
        // The pixels were written directly into memory, so cairo has to be told before a context
        // uses the surface.
        cairo_surface_mark_dirty(target);
        context = cairo_create(target);
    }
    void TearDown() override
    {
        // The context holds its own reference to the target, so the image goes away once both
        // references are dropped.
        cairo_destroy(context);
        cairo_surface_destroy(target);
        cairo_surface_destroy(scratch);
    }

    void setPixel(int x, int y, std::uint32_t value)
    {
        // ARGB32 is a 32-bit word in the machine's byte order, so copying the value whole puts
        // alpha in the top byte on any platform.
        std::memcpy(cairo_image_surface_get_data(target) + y * cairo_image_surface_get_stride(target) + 4 * x,
                    &value, 4);
    }

    // Every scratch byte of the first rows at one coverage.
    void cover(unsigned char coverage)
    {
        cairo_surface_flush(scratch);
        // The length is taken from the stride, so padding at the row ends is filled too; 8 is the
        // scratch's height.
        std::memset(cairo_image_surface_get_data(scratch), coverage,
                    cairo_image_surface_get_stride(scratch) * 8);
        cairo_surface_mark_dirty(scratch);
    }

    // Origin and size cover one target pixel, so (1, 1) is the pixel that may change; its taps lie
    // in row 0 of the scratch.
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
    // Coverage 255 with colour 255 over 0x20 gives (65025 + 32) >> 8 = 254; it takes coverage 256
    // to replace the old byte completely.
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
    // The expected values follow from the sum of the taps. At s = 1 they add up to 316, so
    // coverage 255 becomes 316 · 256 · 255 >> 16 = 314, is clamped to 256 and replaces the old
    // byte. At s = 2 they add up to 256, so coverage 255 stays 255 and 128 stays 128. A component
    // of 0.5 is 127.5 before truncation, hence 0x7F.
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
        // The blend reads the old pixel, so a result left by the case before would enter the next
        // one. Releasing first keeps the fixture balanced: the framework's own SetUp made the
        // first set, and its TearDown releases the last.
        TearDown(); // a fresh target per case
        SetUp();
        cover(coverage);
        EXPECT_EQ(blendOne(scaleFactor, colour), expected) << what;
    }
}

TEST_F(BlendTest, CoverageOfHalfOnABlackPixelGivesHalfRed)
{
    // Over black the old byte contributes nothing, so red is 128 · 255 >> 8 = 127 = 0x7F, and the
    // opaque top byte stays.
    setPixel(1, 1, 0xFF000000);
    cover(128);
    EXPECT_EQ(blendOne(2, {1, 0, 0, 1}), 0xFF7F0000u);
}

TEST_F(BlendTest, AClipOutsideTheAreaLeavesTheTarget)
{
    cover(255);
    // The clip spans columns 5 to 8 and the area 0 to 4; clamped to the clip, both of the area's
    // ends become 5 and no column is left.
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
    // The pixel at (1, 0) moves by the translation to (3, 1); with the scale applied as well it
    // would land on (5, 1).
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
    // A new image surface starts out zeroed, so a byte that is still 0 under full coverage shows
    // that nothing was written.
    cairo_surface_t* a8 = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 4);
    cairo_t* cr = cairo_create(a8);
    blendSubpixelText(cr, scratch, 0, 0, 4, 4, 1, {1, 1, 1, 1});
    EXPECT_EQ(pixel8(a8, 0, 0), 0u);
    cairo_destroy(cr);
    cairo_surface_destroy(a8);
}

// The blend step by step over plain arrays: target pixel (tx, ty) = x + x0, y + y0 truncated; the
// taps times alpha summed over five scratch columns, shifted right by 16 and clamped to 256.
std::vector<std::uint32_t> referenceBlend(std::vector<std::uint32_t> target, int targetWidth,
                                          int targetHeight, const std::vector<unsigned char>& scratch,
                                          int scratchStride, int ox, int oy, int xs, int xe, int ys, int ye,
                                          double x0, double y0, int scaleFactor, const int colour[3],
                                          int alpha)
{
    // The wide taps add up to 316 and the narrow ones to 256. With alpha 256 the wide set
    // therefore reaches full coverage from a uniform scratch value of 208 upwards (316 · 208 >> 8
    // = 256), while the narrow set ends at 255.
    const int wide[5] = {32, 76, 100, 76, 32}, narrow[5] = {32, 56, 80, 56, 32};
    const int* taps = scaleFactor == 1 ? wide : narrow;
    for (int y = ys; y < ye; ++y)
        for (int x = xs; x < xe; ++x) {
            const double columnAt = x + x0, rowAt = y + y0;
            // Truncation toward zero sends everything between −1 and 0 to column 0, so the lower
            // bound is −1 and not 0. With x0 = −0.5, x = 0 and x = 1 both land on column 0 and
            // blend there one after the other, which makes the order of the loop part of the
            // result.
            if (!(columnAt > -1 && columnAt < targetWidth && rowAt > -1 && rowAt < targetHeight))
                continue;
            // For the k-th pixel of a row, red is centred on scratch column 3k + 3, green on 3k +
            // 4 and blue on 3k + 5. With two columns on either side the reads run from 3k + 1 to
            // 3k + 7, so the last of W pixels ends at column 3W + 4.
            const unsigned char* s = scratch.data() + (y - oy) * scratchStride + 3 * (x - ox) + 3;
            int cov[3];
            for (int j = 0; j < 3; ++j) {
                int sum = 0;
                for (int i = 0; i < 5; ++i)
                    sum += taps[i] * alpha * s[j + i - 2];
                // The largest sum is 316 · 256 · 255 = 20,628,480, well inside int. Above 256 the
                // factor 256 − c in the mix would turn negative.
                cov[j] = std::min(sum >> 16, 256);
            }
            // This is a shortcut without effect on the result: at coverage 0 the mix gives 256 ·
            // old >> 8, the old byte.
            if (cov[0] == 0 && cov[1] == 0 && cov[2] == 0)
                continue;
            auto& pixel = target[static_cast<std::size_t>(static_cast<int>(rowAt) * targetWidth +
                                                          static_cast<int>(columnAt))];
            for (int j = 0; j < 3; ++j) {
                // The shifts are 16, 8 and 0 for red, green and blue, so the top byte is not
                // touched.
                const int shift = 8 * (2 - j);
                const int old = static_cast<int>(pixel >> shift & 0xFF);
                const auto mixedByte =
                    static_cast<std::uint32_t>((cov[j] * colour[j] + (256 - cov[j]) * old) >> 8);
                pixel = (pixel & ~(0xFFu << shift)) | mixedByte << shift;
            }
        }
    return target;
}

TEST(Blend, EqualsTheStepByStepBlendOnRandomCoverage)
{
    // Sparse random coverage, whole and fractional translations, clips and scale factors 1 to 3.
    constexpr int targetWidth = 40, targetHeight = 12, scratchColumns = 256, scratchRows = 16;
    // The seed is fixed and numbers are taken with % straight from the generator, whose sequence
    // the C++ standard defines, so a failing round can be repeated.
    std::mt19937 random(141);
    for (int round = 0; round < 60; ++round) {
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, scratchColumns, scratchRows);
        cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, targetWidth, targetHeight);
        const int scratchStride = cairo_image_surface_get_stride(scratch);
        std::vector<unsigned char> coverage(static_cast<std::size_t>(scratchStride * scratchRows));
        for (auto& c : coverage)
            c = random() % 3 == 0 ? static_cast<unsigned char>(random()) : 0;
        std::memcpy(cairo_image_surface_get_data(scratch), coverage.data(), coverage.size());
        cairo_surface_mark_dirty(scratch);
        std::vector<std::uint32_t> before(targetWidth * targetHeight);
        for (auto& p : before)
            p = static_cast<std::uint32_t>(random());
        // A row of 40 pixels takes 160 bytes without padding, which lets one copy fill the whole
        // image and one copy read it back.
        std::memcpy(cairo_image_surface_get_data(target), before.data(), before.size() * 4);
        cairo_surface_mark_dirty(target);

        cairo_t* context = cairo_create(target);
        // Fractions on both sides of zero bring out the difference between truncating and rounding
        // down.
        const double offsets[] = {0, 3, -5, 0.5, -0.5, 2.7, -7.25};
        const double x0 = offsets[random() % 7], y0 = offsets[random() % 7];
        cairo_translate(context, x0, y0);
        const int clip[4] = {static_cast<int>(random() % 10) - 8, static_cast<int>(random() % 6) - 8,
                             static_cast<int>(random() % 50) + 1, static_cast<int>(random() % 20) + 1};
        // Clips come with odd rounds and the scale factor repeats every three, so any six rounds
        // in a row pair each factor with and without a clip.
        if (round % 2) {
            cairo_rectangle(context, clip[0], clip[1], clip[2], clip[3]);
            cairo_clip(context);
        }
        const int scaleFactor = 1 + round % 3;
        const int ox = static_cast<int>(random() % 12) - 6, oy = static_cast<int>(random() % 6) - 3;
        // At most 59 pixels are asked for, which needs 3 · 59 + 5 = 182 of the 256 columns, and
        // the height is 1 to 16 rows, so no area exceeds the scratch. A width of 0 blends nothing.
        const int width = static_cast<int>(random() % 60),
                  height = static_cast<int>(random() % scratchRows) + 1;
        // Alpha is a multiple of 1/256 and comes back exactly when multiplied by 256. A component
        // divided by 255 may come back just below its number and lose one when truncated, so the
        // reference is given the truncated product instead of the number drawn.
        const TextColour colour{(random() % 256) / 255.0, (random() % 256) / 255.0, (random() % 256) / 255.0,
                                (random() % 257) / 256.0};
        blendSubpixelText(context, scratch, ox, oy, width, height, scaleFactor, colour);

        double cx1, cy1, cx2, cy2;
        // The extents are in user space, with the translation already taken out, as are ox and oy.
        cairo_clip_extents(context, &cx1, &cy1, &cx2, &cy2);
        const int lo[2] = {static_cast<int>(cx1), static_cast<int>(cy1)};
        // std::clamp needs its lower bound not to exceed the upper one, which the maximum
        // guarantees.
        const int hi[2] = {std::max(lo[0], static_cast<int>(cx2)), std::max(lo[1], static_cast<int>(cy2))};
        const int rgb[3] = {static_cast<int>(colour.red * 255), static_cast<int>(colour.green * 255),
                            static_cast<int>(colour.blue * 255)};
        const auto expected =
            referenceBlend(before, targetWidth, targetHeight, coverage, scratchStride, ox, oy,
                           std::clamp(ox, lo[0], hi[0]), std::clamp(ox + width, lo[0], hi[0]),
                           std::clamp(oy, lo[1], hi[1]), std::clamp(oy + height, lo[1], hi[1]), x0, y0,
                           scaleFactor, rgb, static_cast<int>(colour.alpha * 256));
        std::vector<std::uint32_t> after(before.size());
        cairo_surface_flush(target);
        std::memcpy(after.data(), cairo_image_surface_get_data(target), after.size() * 4);
        EXPECT_EQ(after, expected) << "round " << round;
        cairo_destroy(context);
        cairo_surface_destroy(target);
        cairo_surface_destroy(scratch);
    }
}

TEST(ScratchOrigin, TruncatesTowardZeroAndRefusesWhatIsBeyondInt)
{
    // 10.7 − 1 = 9.7 becomes 9, and 20 − 2 · 3.5 = 13.
    EXPECT_EQ(scratchOrigin(10.7, 20, 2, 3.5), (std::pair{9, 13}));
    // Both coordinates are −0.5 before truncation; rounding down would give −1.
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
        // The test that receives the pair disposes of the context and destroys the surface.
        cairo_surface_t* surface = cairo_image_surface_create(format, width, 24);
        const jlong cr = createContext(surface);
        draw("fillRectangle", "(JDDDDDDDD)V", cr, 0.0, 0.0, double(width), 24.0, 1.0, 1.0, 1.0, 1.0);
        draw("setFontFace", "(JJ)V", cr, native::toHandle(dejaVuSans()));
        draw("setFontSize", "(JD)V", cr, 13.0);
        return {surface, cr};
    }

    void drawText(jlong cr, const std::string& text, double x, double y, TextColour colour, int scaleFactor)
    {
        // The arguments must follow the signature in order and type: the handle, the string, six
        // doubles and an int.
        draw("drawText", "(JLjava/lang/String;DDDDDDI)V", cr, string(text), x, y, colour.red, colour.green,
             colour.blue, colour.alpha, jint{scaleFactor});
    }

    static int inkedColumnsFrom(cairo_surface_t* surface, int from)
    {
        int inked = 0;
        for (int x = from; x < cairo_image_surface_get_width(surface); ++x)
            for (int y = 0; y < cairo_image_surface_get_height(surface); ++y)
                if ((pixel32(surface, x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    // One inked pixel settles the column; the top byte is masked out, so alpha
                    // does not count as ink.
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
        // With the variable set the image is written first and then compared with itself, so such
        // a run replaces the golden files and says nothing about the drawing.
        if (std::getenv("TENVOL_UPDATE_GOLDEN"))
            cairo_surface_write_to_png(surface, golden.c_str());
        cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
        ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << golden;
        int differing = 0, inked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 160; ++x) {
                const std::uint32_t p = pixel32(surface, x, y), q = pixel32(expected, x, y);
                inked += (p & 0xFFFFFF) != 0xFFFFFF;
                // A pixel counts once, however many of its channels are more than 24 levels apart;
                // the top byte is not compared.
                for (int shift : {0, 8, 16})
                    if (std::abs(int((p >> shift) & 255) - int((q >> shift) & 255)) > 24) {
                        ++differing;
                        break;
                    }
            }
        // Without a minimum of ink, a blank drawing would match a blank golden image.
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
    // The scratch serves at most 1363 pixels, as 3 · 1363 + 5 = 4094, so ink from column 1400 on
    // must come from cairo's own text drawing.
    EXPECT_GT(inkedColumnsFrom(wide, 1400), 500);
    double red, green, blue, alpha;
    // cairo answers with success here only for a solid pattern, so the status tells what kind of
    // source the fallback left set.
    EXPECT_EQ(cairo_pattern_get_rgba(cairo_get_source(native::fromHandle<cairo_t>(wideContext)), &red, &green,
                                     &blue, &alpha),
              CAIRO_STATUS_SUCCESS)
        << "the source is the colour";
    draw("dispose", "(J)V", wideContext);
    cairo_surface_destroy(wide);

    // A target that is not a 32-bit image.
    auto [a8, a8Context] = whiteTarget(60, CAIRO_FORMAT_A8);
    // An A8 image stores alpha alone, so the opaque white from the helper would look the same as
    // text; the bytes have to go to 0 before non-zero ones can be counted.
    draw("fillRectangle", "(JDDDDDDDD)V", a8Context, 0.0, 0.0, 60.0, 24.0, 0.0, 0.0, 0.0, 0.0);
    draw("setOperator", "(JI)V", a8Context, jint{CAIRO_OPERATOR_OVER});
    drawText(a8Context, "Hi", 2, 16, {0, 0, 0, 1}, 1);
    int covered = 0;
    // Row 12 is four pixels above the baseline at y = 16 and so crosses the stems of both letters.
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
