#pragma once
// The float cosines, sines and tangents as the tests and the sweep tool see them: their
// per-level bodies, double references, the arguments each grade's bound covers, the bounds,
// and how each body groups elements into blocks (which decides which ordinary elements a
// special one sends down the accurate path).

#include "signal/vecmath/TrigAccurate.h"
#include "signal/vecmath/TrigLevels.h"
#include "signal/vecmath/VecMathTestSupport.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace simd::test {

struct TrigFunction
{
    Function function;
    float (*accurate)(float);                     // the accurate routine of levels 0 to 4
    int block;                                    // levels 0 to 4: elements per block
    std::int32_t (*blockedEnd)(std::int32_t len); // levels 0 to 4: blocks cover [0, end)
    bool level5Lanewise;        // level 5 recomputes only the flagged lane (A11, LA tangents)
    bool level5KeepsLevel0Form; // level 5 runs the level-0 form (HA tangent)
};

namespace trigdetail {
inline double cosReference(double x)
{
    return std::cos(x);
}
inline double sinReference(double x)
{
    return std::sin(x);
}
inline double tanReference(double x)
{
    return std::tan(x);
}
inline bool finite(float x)
{
    return std::isfinite(x);
}
// The fast tangent's bound holds in the first period and wherever the reduced argument is not
// tiny (|r| >= 0.01): next to the zeros and poles beyond, its three-part split loses relative
// accuracy.
inline bool tanFastCovered(float x)
{
    if (!std::isfinite(x))
        return false;
    const double k = std::nearbyint(double(x) * 0.63661977236758134);
    return k == 0 || std::fabs(double(x) - k * 1.5707963267948966) >= 0.01;
}
inline std::int32_t blocksOf8(std::int32_t len)
{
    return len - len % 8;
}
inline std::int32_t blocksOf4(std::int32_t len)
{
    return len - len % 4;
}
// A block of 16 starts only while more than 16 elements remain from its start.
inline std::int32_t blocksOf16WithTail(std::int32_t len)
{
    return len > 16 ? (len - 1) / 16 * 16 : 0;
}
} // namespace trigdetail

// Bounds: sin and cos A11 an absolute 1.6e-4; LA 2.5 ulp (tangent 4); HA below 1 ulp; the
// level-5 fast tangent is as good as the processor's reciprocal estimate (about 11 bits). The
// level-5 LA tangent's remainder, rounded after each subtraction of its split, can be off by
// about an ulp of r: 4.56 ulp at 701.334351 in the full sweep, hence 5 there.
inline const std::vector<TrigFunction>& trigFunctions()
{
    using namespace trigdetail;
    static const std::vector<TrigFunction> functions = {
        {{"simdCos32Fast", dispatch::cos32Fast, cosReference, finite, {0, 0, 1.6e-4}, {0, 0, 1.6e-4}},
         level0::cos32Accurate,
         8,
         blocksOf8,
         false,
         false},
        {{"simdCos32", dispatch::cos32, cosReference, finite, {2.5, 0, 0}, {2.5, 0, 0}},
         level0::cos32Accurate,
         8,
         blocksOf8,
         false,
         false},
        {{"simdCos32Precise", dispatch::cos32Precise, cosReference, finite, {1, 0, 0}, {1, 0, 0}},
         level0::cos32Accurate,
         16,
         blocksOf16WithTail,
         false,
         false},
        {{"simdSin32Fast", dispatch::sin32Fast, sinReference, finite, {0, 0, 1.6e-4}, {0, 0, 1.6e-4}},
         level0::sin32Accurate,
         8,
         blocksOf8,
         false,
         false},
        {{"simdSin32", dispatch::sin32, sinReference, finite, {2.5, 0, 0}, {2.5, 0, 0}},
         level0::sin32Accurate,
         8,
         blocksOf8,
         false,
         false},
        {{"simdSin32Precise", dispatch::sin32Precise, sinReference, finite, {1, 0, 0}, {1, 0, 0}},
         level0::sin32Accurate,
         16,
         blocksOf16WithTail,
         false,
         false},
        {{"simdTan32Fast", dispatch::tan32Fast, tanReference, tanFastCovered, {4, 0, 0}, {1, 4e-4, 0}},
         level0::tan32Accurate,
         4,
         blocksOf8,
         true,
         false},
        {{"simdTan32", dispatch::tan32, tanReference, finite, {4, 0, 0}, {5, 0, 0}},
         level0::tan32Accurate,
         4,
         blocksOf4,
         true,
         false},
        {{"simdTan32Precise", dispatch::tan32Precise, tanReference, finite, {1, 0, 0}, {1, 0, 0}},
         level0::tan32Accurate,
         4,
         blocksOf4,
         false,
         true},
    };
    return functions;
}

} // namespace simd::test
