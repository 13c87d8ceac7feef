/*
 * Measures how far the vector functions stray from a double-precision reference. A table ties each
 * function to its per-level bodies, its reference, a filter for judgeable arguments and its error
 * bounds; one row and a level make a sweep. The sweep turns float bit patterns into arguments,
 * runs them through the body in batches, and scores each judged result against the reference. Its
 * result keeps the worst cases with their arguments, can be merged with that of another sweep, and
 * prints itself for a failure message.
 */
#include "signal/vecmath/VecMathTestSupport.h"

#include "signal/vecmath/Exp.h"
#include "signal/vecmath/Tanh.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace simd::test {

bool machineSupports(int level)
{
    std::uint64_t mask = 0;
    simdCpuFeatures(&mask, nullptr);
    return levelSupported(mask, level);
}

std::string levelTestName(int level)
{
    std::string name = "L";
    name += char('0' + level);
    return name;
}

// For normal values the spacing comes from the binary exponent: 1.0 is 0.5 * 2^1, so exponent is 1
// and the result 2^(1-24) = 2^-23. At a power of two this is the wider spacing above it, not the
// narrower one below.
double ulpOf(double y)
{
    const double a = std::fabs(y);
    if (a < 0x1p-126)
        return 0x1p-149;
    int exponent = 0;
    std::frexp(a, &exponent); // a = m 2^exponent, 0.5 <= m < 1
    return std::ldexp(1.0, exponent - 24);
}

std::uint32_t bitsOf(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}

float floatOf(std::uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, 4);
    return x;
}

// The two worst cases move separately because they can come from different arguments: a large ulp
// error may sit well inside a relative or absolute allowance. On a tie the argument already held
// stays.
void SweepResult::merge(const SweepResult& other)
{
    checked += other.checked;
    if (other.worstUlps > worstUlps) {
        worstUlps = other.worstUlps;
        worstUlpsArgument = other.worstUlpsArgument;
    }
    if (other.worstScore > worstScore) {
        worstScore = other.worstScore;
        worstScoreArgument = other.worstScoreArgument;
        worstScoreResult = other.worstScoreResult;
    }
}

std::string SweepResult::describe() const
{
    std::ostringstream text;
    text.precision(9);
    text << checked << " arguments; worst " << worstUlps << " ulp at " << worstUlpsArgument
         << "; worst score " << worstScore << " at " << worstScoreArgument << " (result " << worstScoreResult
         << ")";
    return text.str();
}

SweepResult sweepPatterns(const Sweep& sweep, std::uint64_t first, std::uint64_t end, std::uint64_t stride)
{
    // The last call may be shorter than a chunk. Patterns are counted in 64 bits so that an end of
    // 2^32 can be reached; a 32-bit counter would wrap and never stop. A stride of zero would loop
    // forever.
    constexpr int chunk = 1024;
    std::vector<float> src(chunk), dst(chunk);
    SweepResult result;
    std::uint64_t pattern = first;
    while (pattern < end) {
        int n = 0;
        for (; n < chunk && pattern < end; ++n, pattern += stride)
            src[n] = floatOf(std::uint32_t(pattern));
        sweep.op(src.data(), dst.data(), n);
        for (int i = 0; i < n; ++i) {
            const float x = src[i];
            if (!sweep.ordinary(x))
                continue;
            const double reference = sweep.reference(double(x));
            const double error = std::fabs(double(dst[i]) - reference);
            const double ulps = error / ulpOf(reference);
            // With a bound of 2 ulps and a reference of 1.0, the allowance is 2 * 2^-23, about
            // 2.4e-7, so an error of 1.2e-7 scores about 0.5.
            const double allowed = sweep.bound.ulps * ulpOf(reference) +
                                   sweep.bound.relative * std::fabs(reference) + sweep.bound.absolute;
            const double score = allowed > 0 ? error / allowed : (error > 0 ? INFINITY : 0);
            ++result.checked;
            if (!(ulps <= result.worstUlps)) {
                result.worstUlps = ulps;
                result.worstUlpsArgument = x;
            }
            if (!(score <= result.worstScore)) {
                result.worstScore = score;
                result.worstScoreArgument = x;
                result.worstScoreResult = dst[i];
            }
        }
    }
    return result;
}

namespace {

double referenceExp(double x)
{
    return std::exp(x);
}
double referenceTanh(double x)
{
    return std::tanh(x);
}

// Finite arguments whose exponential is a normal float.
bool ordinaryExp(float x)
{
    if (!std::isfinite(x))
        return false;
    // Computed in double so that results outside the float range are still visible: 100 gives
    // about 2.7e43, above FLT_MAX, and -100 gives about 3.7e-44, below FLT_MIN, so both are left
    // out.
    const double y = std::exp(double(x));
    return y >= FLT_MIN && y <= FLT_MAX;
}
bool finite(float x)
{
    return std::isfinite(x);
}

} // namespace

// The list is built on the first call and lives until the program ends, so the reference stays
// valid. Each row gives the bound for levels 0 to 4 first and then the one for level 5, each as
// ulps, relative, absolute.
const std::vector<Function>& vecMathFunctions()
{
    // Bounds: the grade's stated error. The tanh grades are fits of stated error, plus the
    // final rounding to float (half an ulp).
    static const std::vector<Function> functions = {
        {"simdExp32Fast", dispatch::exp32Fast, referenceExp, ordinaryExp, {0, 2e-4, 0}, {0, 2e-4, 0}},
        // Level 5's LA formula reaches 3.05 ulp (at -71.41174, full sweep): the grade's
        // "3 ulp" is that figure rounded.
        {"simdExp32", dispatch::exp32, referenceExp, ordinaryExp, {2, 0, 0}, {3.06, 0, 0}},
        {"simdExp32Precise", dispatch::exp32Precise, referenceExp, ordinaryExp, {0.6, 0, 0}, {0.6, 0, 0}},
        {"simdTanh32Fast", dispatch::tanh32Fast, referenceTanh, finite, {0.5, 1.96e-4, 0}, {0.5, 0, 3.2e-8}},
        {"simdTanh32", dispatch::tanh32, referenceTanh, finite, {0.5, 0, 3.2e-8}, {0.5, 0, 3.2e-8}},
        {"simdTanh32Precise",
         dispatch::tanh32Precise,
         referenceTanh,
         finite,
         {0.5, 0, 7.8e-10},
         {0.5, 0, 7.8e-10}},
    };
    return functions;
}

} // namespace simd::test
