// Every vector-math function at every level this processor runs, on one fixed set of arguments,
// against a committed hash of its results: levels 0 to 4 against one hash (they give the same
// bits), level 5 against its own. The levels' agreement so holds beyond the machine that runs
// the tests: a processor with AVX proves its level 5 against the numbers recorded here.
//
// Some bodies use the processor's reciprocal estimate (RCPPS), whose exact results differ
// between processor makers; their hashes hold for processors whose estimate matches the one
// recorded with the table, and are skipped, with a note, elsewhere.
//
// After a deliberate change of results: TENVOL_PRINT_OUTPUT_HASHES=1 prints the table to paste.

#include "signal/dispatch/LevelDispatch.h"
#include "signal/vecmath/Atan.h"
#include "signal/vecmath/Exp.h"
#include "signal/vecmath/Hyperbolic.h"
#include "signal/vecmath/Log.h"
#include "signal/vecmath/Tanh.h"
#include "signal/vecmath/TrigLevels.h"
#include "signal/vecmath/VecMathTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>
#include <xmmintrin.h>

namespace simd {
namespace {

// Which bodies use the processor's reciprocal estimate.
enum Estimate : unsigned {
    none = 0,
    levels0to4 = 1,
    level5 = 2,
};

struct Row
{
    const char* name;
    FloatOp* const* floatLevels;   // null for the double cosine
    DoubleOp* const* doubleLevels; // null for the float functions
    unsigned estimate;             // bodies that depend on the reciprocal estimate
    std::uint64_t hash0to4;
    std::uint64_t hash5;
};

// The hash of RCPPS over 4096 mantissas: which reciprocal estimate the table was recorded with.
constexpr std::uint64_t recordedEstimate = 0x0CEF746B3974F247ull;

// Recorded on an AMD EPYC (AVX, AVX2, AVX-512; level 5 is the AVX body).
// One row per function.
// clang-format off
const Row rows[] = {
    {"simdCos64", nullptr, dispatch::cos64, none, 0x4E5E65678F51C18Eull, 0x82334C9229F7F67Bull},
    {"simdCos32Fast", dispatch::cos32Fast, nullptr, none, 0xEE42164B24179E8Full, 0x2D0CA20A238226DDull},
    {"simdCos32", dispatch::cos32, nullptr, none, 0x78C62F4B98560FB2ull, 0xC39099AFECBE92C5ull},
    {"simdCos32Precise", dispatch::cos32Precise, nullptr, none, 0x250DD3CCF2943E95ull, 0x9A1FD68B04A0D1EEull},
    {"simdSin32Fast", dispatch::sin32Fast, nullptr, none, 0x2BCCB404C4AD3DD2ull, 0x6CC960B850782645ull},
    {"simdSin32", dispatch::sin32, nullptr, none, 0x22D6C8CD88D77A84ull, 0x9E1C5933F76BCFC6ull},
    {"simdSin32Precise", dispatch::sin32Precise, nullptr, none, 0xCAD82AB45194CE6Dull, 0x8E77338594673378ull},
    {"simdTan32Fast", dispatch::tan32Fast, nullptr, level5, 0xFAB54B0D3EA344C7ull, 0xD6F090B8543C9B65ull},
    {"simdTan32", dispatch::tan32, nullptr, none, 0xBC2217DE5B0BE949ull, 0xB6A8FC9567499A0Full},
    {"simdTan32Precise", dispatch::tan32Precise, nullptr, none, 0x5E3BED5EF2F9FAB9ull, 0x5E3BED5EF2F9FAB9ull},
    {"simdAtan32Fast", dispatch::atan32Fast, nullptr, levels0to4 | level5, 0x8D859A93AB709879ull, 0xF9B3F57D06132BC3ull},
    {"simdAtan32", dispatch::atan32, nullptr, levels0to4 | level5, 0x4CC120EA547C8185ull, 0xBA58314990FD5813ull},
    {"simdAtan32Precise", dispatch::atan32Precise, nullptr, level5, 0xC9176077E3A5B899ull, 0xBD9F56C7C52B120Aull},
    {"simdCosh32Fast", dispatch::cosh32Fast, nullptr, none, 0x8A68C5191BF3155Cull, 0x8894F0C2381B1366ull},
    {"simdCosh32", dispatch::cosh32, nullptr, none, 0x4A5865BDCB0F5D4Aull, 0x5A9D9DAEC461AF32ull},
    {"simdCosh32Precise", dispatch::cosh32Precise, nullptr, none, 0x850731739315D511ull, 0xCC1BA2EDA6BA5F72ull},
    {"simdSinh32Fast", dispatch::sinh32Fast, nullptr, none, 0x00D2C039A1BAA64Eull, 0x752D6E2A5B9C6C5Bull},
    {"simdSinh32", dispatch::sinh32, nullptr, none, 0xEE52ACC2F01BA1C7ull, 0x973A5D0C2D38A0DEull},
    {"simdSinh32Precise", dispatch::sinh32Precise, nullptr, none, 0xBB407ED8B0954BEBull, 0x9F18E1F56E459479ull},
    {"simdTanh32Fast", dispatch::tanh32Fast, nullptr, none, 0xCC7EB1EE7FB4E6E0ull, 0xAA868CFA18F3921Dull},
    {"simdTanh32", dispatch::tanh32, nullptr, none, 0xAA868CFA18F3921Dull, 0xAA868CFA18F3921Dull},
    {"simdTanh32Precise", dispatch::tanh32Precise, nullptr, none, 0x3F6E4195D0D1611Cull, 0x3F6E4195D0D1611Cull},
    {"simdExp32Fast", dispatch::exp32Fast, nullptr, none, 0x4BEFAD9FF128B20Eull, 0xFF39D0550E80101Bull},
    {"simdExp32", dispatch::exp32, nullptr, none, 0x3F00C7D01EF5EC13ull, 0x6BF8AB45925DC5C1ull},
    {"simdExp32Precise", dispatch::exp32Precise, nullptr, none, 0x2DD51AC316E34BD1ull, 0x2C872FDCF7475C9Dull},
    {"simdLn32Fast", dispatch::ln32Fast, nullptr, none, 0x935D0AB6E9A49E28ull, 0xE68D00A3279EF95Bull},
    {"simdLn32", dispatch::ln32, nullptr, none, 0x129ABFD3BDD7003Full, 0xD5CE5251C92D9F16ull},
    {"simdLn32Precise", dispatch::ln32Precise, nullptr, none, 0xFEE314591AE3B77Aull, 0x68FDDE27A94A5120ull},
    {"simdLog10_32Fast", dispatch::log10_32Fast, nullptr, none, 0xB5741B2D721F52E9ull, 0x49C2012AB443C655ull},
    {"simdLog10_32", dispatch::log10_32, nullptr, none, 0x4F5F33AD56E29E89ull, 0x313A1CE1102CF919ull},
    {"simdLog10_32Precise", dispatch::log10_32Precise, nullptr, level5, 0x2B95DC96A447EA2Dull, 0xA767D266154F4ACDull},
};
// clang-format on

// FNV-1a, 64 bits.
class Hash
{
public:
    void add(const void* bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            value_ ^= static_cast<const std::uint8_t*>(bytes)[i];
            value_ *= 0x100000001B3ull;
        }
    }
    std::uint64_t value() const { return value_; }

private:
    std::uint64_t value_ = 0xCBF29CE484222325ull;
};

// A small deterministic generator, so that the arguments are the same everywhere.
class Sequence
{
public:
    std::uint64_t next()
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return state_ >> 11;
    }

private:
    std::uint64_t state_ = 0x5EED;
};

// Bit patterns spread over the whole range (every exponent, infinities and NaNs among them), then
// arguments uniform in [-20, 20]; an odd count, so that a tail follows the blocks. Made with
// bit_cast: a float returned by a function of the 32-bit build passes the x87 unit, which would
// quiet the signalling NaNs.
std::vector<float> floatArguments()
{
    std::vector<float> v;
    for (std::uint32_t i = 0; i < 65536; ++i)
        v.push_back(std::bit_cast<float>(i * 65537u + 12345u));
    Sequence random;
    for (int i = 0; i < 8191; ++i)
        v.push_back(static_cast<float>(double(random.next() % 4000001) / 100000.0 - 20.0));
    return v;
}

std::vector<double> doubleArguments()
{
    std::vector<double> v;
    for (std::uint64_t i = 0; i < 65536; ++i) {
        v.push_back(std::bit_cast<double>(i * 0x0001000100010001ull + 0x123456789ull));
    }
    Sequence random;
    for (int i = 0; i < 8191; ++i)
        v.push_back(double(random.next() % 40000001) / 100000.0 - 200.0);
    return v;
}

// The results and the status of one call over all arguments, under the default modes.
template <class T, class Op> std::uint64_t hashOf(Op* op, const std::vector<T>& arguments)
{
    std::vector<T> results(arguments.size());
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(0x1F80);
    const std::int32_t status =
        op(arguments.data(), results.data(), static_cast<std::int32_t>(results.size()));
    _mm_setcsr(saved);
    // Every NaN counts as one: which NaN an operation passes on depends on the order in which
    // the compiler puts its operands, not on the level.
    Hash hash;
    for (T y : results) {
        const T canonical = y != y ? std::numeric_limits<T>::quiet_NaN() : y;
        hash.add(&canonical, sizeof canonical);
    }
    hash.add(&status, sizeof status);
    return hash.value();
}

std::uint64_t hashOf(const Row& row, int level)
{
    static const std::vector<float> floats = floatArguments();
    static const std::vector<double> doubles = doubleArguments();
    return row.floatLevels ? hashOf(row.floatLevels[level], floats)
                           : hashOf(row.doubleLevels[level], doubles);
}

std::uint64_t reciprocalEstimateOfThisProcessor()
{
    Hash hash;
    for (std::uint32_t i = 0; i < 4096; i += 4) {
        alignas(16) float in[4], out[4];
        for (std::uint32_t k = 0; k < 4; ++k)
            in[k] = std::bit_cast<float>(0x3F800000u | ((i + k) << 11));
        _mm_store_ps(out, _mm_rcp_ps(_mm_load_ps(in)));
        hash.add(out, sizeof out);
    }
    return hash.value();
}

TEST(OutputHashes, EveryLevelGivesTheRecordedResults)
{
    const bool sameEstimate = reciprocalEstimateOfThisProcessor() == recordedEstimate;
    if (std::getenv("TENVOL_PRINT_OUTPUT_HASHES")) {
        std::printf("constexpr std::uint64_t recordedEstimate = 0x%016" PRIX64 "ull;\n",
                    reciprocalEstimateOfThisProcessor());
        for (const Row& row : rows)
            std::printf("    {\"%s\", ..., 0x%016" PRIX64 "ull, 0x%016" PRIX64 "ull},\n", row.name,
                        hashOf(row, levelSse2),
                        test::machineSupports(levelAvx) ? hashOf(row, levelAvx) : std::uint64_t{0});
    }
    int skipped = 0;
    for (const Row& row : rows) {
        for (int level = 0; level < levelCount; ++level) {
            if (!test::machineSupports(level))
                continue;
            const bool avx = level == levelAvx;
            if (!sameEstimate && (row.estimate & (avx ? Estimate::level5 : Estimate::levels0to4))) {
                ++skipped;
                continue;
            }
            EXPECT_EQ(hashOf(row, level), avx ? row.hash5 : row.hash0to4)
                << row.name << " at level " << level << std::hex << ": 0x" << hashOf(row, level);
        }
    }
    if (skipped > 0)
        std::printf("note: %d bodies that use the reciprocal estimate were not checked: this processor's "
                    "estimate differs from the one the table was recorded with\n",
                    skipped);
    if (!test::machineSupports(levelAvx))
        std::printf("note: no AVX here, level 5 was not checked\n");
}

} // namespace
} // namespace simd
