/*
 * Times the library's copy, clear and packed-spectrum product against std::memcpy, std::memset and
 * a std::complex loop. The copy and clear cases allocate a pair of blocks, repeat one call per
 * iteration and report bytes per second, so a library row reads directly against its peer. The
 * streaming cases run those same bodies with a substitute processor probe installed. The product
 * cases draw seeded inputs, so both sides multiply the same numbers.
 */
#include "signal/dispatch/CpuProbe.h"
#include "signal/fft/FftReal.h"
#include "signal/fft/MemoryHelpers.h"

#include <benchmark/benchmark.h>

#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Byte counts from cache-resident to well past the streaming gates.
void byteSizes(benchmark::internal::Benchmark* b)
{
    for (std::int64_t n : {64, 1024, 16 << 10, 256 << 10, 1 << 20, 8 << 20, 64 << 20})
        b->Arg(n);
}

struct Buffers
{
    void* src;
    void* dst;
    explicit Buffers(std::int32_t bytes) : src(simdMalloc(bytes)), dst(simdMalloc(bytes))
    {
        // Filling both blocks touches their pages before the timed loop, which would otherwise pay
        // for the first faults.
        std::memset(src, 1, bytes);
        std::memset(dst, 2, bytes);
    }
    ~Buffers()
    {
        simdFree(src);
        simdFree(dst);
    }
};

void BM_simdCopy(benchmark::State& state)
{
    const auto bytes = static_cast<std::int32_t>(state.range(0));
    Buffers b(bytes);
    for (auto _ : state) {
        // The source comes first here, the reverse of std::memcpy.
        simd::level0::simdCopy(b.src, b.dst, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_simdCopy)->Apply(byteSizes);

void BM_memcpy(benchmark::State& state)
{
    const auto bytes = static_cast<std::int32_t>(state.range(0));
    Buffers b(bytes);
    for (auto _ : state) {
        std::memcpy(b.dst, b.src, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_memcpy)->Apply(byteSizes);

void BM_simdZero(benchmark::State& state)
{
    const auto bytes = static_cast<std::int32_t>(state.range(0));
    Buffers b(bytes);
    for (auto _ : state) {
        // The length is in floats, so 1024 bytes become 256.
        simd::level0::simdZero(static_cast<float*>(b.dst), bytes / 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_simdZero)->Apply(byteSizes);

void BM_memset(benchmark::State& state)
{
    const auto bytes = static_cast<std::int32_t>(state.range(0));
    Buffers b(bytes);
    for (auto _ : state) {
        std::memset(b.dst, 0, bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_memset)->Apply(byteSizes);

// Poses as a one-core "GenuineIntel" processor whose leaf-2 descriptors name a 1 MiB cache, so
// the level-0 copy streams from 512 KiB and the clear from 1 MiB whatever the host is.
void streamingCpuid(std::uint32_t leaf, std::uint32_t, CpuidRegisters* out)
{
    *out = {};
    if (leaf == 0) {
        // Leaf 0 gives the highest leaf, 4, and the vendor text in the order ebx, edx, ecx.
        out->eax = 4;
        std::memcpy(&out->ebx, "Genu", 4);
        std::memcpy(&out->edx, "ineI", 4);
        std::memcpy(&out->ecx, "ntel", 4);
    } else if (leaf == 1) {
        // Bit 26 of edx reports SSE2; ecx stays zero, so nothing newer is claimed.
        out->edx = 1u << 26;
    } else if (leaf == 2) {
        // The low byte 0x01 is the query count, not a descriptor; 0x23 is the descriptor of the 1
        // MiB cache.
        out->eax = 0x00230001;
    } else if (leaf == 4) {
        // Bits 31 to 26 are zero, which encodes one core, since the field holds the count minus
        // one.
        out->eax = 1;
    }
}
std::uint64_t noXgetbv()
{
    return 0;
}
const simd::CpuProbe streamingProbe{&streamingCpuid, &noXgetbv};

void streamingSizes(benchmark::internal::Benchmark* b)
{
    // Starts at 1 MiB, the higher of the two gates, so both the copy and the clear stream at each
    // size.
    for (std::int64_t n : {1 << 20, 8 << 20, 64 << 20})
        b->Arg(n);
}

void BM_simdCopyStreaming(benchmark::State& state)
{
    // The probe goes in before the body and out after it, so later benchmarks do not run under it.
    simd::setCpuProbeForTesting(&streamingProbe);
    BM_simdCopy(state);
    simd::setCpuProbeForTesting(nullptr);
}
BENCHMARK(BM_simdCopyStreaming)->Apply(streamingSizes);

void BM_simdZeroStreaming(benchmark::State& state)
{
    simd::setCpuProbeForTesting(&streamingProbe);
    BM_simdZero(state);
    simd::setCpuProbeForTesting(nullptr);
}
BENCHMARK(BM_simdZeroStreaming)->Apply(streamingSizes);

std::vector<float> spectrum(std::size_t len, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(len);
    for (float& f : v)
        f = dist(gen);
    return v;
}

// The engine's case: order 13, dst = a * b in the paired layout.
void BM_simdMulPackedSpectrum(benchmark::State& state)
{
    const auto len = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> a = spectrum(len, 1), b = spectrum(len, 2);
    std::vector<float> dst(len);
    for (auto _ : state) {
        simdMulPackedSpectrum(a.data(), b.data(), dst.data(), len);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // 8192 floats hold two real bins and 4095 complex ones; len / 2 counts the real pair as one,
    // giving 4096.
    state.SetItemsProcessed(state.iterations() * len / 2); // bins
}
BENCHMARK(BM_simdMulPackedSpectrum)->Arg(1024)->Arg(8192)->Arg(65536);

// The plain peer: the same bins as std::complex<float> products (the two real bins apart).
void BM_complexLoop(benchmark::State& state)
{
    const auto len = static_cast<std::int32_t>(state.range(0));
    const std::vector<float> a = spectrum(len, 1), b = spectrum(len, 2);
    std::vector<float> dst(len);
    for (auto _ : state) {
        dst[0] = a[0] * b[0];
        dst[1] = a[1] * b[1];
        // std::complex<float> is laid out as two adjacent floats, real part first; the offset of 2
        // steps over the real bins.
        const auto* ca = reinterpret_cast<const std::complex<float>*>(a.data() + 2);
        const auto* cb = reinterpret_cast<const std::complex<float>*>(b.data() + 2);
        auto* cd = reinterpret_cast<std::complex<float>*>(dst.data() + 2);
        for (std::int32_t k = 0; k < (len - 2) / 2; ++k)
            cd[k] = ca[k] * cb[k];
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * len / 2);
}
BENCHMARK(BM_complexLoop)->Arg(1024)->Arg(8192)->Arg(65536);

} // namespace
