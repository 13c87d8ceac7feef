/*
 * Checks the convolution and the rectangle move in three ways: against small results worked out by
 * hand, against slow pixel-by-pixel references over many geometries, and through the Java natives
 * on direct buffers. The references share no code with the kernels and leave out their shortcuts,
 * so a wrong shortcut shows as a difference. Destinations start with a known filling, which makes
 * bytes that must stay unwritten part of each comparison. Calls whose sizes do not fit are
 * expected to leave their buffers as they were.
 */
#include "native/bitmap-kernels/BitmapKernels.h"
#include "native/testsupport/JniTest.h"

#include <climits>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace native::bitmap {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The result points into the vector, which must outlive it and must not be resized meanwhile. The
// capacity is exactly the vector's size, so a geometry one byte too large is refused.
GreyImage imageOf(Bytes& bytes)
{
    return {bytes.data(), bytes.size()};
}

// The filter as written, one tap at a time with its own bounds test and a 64-bit sum.
Bytes referenceConvolution(const Bytes& source, int width, int height, int stride,
                           const std::vector<std::int16_t>& taps, int kernelWidth, int kernelHeight,
                           int originX, int originY, int shift, int mode, float gamma)
{
    // Padding between rows stays 0 here, so a destination compared with this result must start out
    // as zeros.
    Bytes out(source.size(), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::int64_t sum = 0;
            for (int ky = 0; ky < kernelHeight; ++ky)
                for (int kx = 0; kx < kernelWidth; ++kx) {
                    // The tap at (originX, originY) lies on the output pixel itself, and taps are
                    // applied in stored order, not mirrored.
                    const int sx = x - originX + kx;
                    const int sy = y - originY + ky;
                    if (sx >= 0 && sx < width && sy >= 0 && sy < height)
                        sum += source[sy * stride + sx] * taps[ky * kernelWidth + kx];
                }
            if (mode == 0) {
                // Valid for shifts from 0 to 31 only; the random test stays below 12. Shifts
                // outside that range are covered by the fixed cases of FiltersAsTheRowsSay.
                float v = std::clamp(static_cast<float>(sum) / (static_cast<float>(1u << shift) * 255.0f),
                                     0.0f, 1.0f);
                if (gamma != 1.0f)
                    v = std::pow(v, gamma);
                out[y * stride + x] = static_cast<std::uint8_t>(std::min(255.0f, std::trunc(v * 255.0f)));
            } else {
                // The shift comes before the absolute value, as in the kernel, and the order
                // matters for negative sums: -3 >> 1 is -2 and gives 2, while the magnitude
                // shifted afterwards would give 1.
                out[y * stride + x] =
                    static_cast<std::uint8_t>(std::min<std::int64_t>(std::abs(sum >> shift), 255));
            }
        }
    return out;
}

TEST(Convolution, FiltersAsTheRowsSay)
{
    // Holds each byte value once, so a value lost to rounding on the way to 0..1 and back would
    // show in the copying case.
    Bytes ramp(256);
    std::iota(ramp.begin(), ramp.end(), 0);
    const Bytes edge{10, 40, 25, 200};
    // Each case is an image of one row. For the difference case the taps give 40 - 10 = 30, 25 -
    // 40 = -15 and so 15, and 200 - 25 = 175; the last pixel has no right neighbour, which leaves
    // -200 and so 200.
    const struct
    {
        const char* what;
        Bytes source;
        std::vector<std::int16_t> taps;
        // The odd shifts depend on the mode. Mode 0 uses the low five bits, so 32 acts as 0. Mode
        // 1 clamps to 0..63: -5 >> 40 is -1 and gives 1, while -3 acts as 0 and leaves 7 × 2 = 14.
        int kernelWidth, originX, shift, mode;
        // With shift 1 a pixel of 255 scales to 0.5; gamma 2 makes it 0.25, and 63.75 is cut to
        // 63.
        float gamma;
        Bytes expected;
    } cases[] = {
        {"unit tap copies", ramp, {1}, 1, 0, 0, 0, 1.0f, ramp},
        {"gamma 2 of one half", {255}, {1}, 1, 0, 1, 0, 2.0f, {63}},
        {"difference, edge tap dropped", edge, {-1, 1}, 2, 0, 0, 1, 1.0f, {30, 15, 175, 200}},
        {"shift 32 scales as shift 0", {128}, {1}, 1, 0, 32, 0, 1.0f, {128}},
        {"shift 40 leaves the sign", {5, 0}, {-1, 0}, 2, 0, 40, 1, 1.0f, {1, 0}},
        {"negative shift as 0", {7}, {2}, 1, 0, -3, 1, 1.0f, {14}},
        {"origin beyond the kernel", {1, 2, 3}, {1}, 1, 5, 0, 1, 1.0f, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        Bytes source = c.source;
        // The filling differs from 0, so the zeros expected for an origin beyond the kernel must
        // really be written.
        Bytes destination(source.size(), 0xAA);
        const int width = static_cast<int>(source.size());
        const Kernel kernel{c.taps.data(), c.taps.size(), c.kernelWidth, 1, c.originX, 0};
        EXPECT_TRUE(convolute(imageOf(destination), imageOf(source), width, 1, width, kernel, c.shift, c.mode,
                              c.gamma));
        EXPECT_EQ(destination, c.expected) << c.what;
    }
}

TEST(Convolution, SumsOfManyLargeTapsKeepTheirSign)
{
    // 17 × 17 taps of 32767 over white: the sum passes 2^31.
    Bytes source(17 * 17, 255);
    // The full sum is 289 × 255 × 32767 = 2414764065, above the 2147483647 that 32 bits can hold.
    // With more than 256 taps the kernel sums in 64 bits.
    const std::vector<std::int16_t> taps(17 * 17, 32767);
    // With the origin at (8, 8) in a 17 × 17 image, the centre pixel is the one that all taps
    // reach, so it alone is checked.
    const Kernel kernel{taps.data(), taps.size(), 17, 17, 8, 8};
    // Shifted by 31 the sum leaves 1, and by 20 it leaves 2302, capped at 255. In mode 0 a sum
    // wrapped to 32 bits would be negative and give 0 instead of 255.
    for (const auto& [mode, shift, centre] :
         {std::tuple{1, 31, 1}, std::tuple{1, 20, 255}, std::tuple{0, 0, 255}}) {
        Bytes destination(source.size());
        ASSERT_TRUE(convolute(imageOf(destination), imageOf(source), 17, 17, 17, kernel, shift, mode, 1.0f));
        EXPECT_EQ(destination[8 * 17 + 8], centre) << "mode " << mode << " shift " << shift;
    }
}

TEST(Convolution, DoesNothingWhereTheGeometryDoesNotFit)
{
    Bytes source(12, 9);
    const std::vector<std::int16_t> taps{1, 1, 1, 1};
    // A valid 2 × 2 kernel, so that the cases using it are refused for their other values alone.
    const Kernel fits{taps.data(), taps.size(), 2, 2, 0, 0};
    const struct
    {
        const char* what;
        int width, height, stride;
        // A 3 × 2 kernel needs six taps where four are given. For -2 × -2 the product is 4 and
        // would pass the length test, so the sign has to be tested by itself.
        Kernel kernel;
        // This is the capacity claimed in the call, while the vector really holds 12 bytes. The
        // image spans 2 × 4 + 4 = 12, so 11 is one short, and a write past the claim would land in
        // memory that is compared below.
        std::size_t destinationBytes;
        int mode;
    } cases[] = {
        {"destination too small", 4, 3, 4, fits, 11, 0},
        {"stride below width", 4, 3, 3, fits, 12, 0},
        {"kernel longer than its taps", 4, 3, 4, Kernel{taps.data(), taps.size(), 3, 2, 0, 0}, 12, 0},
        {"negative kernel", 4, 3, 4, Kernel{taps.data(), taps.size(), -2, -2, 0, 0}, 12, 0},
        {"negative height", 4, -1, 4, fits, 12, 0},
        {"mode 2", 4, 3, 4, fits, 12, 2},
    };
    for (const auto& c : cases) {
        Bytes destination(12, 0xAA);
        EXPECT_FALSE(convolute({destination.data(), c.destinationBytes}, imageOf(source), c.width, c.height,
                               c.stride, c.kernel, 0, c.mode, 1.0f))
            << c.what;
        EXPECT_EQ(destination, Bytes(12, 0xAA)) << c.what;
    }
}

TEST(Convolution, AnOverlappingDestinationFiltersFromACopy)
{
    // Each pixel adds its left neighbour: filtered in place without a copy, the sums would run on.
    Bytes image{1, 2, 3, 4, 5, 6, 7, 8};
    Bytes apart(image.size());
    const std::vector<std::int16_t> taps{1, 1};
    const Kernel kernel{taps.data(), taps.size(), 2, 1, 1, 0};
    // Runs first, because the next call overwrites the image that both filter.
    ASSERT_TRUE(convolute(imageOf(apart), imageOf(image), 8, 1, 8, kernel, 0, 1, 1.0f));
    // The destination starts one byte into the source. The first byte lies outside it and keeps
    // its 1; the other seven receive the sums of the original 1 to 7.
    ASSERT_TRUE(convolute({image.data() + 1, 7}, {image.data(), 8}, 7, 1, 7, kernel, 0, 1, 1.0f));
    EXPECT_EQ(apart, (Bytes{1, 3, 5, 7, 9, 11, 13, 15}));
    EXPECT_EQ(image, (Bytes{1, 1, 3, 5, 7, 9, 11, 13}));
}

TEST(Convolution, MatchesThePlainFilterOnRandomImages)
{
    // The fixed seed gives the same images on each run, so a round number in a failure message is
    // enough to reproduce it.
    std::mt19937 random(108);
    for (int round = 0; round < 40; ++round) {
        const int width = 1 + random() % 40, height = 1 + random() % 30, stride = width + random() % 5;
        const int kernelWidth = 1 + random() % 9, kernelHeight = 1 + random() % 9;
        // Origins run from -2 to 9 and kernel sides from 1 to 9, so the origin may lie before,
        // inside or past the kernel.
        const int originX = static_cast<int>(random() % 12) - 2,
                  originY = static_cast<int>(random() % 12) - 2;
        const int mode = random() % 2, shift = random() % 12;
        // Every third round takes gamma 1, which skips the power; the others use 0.5, 1.5, 2.5 or
        // 3.5.
        const float gamma = round % 3 == 0 ? 1.0f : 0.5f + static_cast<float>(random() % 4);
        // The last row has no padding, which is the least memory the geometry allows: width 3,
        // height 2 and stride 5 need 8 bytes.
        Bytes source(static_cast<std::size_t>((height - 1) * stride + width));
        for (auto& p : source)
            p = static_cast<std::uint8_t>(random());
        std::vector<std::int16_t> taps(static_cast<std::size_t>(kernelWidth * kernelHeight));
        // Taps lie in -256..255 and number at most 81, so these rounds use the 32-bit sums; the
        // 64-bit ones are left to SumsOfManyLargeTapsKeepTheirSign.
        for (auto& t : taps)
            t = static_cast<std::int16_t>(static_cast<int>(random() % 512) - 256);
        Bytes destination(source.size(), 0);
        const Kernel kernel{taps.data(), taps.size(), kernelWidth, kernelHeight, originX, originY};
        ASSERT_TRUE(convolute(imageOf(destination), imageOf(source), width, height, stride, kernel, shift,
                              mode, gamma));
        EXPECT_EQ(destination, referenceConvolution(source, width, height, stride, taps, kernelWidth,
                                                    kernelHeight, originX, originY, shift, mode, gamma))
            << "round " << round;
    }
}

using Pixels = std::vector<std::uint32_t>;

// The values are consecutive, so each pixel in a result tells which position it came from.
Pixels numbered(std::size_t count)
{
    Pixels pixels(count);
    std::iota(pixels.begin(), pixels.end(), 10u);
    return pixels;
}

TEST(ShiftArea, MovesTheRectangleAndDropsWhatLeavesTheImage)
{
    const Pixels grid = numbered(9); // 3 × 3: 10 11 12 / 13 14 15 / 16 17 18
    const struct
    {
        const char* what;
        Pixels pixels;
        // The extreme offsets need 64-bit arithmetic in the kernel, as INT_MIN has no negative in
        // 32 bits. A move of 2 to the right with width 4 in a stride of 5 leaves min(4, 5 - 2) = 3
        // columns to carry.
        int dx, dy, width, height, stride, rows;
        Pixels expected;
    } cases[] = {
        {"right within a row", numbered(5), 2, 0, 4, 1, 5, 1, {10, 11, 10, 11, 12}},
        {"left within a row", numbered(5), -2, 0, 4, 1, 5, 1, {12, 13, 12, 13, 14}},
        {"down as one block", numbered(6), 0, 1, 2, 3, 2, 3, {10, 11, 10, 11, 12, 13}},
        {"up as one block", grid, 0, -1, 3, 3, 3, 3, {13, 14, 15, 16, 17, 18, 16, 17, 18}},
        {"down and right", grid, 1, 1, 2, 2, 3, 3, {10, 11, 12, 13, 10, 11, 16, 13, 14}},
        {"up and left", grid, -1, -1, 3, 3, 3, 3, {14, 15, 12, 17, 18, 15, 16, 17, 18}},
        {"beyond the right edge", grid, 3, 0, 3, 3, 3, 3, grid},
        {"beyond the left edge", grid, -3, 1, 3, 3, 3, 3, grid},
        {"beyond the top", grid, 0, -3, 3, 3, 3, 3, grid},
        {"beyond the bottom", grid, 1, 3, 3, 3, 3, 3, grid},
        {"furthest left", grid, INT_MIN, 0, 3, 3, 3, 3, grid},
        {"furthest down", grid, 0, INT_MAX, 3, 3, 3, 3, grid},
        {"rectangle wider than a row", grid, 1, 0, 4, 2, 3, 3, grid},
        {"more rows than the image", grid, 0, 1, 3, 4, 3, 3, grid},
    };
    for (const auto& c : cases) {
        Pixels pixels = c.pixels;
        // The result is not checked, because the cases mix refused geometries with valid ones that
        // have nothing to move. The capacity is in bytes, four to a pixel.
        shiftArea(pixels.data(), pixels.size() * 4, c.dx, c.dy, c.width, c.height, c.stride, c.rows);
        EXPECT_EQ(pixels, c.expected) << c.what;
    }
}

// Each pixel of the rectangle width × height at the top left, moved by (dx, dy) within the image.
Pixels referenceShift(const Pixels& before, int dx, int dy, int width, int height, int stride, int rows)
{
    // Reading from before and writing to a separate copy makes the order of the moves irrelevant,
    // and pixels that receive nothing keep their value.
    Pixels after = before;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const long tx = long{x} + dx, ty = long{y} + dy;
            if (tx >= 0 && tx < stride && ty >= 0 && ty < rows)
                after[static_cast<std::size_t>(ty * stride + tx)] =
                    before[static_cast<std::size_t>(y * stride + x)];
        }
    return after;
}

TEST(ShiftArea, EqualsAPixelByPixelMoveForEveryOffset)
{
    // Whole images (moved in one piece with their edge columns kept aside, or row by row when the
    // kept columns would not fit) and rectangles within them.
    const struct
    {
        // The 3 × 3000 image reaches both sides of the 4096 pixel limit: a shift by 1 without dy
        // keeps 3000 pixels aside and moves in one piece, while a shift by 2 would need 6000 and
        // goes row by row. The two geometries smaller than their image cover partial rows and
        // partial height.
        int width, height, stride, rows;
    } geometries[] = {{7, 5, 7, 5}, {5, 4, 7, 5}, {7, 3, 7, 5}, {3, 3000, 3, 3000}, {64, 80, 64, 80}};
    // Offsets of 65 exceed even the widest image, 64 pixels; the call must still answer true and
    // change nothing.
    for (const auto& g : geometries)
        for (const int dx : {-65, -3, -2, -1, 0, 1, 2, 3, 6, 65})
            for (const int dy : {-2, -1, 0, 1, 2}) {
                const Pixels before = numbered(static_cast<std::size_t>(g.stride * g.rows));
                Pixels pixels = before;
                ASSERT_TRUE(
                    shiftArea(pixels.data(), pixels.size() * 4, dx, dy, g.width, g.height, g.stride, g.rows));
                EXPECT_EQ(pixels, referenceShift(before, dx, dy, g.width, g.height, g.stride, g.rows))
                    << g.width << "x" << g.height << " in " << g.stride << "x" << g.rows << " by " << dx
                    << "," << dy;
            }
}

TEST(ShiftArea, DoesNothingBeyondItsBuffer)
{
    Pixels pixels = numbered(9);
    // Nine pixels need 36 bytes; the first call offers 35, and the second asks for four rows,
    // which would take 48.
    EXPECT_FALSE(shiftArea(pixels.data(), 9 * 4 - 1, 0, 1, 3, 3, 3, 3));
    EXPECT_FALSE(shiftArea(pixels.data(), 9 * 4, 0, 1, 3, 3, 3, 4));
    EXPECT_EQ(pixels, numbered(9));
}

class BitmapNatives : public testsupport::JniTest
{
protected:
    // Wraps the caller's memory without copying it, so the natives write straight into the test's
    // vectors. The memory must stay in place until the call is over.
    jobject buffer(void* memory, std::size_t bytes)
    {
        return env->NewDirectByteBuffer(memory, static_cast<jlong>(bytes));
    }

    static constexpr const char* bitmap = "com/tenvol/graphics/Bitmap";
};

TEST_F(BitmapNatives, ConvoluteFiltersDirectBuffersAndIgnoresWhatDoesNotFit)
{
    // Two rows of two pixels with a stride of three: 10 40 and 200 0, where 25 and the last 0 are
    // padding. The second pixel gives 40, not 15, because the padding does not count as its
    // neighbour, and the padding of the destination keeps 0xAA.
    Bytes source{10, 40, 25, 200, 0, 0}, destination(6, 0xAA);
    jshortArray taps = env->NewShortArray(2);
    const jshort values[] = {-1, 1};
    env->SetShortArrayRegion(taps, 0, 2, values);
    const char* signature = "(Ljava/nio/ByteBuffer;Ljava/nio/ByteBuffer;IIIIII[SIIIF)V";
    testsupport::callStatic<void>(env, bitmap, "convolute", signature, buffer(destination.data(), 6),
                                  buffer(source.data(), 6), 2, 2, 3, 2, 1, 0, taps, 1, 0, 0, 1.0f);
    EXPECT_EQ(destination, (Bytes{30, 40, 0xAA, 200, 0, 0xAA}));
    // A kernel of three taps from a two-tap array, and a destination one byte short.
    testsupport::callStatic<void>(env, bitmap, "convolute", signature, buffer(destination.data(), 6),
                                  buffer(source.data(), 6), 2, 2, 3, 3, 1, 0, taps, 1, 0, 0, 1.0f);
    // The geometry spans 3 + 2 = 5 bytes, so a destination of six is enough and one of four is
    // refused.
    testsupport::callStatic<void>(env, bitmap, "convolute", signature, buffer(destination.data(), 4),
                                  buffer(source.data(), 6), 2, 2, 3, 2, 1, 0, taps, 0, 0, 0, 1.0f);
    EXPECT_EQ(destination, (Bytes{30, 40, 0xAA, 200, 0, 0xAA}));
}

TEST_F(BitmapNatives, ShiftAreaMovesPixelsOfADirectBuffer)
{
    Pixels pixels = numbered(9);
    const char* signature = "(Ljava/nio/ByteBuffer;IIIIII)V";
    testsupport::callStatic<void>(env, bitmap, "shiftArea", signature, buffer(pixels.data(), 36), 1, 1, 2, 2,
                                  3, 3);
    EXPECT_EQ(pixels, (Pixels{10, 11, 12, 13, 10, 11, 16, 13, 14}));
    // One byte less than the nine pixels need, so the native leaves the result of the first move
    // in place.
    testsupport::callStatic<void>(env, bitmap, "shiftArea", signature, buffer(pixels.data(), 35), 0, 1, 3, 3,
                                  3, 3);
    EXPECT_EQ(pixels, (Pixels{10, 11, 12, 13, 10, 11, 16, 13, 14}));
}

} // namespace
} // namespace native::bitmap
