#pragma once
// Scoped holders of the real FFT's resources for C++ callers: aligned float blocks and a spec of
// one order with its work buffer.

#include "signal/fft/FftReal.h"

#include <cstdint>
#include <new>

namespace simd {

// 32-byte aligned floats from the FFT allocator, or none until allocate; std::bad_alloc when
// memory is short.
class AlignedFloats
{
public:
    AlignedFloats() = default;
    explicit AlignedFloats(std::int32_t count) { allocate(count); }
    ~AlignedFloats() { simdFree(data_); }
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;

    // Nothing when the block is there already.
    void allocate(std::int32_t count)
    {
        if (!data_ && !(data_ = static_cast<float*>(simdMalloc(count * std::int32_t(sizeof(float))))))
            throw std::bad_alloc();
    }
    float* data() const noexcept { return data_; }

private:
    float* data_ = nullptr;
};

// A real-FFT spec of 2^order points and its work buffer, for the transforms of one thread at a
// time; std::bad_alloc when either cannot be made.
class RealFft
{
public:
    RealFft(std::int32_t order, std::int32_t scalingFlag)
    {
        if (simdFftRealCreate(&spec_, order, scalingFlag, 1) != status::done)
            throw std::bad_alloc();
        std::int32_t workBytes = 0;
        simdFftRealBufferSize(spec_, &workBytes);
        if (workBytes > 0 && !(work_ = static_cast<std::uint8_t*>(simdMalloc(workBytes)))) {
            simdFftRealDestroy(spec_);
            throw std::bad_alloc();
        }
    }
    ~RealFft()
    {
        simdFftRealDestroy(spec_);
        simdFree(work_);
    }
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // Packed layout (FftReal.h); src and dst may be one block.
    void forward(const float* src, float* dst) const noexcept { simdFftRealForward(src, dst, spec_, work_); }
    void inverse(const float* src, float* dst) const noexcept { simdFftRealInverse(src, dst, spec_, work_); }

private:
    FftRealSpec* spec_ = nullptr;
    std::uint8_t* work_ = nullptr;
};

} // namespace simd
