// The ASIO sample converters against a scalar reference written from the type table, and the
// bytes of the named cases.
#include "engine/devices/asio/AsioSampleConverter.h"

#include "engine/core/dsp/AudioBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using engine::devices::AsioSampleConverter;
using Bytes = std::vector<std::uint8_t>;

// The 21 codes that bytesPerSample knows, then 5 and 41 as unknown ones, which must write nothing
// and read as silence.
constexpr std::int32_t everyType[] = {0,  1,  2,  3,  4,  8,  9,  10, 11, 16, 17, 18,
                                      19, 20, 24, 25, 26, 27, 32, 33, 40, 5,  41};

// What the reference needs to know of a type. The default, zero bytes and kind none, stands for an
// unknown code.
struct Layout
{
    int bytes = 0;
    bool big = false;
    enum Kind { none, integer, real, bits } kind = none;
    int scaleBits = 0; // integers: full scale 2^scaleBits
    bool round = false;
};

// A second statement of the type table, kept apart from the converter's switches so that a slip in
// one shows up as a mismatch.
Layout layoutOf(std::int32_t type)
{
    switch (type) {
    case 0:
        return {2, true, Layout::integer, 15};
    case 16:
        return {2, false, Layout::integer, 15};
    case 1:
        return {3, true, Layout::integer, 23};
    case 17:
        return {3, false, Layout::integer, 23};
    case 2:
        return {4, true, Layout::integer, 31};
    case 18:
        return {4, false, Layout::integer, 31, true};
    case 8:
    case 9:
    case 10:
    case 11:
        // The scale bits go up by two per code except for the last step: 8, 9, 10, 11 give 15, 17,
        // 19 and 21 + 2 = 23.
        return {4, true, Layout::integer, 15 + 2 * (type - 8) + (type == 11 ? 2 : 0)};
    case 24:
    case 25:
    case 26:
    case 27:
        return {4, false, Layout::integer, 15 + 2 * (type - 24) + (type == 27 ? 2 : 0), true};
    case 3:
        return {4, true, Layout::real};
    case 19:
        return {4, false, Layout::real};
    case 4:
        return {8, true, Layout::real};
    case 20:
        return {8, false, Layout::real};
    case 32:
    case 33:
    case 40:
        return {1, false, Layout::bits};
    default:
        return {};
    }
}

// The bytes of v, least significant first, reversed for a big-endian type.
Bytes ordered(std::uint64_t v, const Layout& layout)
{
    Bytes out(std::size_t(layout.bytes));
    // Bits above the type's width are dropped here, so a sign-extended -1 comes out as FF FF FF
    // for a three-byte type.
    for (int k = 0; k < layout.bytes; ++k)
        out[std::size_t(k)] = std::uint8_t(v >> (8 * k));
    if (layout.big)
        std::reverse(out.begin(), out.end());
    return out;
}

// Returns the bytes of a single sample: one zero byte for a one-bit type and an empty vector for
// an unknown code.
Bytes referenceOutput(std::int32_t type, float x)
{
    const Layout layout = layoutOf(type);
    switch (layout.kind) {
    case Layout::integer: {
        const double scale = std::ldexp(1.0, layout.scaleBits);
        // The converter clamps in float, where 2147483520 is the largest value below 2^31. The
        // reference must use the same limit although a double could hold 2^31 - 1.
        const double high = layout.scaleBits == 31 ? 2147483520.0 : scale - 1;
        // Scaling by a power of two is exact for these inputs in float as well as in double, so
        // both sides round the same number and can be compared bit for bit.
        double v = std::min(std::max(double(x) * scale, -scale), high);
        // nearbyint in the default mode sends ties to even, as the SSE conversion does: 2.5 gives
        // 2 and 3.5 gives 4, where truncation gives 2 and 3.
        v = layout.round ? std::nearbyint(v) : std::trunc(v);
        return ordered(std::uint64_t(std::int64_t(v)), layout);
    }
    case Layout::real: {
        const float clamped = std::min(std::max(x, -1.0f), 1.0f);
        if (layout.bytes == 4) {
            std::uint32_t bits;
            std::memcpy(&bits, &clamped, 4);
            return ordered(bits, layout);
        }
        const double wide = clamped;
        std::uint64_t bits;
        std::memcpy(&bits, &wide, 8);
        return ordered(bits, layout);
    }
    case Layout::bits:
        return Bytes(1, 0);
    default:
        return {};
    }
}

// Puts the bytes in little-endian order first, so that a single assembly loop serves both byte
// orders.
float referenceInput(std::int32_t type, const std::uint8_t* p)
{
    const Layout layout = layoutOf(type);
    Bytes little(p, p + layout.bytes);
    if (layout.big)
        std::reverse(little.begin(), little.end());
    std::uint64_t v = 0;
    for (int k = 0; k < layout.bytes; ++k)
        v |= std::uint64_t(little[std::size_t(k)]) << (8 * k);
    switch (layout.kind) {
    case Layout::integer: {
        const int width = 8 * layout.bytes;
        // Moves the sample's sign bit to bit 63 and shifts back arithmetically to extend it: for
        // two bytes, 0x8000 goes up by 48 and returns as -32768.
        const std::int64_t signedValue = std::int64_t(v << (64 - width)) >> (64 - width);
        // Rounds to float once, at the end. The converter rounds before scaling, but scaling by a
        // power of two is exact, so the results agree.
        return float(double(signedValue) * std::ldexp(1.0, -layout.scaleBits));
    }
    case Layout::real:
        if (layout.bytes == 4) {
            float f;
            const auto bits = std::uint32_t(v);
            std::memcpy(&f, &bits, 4);
            return f;
        } else {
            double d;
            std::memcpy(&d, &v, 8);
            return float(d);
        }
    default:
        return 0.0f; // one-bit streams and unknown types read as silence
    }
}

// Values at and beyond full scale, halves of integer steps (ties), tiny and negative values.
float sourceValue(int channel, int frame)
{
    static const float values[] = {
        -1.5f,         -1.0f,    -0.5f, -1.0f / 3, 0.0f,         1e-9f,        0.25f,
        0.7f,          1.0f,     1.7f,  -0.999f,   2.5f / 32768, 3.5f / 32768, -0.5f / 8388608,
        0.5f / 131072, 0.99999f, -0.75f};
    constexpr int count = sizeof values / sizeof values[0];
    // Seventeen values, stepped by two per frame. Channel 1 runs seven places ahead of channel 0,
    // so the two differ at each frame and a mixed-up channel is noticed: at frame 0 they are -1.5
    // and 0.7.
    return values[(frame * 2 + channel * 7) % count];
}

// A buffer of `frames` frames: stride 0 (channels 1 or 2), 1 or 2.
engine::AudioBuffer::Ptr makeBuffer(int stride, int channels, int frames)
{
    // At least one frame is requested, so the zero-frame cases still get a buffer.
    auto buffer = engine::AudioBuffer::allocate(std::max(frames, 1), channels);
    // The stride is set by hand, since the tests choose the layout themselves.
    buffer->stride = stride;
    float* data = buffer->data();
    if (stride == 0) {
        // Repeats the channels' frame 0 values in turn through the constant area, so each
        // channel's value is at its own index.
        for (std::uint32_t k = 0; k < engine::AudioBuffer::constantFloats; ++k)
            data[k] = sourceValue(int(k) % channels, 0);
    } else {
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                data[f * stride + c] = sourceValue(c, f);
    }
    return buffer;
}

struct Shape
{
    int stride;
    int channels;
};

// Frame counts 0 to 9 cover no block, one block and two blocks of four, with tails of zero to
// three frames. One-channel shapes send type 16 through the engine's kernel and two-channel shapes
// through the converter's own loop, so both are held to the same reference.
TEST(AsioSampleConverter, OutputOfEveryTypeMatchesTheReference)
{
    constexpr Shape shapes[] = {{0, 1}, {0, 2}, {1, 1}, {2, 2}};
    for (const std::int32_t type : everyType) {
        const Layout layout = layoutOf(type);
        for (const Shape shape : shapes) {
            for (int channel = 0; channel < shape.channels; ++channel) {
                for (int frames = 0; frames <= 9; ++frames) {
                    for (const int offset : {0, 3}) {
                        auto buffer = makeBuffer(shape.stride, shape.channels, frames);
                        // Unknown types have width 0; using 1 still gives them a guarded buffer,
                        // which must stay untouched.
                        const std::size_t width = std::size_t(std::max(layout.bytes, 1));
                        // The 0xEE bytes before the offset and in the two samples after the last
                        // frame are guards. Comparing whole buffers catches a store outside the
                        // requested range, such as a block that writes too far.
                        Bytes out((std::size_t(offset + frames) + 2) * width, 0xEE);
                        AsioSampleConverter::fromFloat(type, *buffer, channel, out.data(), offset, frames);
                        Bytes expected((std::size_t(offset + frames) + 2) * width, 0xEE);
                        for (int f = 0; f < frames && layout.bytes > 0; ++f) {
                            // A constant buffer repeats its frame 0 value, so the expected sample
                            // does not depend on f.
                            const float x =
                                shape.stride == 0 ? sourceValue(channel, 0) : sourceValue(channel, f);
                            const Bytes sample = referenceOutput(type, x);
                            std::copy(sample.begin(), sample.end(),
                                      expected.begin() + std::ptrdiff_t((offset + f) * width));
                        }
                        ASSERT_EQ(out, expected)
                            << "type " << type << " stride " << shape.stride << " channels " << shape.channels
                            << " channel " << channel << " frames " << frames << " offset " << offset;
                    }
                }
            }
        }
    }
}

TEST(AsioSampleConverter, InputOfEveryTypeMatchesTheReference)
{
    for (const std::int32_t type : everyType) {
        const int width = std::max(layoutOf(type).bytes, 1);
        for (const int stride : {1, 2}) {
            for (int frames = 0; frames <= 9; ++frames) {
                const int offset = 2;
                Bytes in(std::size_t((offset + frames) * width));
                // A byte pattern that varies with position and type, so a wrong offset, width or
                // byte order changes the value read.
                for (std::size_t k = 0; k < in.size(); ++k)
                    in[k] = std::uint8_t(k * 37 + 11 + type);
                // Arbitrary bytes could form a NaN, which never equals itself and would fail the
                // comparison. The top byte 0x3F, first in big-endian samples and last in
                // little-endian ones, gives positive values below 2.
                if (type == 19 || type == 3 || type == 4 || type == 20) {
                    // Floats: finite values, each sample's exponent byte kept moderate.
                    for (std::size_t k = 0; k < in.size(); k += std::size_t(width))
                        in[k + ((type == 3 || type == 4) ? 0 : std::size_t(width) - 1)] = 0x3F;
                }
                // 99 cannot come out of a conversion here, as the integers stay within [-1, 1] and
                // the floats below 2, so a slot still holding it was not written.
                std::vector<float> out(std::size_t(frames * stride + 2), 99.0f);
                AsioSampleConverter::toFloat(type, in.data(), offset, out.data(), stride, frames);
                for (int f = 0; f < frames; ++f) {
                    const float expected = referenceInput(type, in.data() + (offset + f) * width);
                    ASSERT_EQ(out[std::size_t(f * stride)], expected) << "type " << type << " frame " << f;
                    if (stride == 2) {
                        ASSERT_EQ(out[std::size_t(f * stride + 1)], 99.0f)
                            << "the other channel is untouched";
                    }
                }
                // For stride 1 this is the float right after the last one written; for stride 2 it
                // is where the next frame would go. The two extra floats keep the index in range
                // even with no frames.
                ASSERT_EQ(out[std::size_t(frames * stride)], 99.0f) << "nothing past the frames";
            }
        }
    }
}

// Literal bytes that do not pass through layoutOf, so a mistake made both in the converter and in
// the reference would still be seen here.
TEST(AsioSampleConverter, NamedBytes)
{
    struct Case
    {
        const char* name;
        std::int32_t type;
        Bytes bytes;
        float value;
        bool input; // else output of value gives bytes
    };
    const Case cases[] = {
        {"16 in: 00 80 is -1", 16, {0x00, 0x80}, -1.0f, true},
        {"16 in: FF 7F is 32767/32768", 16, {0xFF, 0x7F}, 32767.0f / 32768, true},
        {"0 in: 80 00 is -1", 0, {0x80, 0x00}, -1.0f, true},
        {"17 in: FF FF 7F is 8388607/8388608", 17, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608, true},
        {"1 in: 80 00 00 is -1", 1, {0x80, 0x00, 0x00}, -1.0f, true},
        {"3 in: big-endian float", 3, {0xBE, 0x80, 0x00, 0x00}, -0.25f, true},
        {"16 out: 1.0 is 32767", 16, {0xFF, 0x7F}, 1.0f, false},
        {"16 out: -1.5 is -32768", 16, {0x00, 0x80}, -1.5f, false},
        {"18 out: 1.0 is 2147483520", 18, {0x80, 0xFF, 0xFF, 0x7F}, 1.0f, false},
        {"18 out: -1.0 is -2147483648", 18, {0x00, 0x00, 0x00, 0x80}, -1.0f, false},
        {"19 out: 1.7 is 1.0", 19, {0x00, 0x00, 0x80, 0x3F}, 1.7f, false},
        {"19 out: -0.25 kept", 19, {0x00, 0x00, 0x80, 0xBE}, -0.25f, false},
        {"3 out: big-endian float", 3, {0xBE, 0x80, 0x00, 0x00}, -0.25f, false},
        {"20 out: double", 20, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, 0.5f, false},
        {"4 out: big-endian double", 4, {0x3F, 0xE0, 0, 0, 0, 0, 0, 0}, 0.5f, false},
        {"32 out: zeros", 32, {0x00}, 0.5f, false},
    };
    for (const Case& c : cases) {
        if (c.input) {
            float out = 99.0f;
            AsioSampleConverter::toFloat(c.type, c.bytes.data(), 0, &out, 1, 1);
            EXPECT_EQ(out, c.value) << c.name;
        } else {
            auto buffer = engine::AudioBuffer::allocate(1, 1);
            buffer->stride = 1;
            buffer->data()[0] = c.value;
            // Sized by the expected bytes, so the listed case must have exactly the width of its
            // type.
            Bytes out(c.bytes.size(), 0xEE);
            AsioSampleConverter::fromFloat(c.type, *buffer, 0, out.data(), 0, 1);
            EXPECT_EQ(out, c.bytes) << c.name;
        }
    }
}

// Odd and even frame counts give the same integers: code 18 rounds on every path (81921.5 to the
// even 81922, where truncation gives 81921).
TEST(AsioSampleConverter, FrameCountParityKeepsTheIntegers)
{
    // 163843 has fewer than 24 bits, so x is exact and scaling by 2^31 gives a true tie, 81921.5.
    const float x = 163843.0f / 4294967296.0f; // 81921.5 x 2^-31
    // 4 and 8 frames run in blocks alone; 5 and 7 leave one and three frames to the single-frame
    // loop, so both paths meet the tie.
    for (const int frames : {4, 5, 7, 8}) {
        auto buffer = engine::AudioBuffer::allocate(frames, 1);
        buffer->stride = 1;
        std::fill_n(buffer->data(), frames, x);
        // static_cast is needed: written as std::size_t(frames), this line would declare a
        // function instead of a vector.
        std::vector<std::int32_t> out(static_cast<std::size_t>(frames));
        AsioSampleConverter::fromFloat(18, *buffer, 0, out.data(), 0, frames);
        for (const std::int32_t v : out)
            EXPECT_EQ(v, 81922) << frames << " frames";
    }
}

TEST(AsioSampleConverter, ConstantStereoBufferFillsEachChannelWithItsValue)
{
    auto buffer = engine::AudioBuffer::allocate(64, 2);
    buffer->stride = 0;
    // Left and right values alternate; with stride 0 the converter reads index 0 for channel 0 and
    // index 1 for channel 1.
    for (int k = 0; k < 8; k += 2) {
        buffer->data()[k] = 0.5f;
        buffer->data()[k + 1] = -0.5f;
    }
    // 37 frames make nine blocks of four and one single frame, and the 9.0 filling shows up a
    // frame left unwritten.
    std::vector<float> left(37, 9.0f), right(37, 9.0f);
    AsioSampleConverter::fromFloat(19, *buffer, 0, left.data(), 0, 37);
    AsioSampleConverter::fromFloat(19, *buffer, 1, right.data(), 0, 37);
    EXPECT_EQ(left, std::vector<float>(37, 0.5f));
    EXPECT_EQ(right, std::vector<float>(37, -0.5f));
}

} // namespace
