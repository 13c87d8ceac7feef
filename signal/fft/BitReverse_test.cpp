/*
 * Checks the level-0 bit reversal against a plain reference that reverses each index one bit at a
 * time. Points are handled as 64-bit words, so comparisons are exact even where the bits form a
 * NaN. Each block sits in a guarded buffer at a chosen byte offset, which exercises the alignment
 * cases and, where the guards are checked, shows writes outside the block. The last test moves a
 * large block tile by tile and expects the same result as the plain routine and the reference.
 */
#include "signal/fft/BitReverse.h"

#include "signal/fft/FftTables.h"
#include "signal/fft/FftTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using simd::testing::GuardedBuffer;
using Points = std::vector<std::uint64_t>; // one complex point per word, moved bit for bit

// Bit b of x goes to bit bits - 1 - b, so reverseBits(3, 4) turns 0011 into 1100, which is 12.
// Bits of x at or above the given width are dropped.
std::size_t reverseBits(std::size_t x, int bits)
{
    std::size_t r = 0;
    for (int b = 0; b < bits; ++b)
        r |= ((x >> b) & 1) << (bits - 1 - b);
    return r;
}

// Random bit patterns: NaN payloads and negative zeros included.
Points randomPoints(std::size_t n, unsigned seed)
{
    std::mt19937_64 gen(seed);
    Points p(n);
    for (auto& v : p)
        v = gen();
    return p;
}

// The input must hold exactly 2^e points, since every reversed index is below 2^e and is used
// unchecked.
Points reference(const Points& in, int e)
{
    Points out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[reverseBits(i, e)] = in[i];
    return out;
}

std::vector<std::int32_t> plainTable(int e)
{
    // The plain form takes n/4 + 1 entries and 8 more are kept spare: e = 4 gives 4 + 1 + 8 = 13.
    std::vector<std::int32_t> table((std::size_t{1} << e) / 4 + 1 + 8);
    simd::fftBuildBitReverseTable(e, table.data());
    return table;
}

// Points stored at a chosen offset from a 16-byte boundary.
struct Block
{
    GuardedBuffer buffer;
    Block(const Points& points, std::size_t offset) : buffer(8 * points.size(), offset)
    {
        std::memcpy(buffer.data(), points.data(), 8 * points.size());
    }
    float* floats() { return buffer.as<float>(); }
    // Returns a copy, so a result taken here does not change when the block is permuted again.
    Points points()
    {
        Points p(buffer.size() / 8);
        std::memcpy(p.data(), buffer.data(), buffer.size());
        return p;
    }
};

TEST(BitReverse, EightPointsSwapWithoutATable)
{
    // Each point's value is its own index, so the expected list shows which point landed where:
    // place 1 receives 4 because 001 is 100 reversed.
    Points p = {0, 1, 2, 3, 4, 5, 6, 7};
    Block block(p, 0);
    simd::level0::fftBitReverseInPlace(block.floats(), 8, nullptr);
    EXPECT_EQ(block.points(), (Points{0, 4, 2, 6, 1, 5, 3, 7}));
    // The filler 99 is not among the expected values, so a point left unwritten would show.
    Block dst(Points(8, 99), 8);
    Block src(p, 4);
    simd::level0::fftBitReverseCopy(src.floats(), dst.floats(), 8, nullptr);
    EXPECT_EQ(dst.points(), (Points{0, 4, 2, 6, 1, 5, 3, 7}));
}

TEST(BitReverse, InPlaceAndCopyMatchTheReferenceAtEveryAlignment)
{
    // 16 (one self-partnered group) up to 131072 points (the copy's destination-order walk).
    for (int e = 4; e <= 17; ++e) {
        const std::size_t n = std::size_t{1} << e;
        const Points input = randomPoints(n, e);
        const Points expected = reference(input, e);
        const std::vector<std::int32_t> table = plainTable(e);
        for (std::size_t offset : {0, 8}) { // 16-byte aligned, and 8 bytes past a boundary
            SCOPED_TRACE(::testing::Message() << "e " << e << ", offset " << offset);
            Block block(input, offset);
            simd::level0::fftBitReverseInPlace(block.floats(), n, table.data());
            ASSERT_EQ(block.points(), expected);
            ASSERT_TRUE(block.buffer.guardsIntact());
            // Reversing an index twice gives the index back, so a second pass with the same table
            // must undo the first.
            simd::level0::fftBitReverseInPlace(block.floats(), n, table.data());
            ASSERT_EQ(block.points(), input) << "twice restores the block";

            for (std::size_t srcOffset : {0, 8}) {
                Block src(input, srcOffset);
                Block dst(Points(n, 0), offset);
                simd::level0::fftBitReverseCopy(src.floats(), dst.floats(), n, table.data());
                ASSERT_EQ(dst.points(), expected) << "source offset " << srcOffset;
                // The copy must leave its source as it was.
                ASSERT_EQ(src.points(), input);
                ASSERT_TRUE(dst.buffer.guardsIntact());
            }
        }
    }
}

TEST(BitReverse, TileOfFourExchangesItsMiddlePoints)
{
    std::int32_t pairs[2] = {0, 0};
    for (std::size_t offset : {0, 8, 4}) {
        Block tile({10, 11, 12, 13}, offset);
        simd::level0::fftBitReverseBlock(tile.floats(), 4, pairs);
        EXPECT_EQ(tile.points(), (Points{10, 12, 11, 13}));
    }
}

TEST(BitReverse, TileSendsRowAndColumnToTheirReverses)
{
    for (int tileBits : {5, 6}) {
        const std::size_t side = std::size_t{1} << tileBits, n = side * side;
        std::vector<std::int32_t> pairs(n / 4 + 1 + 8);
        // The list is built for the whole tile's order, twice the side's bits, because row and
        // column bits are reversed together.
        simd::fftBuildPairList(2 * tileBits, pairs.data());
        const Points input = randomPoints(n, tileBits);
        for (std::size_t offset : {0, 8, 4}) { // 16-, 8- and 4-byte aligned tiles
            SCOPED_TRACE(::testing::Message() << "tile bits " << tileBits << ", offset " << offset);
            Block tile(input, offset);
            simd::level0::fftBitReverseBlock(tile.floats(), n, pairs.data());
            const Points out = tile.points();
            for (std::size_t r = 0; r < side; ++r) {
                for (std::size_t c = 0; c < side; ++c) {
                    // Reversing the joined index side * r + c swaps the two halves and reverses
                    // each. With 5 bits, r = 1 and c = 2 is point 34, which goes to 32 * 8 + 16 =
                    // 272.
                    ASSERT_EQ(out[side * reverseBits(c, tileBits) + reverseBits(r, tileBits)],
                              input[side * r + c]);
                }
            }
            ASSERT_TRUE(tile.buffer.guardsIntact());
        }
    }
}

// The tile walk of the large transform: gather each tile (and its partner) into the work tiles,
// permute them with the pair list, store them at each other's place.
void reverseTiled(Points& data, int e, int tileBits, const std::int32_t* tiledTable)
{
    // A point index splits into tileBits row bits, the tile number, and tileBits column bits. For
    // e = 17 and tileBits = 5 the side is 32, rows lie 4096 points apart and there are 128 tiles.
    const std::size_t side = std::size_t{1} << tileBits, rowStride = data.size() / side;
    const std::size_t tiles = std::size_t{1} << (e - 2 * tileBits);
    // The pair list for the inside of a tile follows directly after the one entry per tile.
    const std::int32_t* pairs = tiledTable + tiles;
    Block work(Points(2 * side * side, 0), 0);
    auto* tile = reinterpret_cast<std::uint64_t*>(work.floats());
    auto gather = [&](std::uint64_t* into, std::size_t at) {
        for (std::size_t r = 0; r < side; ++r)
            std::memcpy(into + r * side, &data[at + r * rowStride], 8 * side);
        simd::level0::fftBitReverseBlock(reinterpret_cast<float*>(into), side * side, pairs);
    };
    auto scatter = [&](const std::uint64_t* from, std::size_t at) {
        for (std::size_t r = 0; r < side; ++r)
            std::memcpy(&data[at + r * rowStride], from + r * side, 8 * side);
    };
    for (std::size_t i = 0; i < tiles; ++i) {
        const std::size_t own = side * i, partner = static_cast<std::size_t>(tiledTable[i]);
        // The lower tile of a pair handles both. Handling the pair again from the upper tile would
        // move the points back.
        if (own > partner)
            continue;
        gather(tile, own);
        if (own == partner) {
            scatter(tile, own);
        } else {
            // Both tiles must be gathered before either is stored, because each scatter overwrites
            // the other's place.
            gather(tile + side * side, partner);
            scatter(tile, partner);
            scatter(tile + side * side, own);
        }
    }
}

TEST(BitReverse, TiledWalkEqualsThePlainReversal)
{
    struct Case
    {
        int e, tileBits;
    };
    for (const Case c :
         {Case{17, 5}, Case{19, 6}, Case{20, 6}}) { // first tiled orders of levels 3, 2/4/5, 0/1
        SCOPED_TRACE(::testing::Message() << "e " << c.e << ", tile bits " << c.tileBits);
        const std::size_t n = std::size_t{1} << c.e;
        // One entry per tile, then side * side / 4 + 1 for the pair list and 8 spare: 128 + 256 +
        // 1 + 8 = 393 for the first case.
        std::vector<std::int32_t> tiled((n >> (2 * c.tileBits)) + (std::size_t{1} << (2 * c.tileBits - 2)) +
                                        1 + 8);
        simd::fftBuildTileMap(c.e, c.tileBits, tiled.data());
        const Points input = randomPoints(n, c.e);
        Points viaTiles = input;
        reverseTiled(viaTiles, c.e, c.tileBits, tiled.data());
        Block plain(input, 0);
        // The temporary table lives until the end of this full expression, so its pointer stays
        // valid during the call.
        simd::level0::fftBitReverseInPlace(plain.floats(), n, plainTable(c.e).data());
        ASSERT_EQ(viaTiles, plain.points());
        ASSERT_EQ(viaTiles, reference(input, c.e));
    }
}

} // namespace
