#pragma once
// The logarithms, arctangents and hyperbolic cosines and sines as graded functions, for the
// sampled sweeps of their tests and the full sweep (bench/signal-vecmath-vmlog). Bounds are
// the grades' stated errors plus half a unit for the final rounding; the logarithms' A11
// grade, which has no stated error, is bounded absolutely (the error of a logarithm
// near 1 is not relative) at what its formulas give.

#include "signal/vecmath/Atan.h"
#include "signal/vecmath/Hyperbolic.h"
#include "signal/vecmath/Log.h"
#include "signal/vecmath/VecMathTestSupport.h"

#include <cfloat>
#include <cmath>
#include <vector>

namespace simd::test {

inline double referenceLn(double x)
{
    return std::log(x);
}
inline double referenceLog10(double x)
{
    return std::log10(x);
}
inline bool positiveNormal(float x)
{
    return x >= FLT_MIN && x <= FLT_MAX;
}

inline const std::vector<Function>& logFunctions()
{
    static const std::vector<Function> functions = {
        {"simdLn32Fast",
         dispatch::ln32Fast,
         referenceLn,
         positiveNormal,
         {0.5, 6e-5, 1e-7},
         {0.5, 0, 2.5e-4}},
        {"simdLn32", dispatch::ln32, referenceLn, positiveNormal, {2, 0, 0}, {4, 0, 0}},
        {"simdLn32Precise", dispatch::ln32Precise, referenceLn, positiveNormal, {1, 0, 0}, {1, 0, 0}},
        {"simdLog10_32Fast",
         dispatch::log10_32Fast,
         referenceLog10,
         positiveNormal,
         {0.5, 6e-5, 5e-8},
         {0.5, 6e-5, 5e-8}},
        {"simdLog10_32", dispatch::log10_32, referenceLog10, positiveNormal, {2, 0, 0}, {3, 0, 0}},
        {"simdLog10_32Precise",
         dispatch::log10_32Precise,
         referenceLog10,
         positiveNormal,
         {1, 0, 0},
         {1, 0, 0}},
    };
    return functions;
}

inline double referenceAtan(double x)
{
    return std::atan(x);
}
inline double referenceCosh(double x)
{
    return std::cosh(x);
}
inline double referenceSinh(double x)
{
    return std::sinh(x);
}
inline bool finiteArgument(float x)
{
    return std::isfinite(x);
}
// Arguments with a finite result (A11 below level 5 rounds the last one, 89.41598510742188,
// up to infinity by its formula).
inline bool finiteHyperbolic(float x)
{
    return std::fabs(x) < 89.4159f;
}

inline const std::vector<Function>& atanFunctions()
{
    static const std::vector<Function> functions = {
        {"simdAtan32Fast",
         dispatch::atan32Fast,
         referenceAtan,
         finiteArgument,
         {0.5, 2.6e-4, 0},
         {0.5, 2.3e-4, 0}},
        {"simdAtan32", dispatch::atan32, referenceAtan, finiteArgument, {4.5, 0, 0}, {4.5, 0, 0}},
        {"simdAtan32Precise", dispatch::atan32Precise, referenceAtan, finiteArgument, {1, 0, 0}, {1, 0, 0}},
    };
    return functions;
}

inline const std::vector<Function>& hyperbolicFunctions()
{
    static const std::vector<Function> functions = {
        // Level 5's A11 cosh reaches 3.208e-5 (at 7.971264), stated as 3.2e-5.
        {"simdCosh32Fast",
         dispatch::cosh32Fast,
         referenceCosh,
         finiteHyperbolic,
         {0.5, 2e-5, 0},
         {0.5, 3.25e-5, 0}},
        {"simdCosh32", dispatch::cosh32, referenceCosh, finiteHyperbolic, {2.8, 0, 0}, {2.8, 0, 0}},
        {"simdCosh32Precise", dispatch::cosh32Precise, referenceCosh, finiteHyperbolic, {1, 0, 0}, {1, 0, 0}},
        {"simdSinh32Fast",
         dispatch::sinh32Fast,
         referenceSinh,
         finiteHyperbolic,
         {0.5, 2.4e-5, 0},
         {0.5, 8.1e-5, 0}},
        {"simdSinh32", dispatch::sinh32, referenceSinh, finiteHyperbolic, {4.5, 0, 0}, {4.5, 0, 0}},
        {"simdSinh32Precise", dispatch::sinh32Precise, referenceSinh, finiteHyperbolic, {1, 0, 0}, {1, 0, 0}},
    };
    return functions;
}

} // namespace simd::test
