#include "signal/vecmath/VectorMath.h"

extern "C" void simdMathErrorHook(std::int32_t code, std::int32_t, const void*, const void*, void*, void*,
                                  const char*)
{
    // Volatile operands keep the compiler from folding the operation away: its only purpose
    // is the flag it raises in the caller's floating-point status.
    volatile double a = 0.0, b = 0.0;
    switch (code) {
    case simd::status::overflow:
        a = 1.7976931348623157e308;
        b = a;
        break;
    case simd::status::underflow:
        a = 2.225073858507202e-308;
        b = a;
        break; // 0x0010000000000001
    case simd::status::singularity:
        a = 1.0;
        b = 0.0;
        break;
    case simd::status::domainError:
        a = 0.0;
        b = 0.0;
        break;
    default:
        return;
    }
    volatile double result;
    if (code == simd::status::overflow || code == simd::status::underflow) {
        result = a * b;
    } else {
        result = a / b;
    }
    (void)result;
}
