/*
 * Converts one channel of audio between a driver's sample format and the engine's floats. On
 * input, toFloat picks a decoding lambda by type code, and readFrames steps through the packed
 * samples and spreads the results out by stride. On output, fromFloat picks a format struct, and
 * writeFrames feeds it the channel's floats in blocks of four where it can, then singly. No state
 * outlives a call, so calls need no order. A type's width stands in bytesPerSample, in its format
 * struct and in its readFrames argument, and these must agree.
 */
#include "engine/devices/asio/AsioSampleConverter.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/dsp/AudiobufferOperations.h"

#include <cstring>
#include <emmintrin.h>

namespace engine::devices {

namespace {

using Byte = std::uint8_t;

// --- Reading driver samples.

std::uint32_t load32(const Byte* p) noexcept
{
    // memcpy reads at whatever alignment p has, which a cast to a wider pointer would not allow.
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

std::uint64_t load64(const Byte* p) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// A 16- or 24-bit value whose most significant byte carries the sign, the others unsigned.
constexpr std::int32_t signed16(Byte high, Byte low) noexcept
{
    // Only the high byte goes through int8_t, so it alone carries the sign: bytes 0x80 and 0x00
    // give -128 * 256 + 0 = -32768. Multiplying also avoids left-shifting a negative value, which
    // was undefined before C++20.
    return std::int32_t(std::int8_t(high)) * 256 + low;
}
constexpr std::int32_t signed24(Byte high, Byte middle, Byte low) noexcept
{
    // The result lies in -8388608 to 8388607, which a float holds exactly, so the cast in toFloat
    // loses nothing.
    return std::int32_t(std::int8_t(high)) * 65536 + middle * 256 + low;
}

// The offset counts samples, not bytes, and the source is packed, so p moves on by Bytes per
// frame. The stride applies to the output only: with stride 2 every second float is written and
// the ones between keep their values. A frame count of zero or less writes nothing.
template <int Bytes, class Read>
void readFrames(const void* source, std::int32_t offset, float* out, std::int32_t stride, std::int32_t frames,
                Read read) noexcept
{
    const Byte* p = static_cast<const Byte*>(source) + std::size_t(offset) * Bytes;
    for (std::int32_t f = 0; f < frames; ++f, p += Bytes)
        out[std::size_t(f) * std::size_t(stride)] = read(p);
}

// --- Writing driver samples. Each format stores one float (`one`) and, where it has a vector path,
// four (`four`); both give the same bits for the same input: the scalar forms are the same SSE
// operations on one lane.

inline __m128 clamp(__m128 x, float low, float high) noexcept
{
    // max first: a NaN in x gives `low`.
    return _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(low)), _mm_set1_ps(high));
}

// Scaled by `Scale`, clamped to [Low, High], converted rounding to nearest or truncating.
template <bool Round> inline __m128i toIntegers(__m128 x, float scale, float low, float high) noexcept
{
    // Scaling comes first because the integer range is lopsided: 1.0 * 32768 is 32768, which must
    // drop to 32767, while -32768 stays. Without the clamp, a value beyond 32 bits would convert
    // to 0x80000000, turning a loud positive sample into the most negative one.
    const __m128 t = clamp(_mm_mul_ps(x, _mm_set1_ps(scale)), low, high);
    // The first conversion follows the thread's SSE rounding mode, which by default is nearest
    // with ties to even; the second truncates whatever the mode.
    return Round ? _mm_cvtps_epi32(t) : _mm_cvttps_epi32(t);
}
// Runs the vector routine on lane 0 with the other lanes zero, so single frames and blocks cannot
// drift apart in rounding or clamping.
template <bool Round> inline std::int32_t toInteger(float x, float scale, float low, float high) noexcept
{
    return _mm_cvtsi128_si32(toIntegers<Round>(_mm_set_ss(x), scale, low, high));
}

// A format for writeFrames gives its width in bytes, says through `vector` whether four() may be
// used, and stores without assuming that d is aligned.
struct Float32Little
{
    static constexpr int bytes = 4;
    static constexpr bool vector = true;
    static void one(Byte* d, float x) noexcept
    {
        const float v = _mm_cvtss_f32(clamp(_mm_set_ss(x), -1.0f, 1.0f));
        std::memcpy(d, &v, 4);
    }
    static void four(Byte* d, __m128 x) noexcept
    {
        _mm_storeu_ps(reinterpret_cast<float*>(d), clamp(x, -1.0f, 1.0f));
    }
};

struct Float32Big
{
    static constexpr int bytes = 4;
    // With `vector` false, writeFrames drops its block loops at compile time, so this struct needs
    // no four().
    static constexpr bool vector = false;
    static void one(Byte* d, float x) noexcept
    {
        const float v = _mm_cvtss_f32(clamp(_mm_set_ss(x), -1.0f, 1.0f));
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        bits = __builtin_bswap32(bits);
        std::memcpy(d, &bits, 4);
    }
};

template <bool Big> struct Float64
{
    static constexpr int bytes = 8;
    static constexpr bool vector = false;
    static void one(Byte* d, float x) noexcept
    {
        // The clamp happens in float and the widening to double is exact, so the stored value is
        // the clamped float itself.
        const double v = double(_mm_cvtss_f32(clamp(_mm_set_ss(x), -1.0f, 1.0f)));
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        if (Big)
            bits = __builtin_bswap64(bits);
        std::memcpy(d, &bits, 8);
    }
};

// 32-bit containers: Scale is the full scale (2^31, or 2^15 to 2^23 for the containers holding
// fewer bits); the largest value is the largest float below the full scale.
template <int ScaleBits, bool Round, bool Big> struct Int32
{
    static constexpr int bytes = 4;
    static constexpr bool vector = !Big;
    static constexpr float scale = float(1ll << ScaleBits);
    // Near 2^31 floats lie 128 apart, so scale - 1 would round back up to 2^31 and overflow the
    // conversion; 2147483520 is 2^31 - 128. The smaller scales hold scale - 1 exactly, for example
    // 32767.
    static constexpr float high = ScaleBits == 31 ? 2147483520.0f : scale - 1.0f;
    static void one(Byte* d, float x) noexcept
    {
        // The value sits sign-extended in the low bits of the container: with ScaleBits 15, 1.0
        // gives 32767 and -1.0 gives 0xFFFF8000.
        std::uint32_t v = std::uint32_t(toInteger<Round>(x, scale, -scale, high));
        if (Big)
            v = __builtin_bswap32(v);
        std::memcpy(d, &v, 4);
    }
    static void four(Byte* d, __m128 x) noexcept
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), toIntegers<Round>(x, scale, -scale, high));
    }
};

template <bool Big> struct Int16
{
    static constexpr int bytes = 2;
    static constexpr bool vector = !Big;
    static void one(Byte* d, float x) noexcept
    {
        const std::int32_t v = toInteger<false>(x, 32768.0f, -32768.0f, 32767.0f);
        // Byte() keeps the low eight bits, and Big only swaps the two positions, so this works
        // without a separate byte swap.
        d[Big ? 1 : 0] = Byte(v);
        d[Big ? 0 : 1] = Byte(v >> 8);
    }
    static void four(Byte* d, __m128 x) noexcept
    {
        const __m128i v = toIntegers<false>(x, 32768.0f, -32768.0f, 32767.0f);
        // The pack saturates to 16 bits, which changes nothing after the clamp. Both halves of the
        // result are the same, and the low eight bytes are the four samples.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packs_epi32(v, v));
    }
};

template <bool Big> struct Int24
{
    static constexpr int bytes = 3;
    static constexpr bool vector = !Big;
    static void store(Byte* d, std::int32_t v) noexcept
    {
        d[Big ? 2 : 0] = Byte(v);
        d[1] = Byte(v >> 8);
        d[Big ? 0 : 2] = Byte(v >> 16);
    }
    static void one(Byte* d, float x) noexcept
    {
        store(d, toInteger<false>(x, 8388608.0f, -8388608.0f, 8388607.0f));
    }
    // Little endian only: the four samples' twelve bytes in two stores.
    static void four(Byte* d, __m128 x) noexcept
    {
        alignas(16) std::uint32_t v[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(v),
                        toIntegers<false>(x, 8388608.0f, -8388608.0f, 8388607.0f));
        // Packs 24 bits per sample: v[0] fills bits 0 to 23, v[1] bits 24 to 47, and the low 16
        // bits of v[2] the rest, its upper bits falling off the shift. The top byte of v[2] then
        // opens `high`, followed by v[3]. Samples 1, 2, 3, 4 give the bytes 01 00 00, 02 00 00, 03
        // 00 00, 04 00 00.
        const std::uint64_t low =
            (v[0] & 0xFFFFFFu) | std::uint64_t(v[1] & 0xFFFFFFu) << 24 | std::uint64_t(v[2]) << 48;
        const std::uint32_t high = ((v[2] >> 16) & 0xFFu) | v[3] << 8;
        // The stores cover 8 + 4 bytes, exactly four samples, so nothing after the block is
        // touched.
        std::memcpy(d, &low, 8);
        std::memcpy(d + 8, &high, 4);
    }
};

// The frames of buffer channel `c`: four at a time for the strides 0, 1 and 2 (channel 0 or 1)
// where the format has a vector path, the rest one by one.
template <class Format>
void writeFrames(const float* s, std::int32_t stride, std::int32_t c, Byte* d, std::int32_t frames) noexcept
{
    // f is shared by the block loops and the final loop: with 9 frames the blocks start at 0 and
    // 4, and the last loop does frame 8.
    std::int32_t f = 0;
    if constexpr (Format::vector) {
        constexpr int n = Format::bytes;
        if (stride == 0) {
            // Stride 0 means the signal is constant, so one value per channel, s[c], stands for
            // the whole slice.
            const __m128 x = _mm_set1_ps(s[c]);
            for (; f + 4 <= frames; f += 4)
                Format::four(d + std::size_t(f) * n, x);
        } else if (stride == 1) {
            for (; f + 4 <= frames; f += 4)
                Format::four(d + std::size_t(f) * n, _mm_loadu_ps(s + f));
        } else if (stride == 2 && c == 0) {
            for (; f + 4 <= frames; f += 4) {
                // a holds L0 R0 L1 R1 and b holds L2 R2 L3 R3; taking lanes 0 and 2 of each gives
                // L0 L1 L2 L3. The channel 1 branch takes lanes 1 and 3 instead.
                const __m128 a = _mm_loadu_ps(s + 2 * f), b = _mm_loadu_ps(s + 2 * f + 4);
                Format::four(d + std::size_t(f) * n, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            }
        } else if (stride == 2 && c == 1) {
            for (; f + 4 <= frames; f += 4) {
                const __m128 a = _mm_loadu_ps(s + 2 * f), b = _mm_loadu_ps(s + 2 * f + 4);
                Format::four(d + std::size_t(f) * n, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
            }
        }
    }
    // Finishes the up to three frames left after the blocks, or does the whole slice when no block
    // loop applied.
    for (; f < frames; ++f)
        Format::one(d + std::size_t(f) * Format::bytes,
                    stride == 0 ? s[c] : s[std::size_t(f) * std::size_t(stride) + std::size_t(c)]);
}

} // namespace

// fromFloat relies on the 0 to reject unknown codes before it computes an address. A new code
// needs an entry here and in both conversion switches: with one here only, it would be written as
// zero bytes and read as silence.
std::int32_t AsioSampleConverter::bytesPerSample(std::int32_t type) noexcept
{
    switch (type) {
    case 0:
    case 16:
        return 2;
    case 1:
    case 17:
        return 3;
    case 2:
    case 3:
    case 8:
    case 9:
    case 10:
    case 11:
    case 18:
    case 19:
    case 24:
    case 25:
    case 26:
    case 27:
        return 4;
    case 4:
    case 20:
        return 8;
    case 32:
    case 33:
    case 40:
        return 1;
    default:
        return 0;
    }
}

void AsioSampleConverter::toFloat(std::int32_t type, const void* source, std::int32_t offset, float* out,
                                  std::int32_t stride, std::int32_t frames) noexcept
{
    switch (type) {
    case 16:
        return readFrames<2>(source, offset, out, stride, frames,
                             [](const Byte* p) { return float(signed16(p[1], p[0])) * 0x1p-15f; });
    case 0:
        return readFrames<2>(source, offset, out, stride, frames,
                             [](const Byte* p) { return float(signed16(p[0], p[1])) * 0x1p-15f; });
    case 17:
        return readFrames<3>(source, offset, out, stride, frames,
                             [](const Byte* p) { return float(signed24(p[2], p[1], p[0])) * 0x1p-23f; });
    case 1:
        return readFrames<3>(source, offset, out, stride, frames,
                             [](const Byte* p) { return float(signed24(p[0], p[1], p[2])) * 0x1p-23f; });
    case 18:
    case 24:
    case 25:
    case 26:
    case 27: {
        // Index 0 is the full 32-bit scale and 1 to 4 follow codes 24 to 27, so code 25 takes
        // index 2, 2^-17.
        static constexpr float scales[] = {0x1p-31f, 0x1p-15f, 0x1p-17f, 0x1p-19f, 0x1p-23f};
        const float scale = scales[type == 18 ? 0 : type - 23];
        // An int32 can have more bits than a float's 24, so the cast rounds: 2147483647 becomes
        // 2^31 and reads as exactly 1.0.
        return readFrames<4>(source, offset, out, stride, frames,
                             [scale](const Byte* p) { return float(std::int32_t(load32(p))) * scale; });
    }
    case 2:
    case 8:
    case 9:
    case 10:
    case 11: {
        static constexpr float scales[] = {0x1p-31f, 0x1p-15f, 0x1p-17f, 0x1p-19f, 0x1p-23f};
        // Same table as for the little-endian codes, with 8 to 11 at indices 1 to 4.
        const float scale = scales[type == 2 ? 0 : type - 7];
        return readFrames<4>(source, offset, out, stride, frames, [scale](const Byte* p) {
            return float(std::int32_t(__builtin_bswap32(load32(p)))) * scale;
        });
    }
    // Float samples come through bit for bit, with no clamp: values beyond 1 and NaNs reach the
    // caller, unlike on output.
    case 19:
        return readFrames<4>(source, offset, out, stride, frames, [](const Byte* p) {
            float v;
            std::memcpy(&v, p, 4);
            return v;
        });
    case 3:
        return readFrames<4>(source, offset, out, stride, frames, [](const Byte* p) {
            const std::uint32_t bits = __builtin_bswap32(load32(p));
            float v;
            std::memcpy(&v, &bits, 4);
            return v;
        });
    case 20:
    case 4: {
        const bool big = type == 4;
        return readFrames<8>(source, offset, out, stride, frames, [big](const Byte* p) {
            const std::uint64_t raw = load64(p);
            const std::uint64_t bits = big ? __builtin_bswap64(raw) : raw;
            double v;
            std::memcpy(&v, &bits, 8);
            return float(v);
        });
    }
    default:
        // One-bit streams and unknown types carry nothing the engine reads: silence.
        for (std::int32_t f = 0; f < frames; ++f)
            out[std::size_t(f) * std::size_t(stride)] = 0.0f;
        return;
    }
}

void AsioSampleConverter::fromFloat(std::int32_t type, const engine::AudioBuffer& buffer, std::int32_t c,
                                    void* destination, std::int32_t offset, std::int32_t frames) noexcept
{
    const std::int32_t bytes = bytesPerSample(type);
    // Leaving early on a negative count matters for the memset below, where the cast to size_t
    // would turn it into a huge length.
    if (bytes == 0 || frames <= 0)
        return;
    Byte* d = static_cast<Byte*>(destination) + std::size_t(offset) * std::size_t(bytes);
    const float* s = buffer.data();
    const std::int32_t stride = buffer.stride;
    // A one-channel buffer is the engine's own device array layout: its 16-bit kernel serves (its
    // 24-bit one stores byte by byte, slower than the four-sample store below).
    if (buffer.channels == 1 && c == 0 && type == 16) {
        // This route must give the same bytes as Int16<false>, which serves type 16 for buffers
        // with more channels.
        static constexpr std::int32_t identity[1] = {0};
        engine::AudiobufferOperations::copyToInt16Interleaved(&buffer, reinterpret_cast<std::int16_t*>(d),
                                                              std::uint32_t(frames), 1, identity);
        return;
    }
    // The second Int32 argument is the rounding: true for the little-endian codes, false for the
    // big-endian ones. The first is the number of scale bits, not the container width.
    switch (type) {
    case 19:
        return writeFrames<Float32Little>(s, stride, c, d, frames);
    case 3:
        return writeFrames<Float32Big>(s, stride, c, d, frames);
    case 20:
        return writeFrames<Float64<false>>(s, stride, c, d, frames);
    case 4:
        return writeFrames<Float64<true>>(s, stride, c, d, frames);
    case 18:
        return writeFrames<Int32<31, true, false>>(s, stride, c, d, frames);
    case 24:
        return writeFrames<Int32<15, true, false>>(s, stride, c, d, frames);
    case 25:
        return writeFrames<Int32<17, true, false>>(s, stride, c, d, frames);
    case 26:
        return writeFrames<Int32<19, true, false>>(s, stride, c, d, frames);
    case 27:
        return writeFrames<Int32<23, true, false>>(s, stride, c, d, frames);
    case 2:
        return writeFrames<Int32<31, false, true>>(s, stride, c, d, frames);
    case 8:
        return writeFrames<Int32<15, false, true>>(s, stride, c, d, frames);
    case 9:
        return writeFrames<Int32<17, false, true>>(s, stride, c, d, frames);
    case 10:
        return writeFrames<Int32<19, false, true>>(s, stride, c, d, frames);
    case 11:
        return writeFrames<Int32<23, false, true>>(s, stride, c, d, frames);
    case 16:
        return writeFrames<Int16<false>>(s, stride, c, d, frames);
    case 0:
        return writeFrames<Int16<true>>(s, stride, c, d, frames);
    case 17:
        return writeFrames<Int24<false>>(s, stride, c, d, frames);
    case 1:
        return writeFrames<Int24<true>>(s, stride, c, d, frames);
    // Unknown codes have already returned above, so what gets here are 32, 33 and 40, at one byte
    // a sample.
    default:
        // The one-bit stream types: silence is a zero byte stream here.
        std::memset(d, 0, std::size_t(frames) * std::size_t(bytes));
        return;
    }
}

} // namespace engine::devices
