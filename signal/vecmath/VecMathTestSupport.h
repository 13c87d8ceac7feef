#pragma once
// Helpers of the vector-math tests and the full-sweep tool: which levels this machine runs,
// forcing a level, and sweeps of float arguments against a double-precision reference.

#include "signal/dispatch/LevelDispatch.h"
#include "signal/vecmath/Operation.h"

#include <cstdint>
#include <string>
#include <vector>

namespace simd::test {

// The accuracy grades of the functions that come in three (the table index of their bodies).
enum Grade { fast, la, precise };

// Whether this processor can run the bodies of `level`.
bool machineSupports(int level);

// Sets simdLevel for a scope, so that calls through the public entries reach that level.
class ScopedLevel
{
public:
    explicit ScopedLevel(int level) : saved_(simdLevel) { simdLevel = level; }
    ~ScopedLevel() { simdLevel = saved_; }
    ScopedLevel(const ScopedLevel&) = delete;
    ScopedLevel& operator=(const ScopedLevel&) = delete;

private:
    std::int32_t saved_;
};

// "L0" .. "L5": the names of level-parameterised tests (INSTANTIATE_TEST_SUITE_P).
std::string levelTestName(int level);
template <class Info> std::string levelTestName(const Info& info)
{
    return levelTestName(info.param);
}

// The spacing of floats at |y| (2^-149 in the subnormal range).
double ulpOf(double y);

// The error a grade allows: |result - reference| <= ulps * ulp(reference)
// + relative * |reference| + absolute.
struct Bound
{
    double ulps = 0;
    double relative = 0;
    double absolute = 0;
};

struct SweepResult
{
    std::uint64_t checked = 0;
    double worstUlps = 0; // in units of the last place of the reference
    float worstUlpsArgument = 0;
    double worstScore = 0; // error over the bound's allowance; above 1 fails
    float worstScoreArgument = 0;
    float worstScoreResult = 0;
    void merge(const SweepResult& other);
    std::string describe() const;
};

struct Sweep
{
    FloatOp* op = nullptr;
    double (*reference)(double) = nullptr;
    // Arguments to judge (finite, result in range); others are computed but not judged.
    bool (*ordinary)(float x) = nullptr;
    Bound bound;
};

// Runs every bit pattern first, first + stride, ... below `end` (2^32 at most) through the
// operation, in calls of 1024 elements, and measures the ordinary ones.
SweepResult sweepPatterns(const Sweep& sweep, std::uint64_t first, std::uint64_t end, std::uint64_t stride);

// One graded function as the tests and the sweep tool see it: its per-level bodies, its
// double reference, the arguments its error bound covers and the bound of each level class.
struct Function
{
    const char* name;       // the public entry, e.g. "simdExp32"
    FloatOp* const* levels; // simd::dispatch::<operation>, six entries
    double (*reference)(double);
    bool (*ordinary)(float x);
    Bound levels0to4;
    Bound level5;
    Sweep sweep(int level) const
    {
        return {levels[level], reference, ordinary, level == levelAvx ? level5 : levels0to4};
    }
};

// Every function built so far (a kind adds its rows in VecMathTestSupport.cpp).
const std::vector<Function>& vecMathFunctions();

// The bit pattern of a float and back.
std::uint32_t bitsOf(float x);
float floatOf(std::uint32_t bits);

} // namespace simd::test

// In a TEST_P over levels: skip the levels this processor lacks.
#define SIMD_SKIP_UNLESS_SUPPORTED(level)                                                                    \
    do {                                                                                                     \
        if (!::simd::test::machineSupports(level))                                                           \
            GTEST_SKIP() << "processor lacks level " << (level);                                             \
    } while (0)
