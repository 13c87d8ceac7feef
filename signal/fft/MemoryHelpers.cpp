// Memory helper bodies of one processor level (compiled once per level). The clear body is the
// one of levels 0 to 4; the copy body is the level-0/1 one.
#include "signal/fft/MemoryHelpers.h"

#include "signal/dispatch/LevelDispatch.h"
#include "signal/fft/FftReal.h"

#include <emmintrin.h>

#include <cstring>

namespace simd {

namespace {

// --- the clear body of levels 0 to 4 -------------------------------------------------------------

template <typename Word> void storeZero(unsigned char* d)
{
    const Word zero = 0;
    std::memcpy(d, &zero, sizeof zero);
}

// Fewer than 16 bytes: two overlapping stores of the widest unit that fits.
void zeroSmall(unsigned char* d, std::size_t n)
{
    if (n >= 8) {
        storeZero<std::uint64_t>(d);
        storeZero<std::uint64_t>(d + n - 8);
    } else if (n >= 4) {
        storeZero<std::uint32_t>(d);
        storeZero<std::uint32_t>(d + n - 4);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            d[i] = 0;
    }
}

// --- the copy body of levels 0 and 1 -------------------------------------------------------------

template <typename Word> void move(const unsigned char* s, unsigned char* d)
{
    Word w;
    std::memcpy(&w, s, sizeof w);
    std::memcpy(d, &w, sizeof w);
}

// Any count: the last 8 bytes, the 8-byte units aligned at the destination from the end towards
// the start, then the first 8 bytes; below 8 bytes single bytes from the end.
void copySmall(const unsigned char* s, unsigned char* d, std::size_t n)
{
    if (n < 8) {
        for (std::size_t i = n; i-- > 0;)
            d[i] = s[i];
        return;
    }
    move<std::uint64_t>(s + n - 8, d + n - 8);
    const std::size_t firstAligned = (0 - reinterpret_cast<std::uintptr_t>(d)) & 7;
    if (firstAligned + 8 <= n) {
        for (std::size_t off = firstAligned + (n - 8 - firstAligned) / 8 * 8;; off -= 8) {
            move<std::uint64_t>(s + off, d + off);
            if (off == firstAligned)
                break;
        }
    }
    move<std::uint64_t>(s, d);
}

// Streams r bytes (destination 16-byte aligned) in 256 KiB blocks, each touched first so it is in
// the cache before it is streamed. Leaves the last r mod 16 bytes to the caller.
void copyStreaming(const unsigned char* s, unsigned char* d, std::size_t r)
{
    constexpr std::size_t kTouchStride = 128;
    volatile unsigned char sink = 0;
    const std::size_t units = r / 16 * 16;
    std::size_t done = 0;
    while (done < units) {
        const std::size_t block = units - done >= copyStreamBlock ? copyStreamBlock : units - done;
        if (block == copyStreamBlock) {
            for (std::size_t i = 0; i < block; i += kTouchStride)
                sink = s[done + i];
        } else {
            for (std::size_t i = block; i >= kTouchStride; i -= kTouchStride)
                sink = s[done + i - kTouchStride];
        }
        for (std::size_t i = 0; i < block; i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + done + i));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + done + i), v);
        }
        done += block;
    }
    _mm_sfence();
    (void)sink;
}

} // namespace

namespace SIMD_LEVEL_NS {

void simdZeroKernel(void* dst, std::size_t nbytes)
{
    auto* d = static_cast<unsigned char*>(dst);
    if (nbytes < 16) {
        zeroSmall(d, nbytes);
        return;
    }
    if (const std::size_t misalign = reinterpret_cast<std::uintptr_t>(d) & 15) {
        // 1, 2, 4 and 8-byte stores by the bits of the distance to the next 16-byte boundary.
        const std::size_t head = 16 - misalign;
        if (head & 1)
            storeZero<std::uint8_t>(d);
        d += head & 1;
        if (head & 2)
            storeZero<std::uint16_t>(d);
        d += head & 2;
        if (head & 4)
            storeZero<std::uint32_t>(d);
        d += head & 4;
        if (head & 8)
            storeZero<std::uint64_t>(d);
        d += head & 8;
        nbytes -= head;
    }
    const __m128i zero = _mm_setzero_si128();
    if (nbytes > zeroStreamGate && simdZeroStreams(nbytes, simdDescriptorCacheSize())) {
        const std::size_t units = nbytes / 16 * 16;
        for (std::size_t i = 0; i < units; i += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), zero);
        _mm_sfence();
        zeroSmall(d + units, nbytes - units);
        return;
    }
    for (; nbytes >= 64; d += 64, nbytes -= 64) {
        _mm_store_si128(reinterpret_cast<__m128i*>(d), zero);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 16), zero);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 32), zero);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 48), zero);
    }
    for (; nbytes >= 16; d += 16, nbytes -= 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(d), zero);
    zeroSmall(d, nbytes);
}

void simdCopyKernel(const void* src, void* dst, std::size_t nbytes)
{
    auto* s = static_cast<const unsigned char*>(src);
    auto* d = static_cast<unsigned char*>(dst);
    if (nbytes < 64) {
        copySmall(s, d, nbytes);
        return;
    }
    // One unaligned 16-byte move covers the bytes before the destination's next 16-byte boundary.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
    const std::size_t head = (0 - reinterpret_cast<std::uintptr_t>(d)) & 15;
    s += head;
    d += head;
    std::size_t r = nbytes - head;

    if (r >= copyStreamGate && simdCopyStreamsLevel0(r, simdDescriptorCacheSize(), simdLeaf4CoreCount())) {
        copyStreaming(s, d, r);
        const std::size_t units = r / 16 * 16;
        copySmall(s + units, d + units, r - units);
        return;
    }

    const bool sourceAligned = (reinterpret_cast<std::uintptr_t>(s) & 15) == 0;
    for (; r >= 64; s += 64, d += 64, r -= 64) {
        __m128i v[4];
        for (int i = 0; i < 4; ++i) {
            const auto* p = reinterpret_cast<const __m128i*>(s + 16 * i);
            v[i] = sourceAligned ? _mm_load_si128(p) : _mm_loadu_si128(p);
        }
        for (int i = 0; i < 4; ++i)
            _mm_store_si128(reinterpret_cast<__m128i*>(d + 16 * i), v[i]);
    }
    if (sourceAligned) {
        for (; r >= 16; s += 16, d += 16, r -= 16)
            _mm_store_si128(reinterpret_cast<__m128i*>(d),
                            _mm_load_si128(reinterpret_cast<const __m128i*>(s)));
    }
    copySmall(s, d, r);
}

std::int32_t simdZero(float* dst, std::int32_t n)
{
    if (!dst)
        return status::nullPointer;
    if (n < 1)
        return status::badLength;
    // The byte count is formed in a size type: 4n overflows 32 bits from 2^29 floats.
    simdZeroKernel(dst, static_cast<std::size_t>(n) * sizeof(float));
    return status::done;
}

std::int32_t simdZeroBytes(void* dst, std::int32_t bytes)
{
    if (!dst)
        return status::nullPointer;
    if (bytes < 1)
        return status::badLength;
    simdZeroKernel(dst, static_cast<std::size_t>(bytes));
    return status::done;
}

std::int32_t simdCopy(const void* src, void* dst, std::int32_t nbytes)
{
    if (!src || !dst)
        return status::nullPointer;
    if (nbytes < 1)
        return status::badLength;
    simdCopyKernel(src, dst, static_cast<std::size_t>(nbytes));
    return status::done;
}

void simdScaleInPlace(float factor, float* data, std::int32_t n)
{
    if (n < 11) {
        for (std::int32_t i = 0; i < n; ++i)
            data[i] *= factor;
        return;
    }
    const __m128 f = _mm_set1_ps(factor);
    std::int32_t i = 0;
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    const bool aligned = (address & 3) == 0;
    if (aligned) {
        const std::int32_t lead = static_cast<std::int32_t>((4 - (address % 16) / 4) % 4);
        for (; i < lead; ++i)
            data[i] *= factor;
    }
    const std::int32_t blockEnd = i + (n - i) / 8 * 8;
    const bool prefetch = blockEnd - i > 0x40000;
    for (; i < blockEnd; i += 8) {
        if (prefetch)
            _mm_prefetch(reinterpret_cast<const char*>(data + i) + 64, _MM_HINT_NTA);
        if (aligned) {
            _mm_store_ps(data + i, _mm_mul_ps(_mm_load_ps(data + i), f));
            _mm_store_ps(data + i + 4, _mm_mul_ps(_mm_load_ps(data + i + 4), f));
        } else {
            _mm_storeu_ps(data + i, _mm_mul_ps(_mm_loadu_ps(data + i), f));
            _mm_storeu_ps(data + i + 4, _mm_mul_ps(_mm_loadu_ps(data + i + 4), f));
        }
    }
    for (; i < n; ++i)
        data[i] *= factor;
}

} // namespace SIMD_LEVEL_NS

} // namespace simd
