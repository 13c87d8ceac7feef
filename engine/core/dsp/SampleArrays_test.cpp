// The conversions between buffers and the sample arrays of devices and plug-ins, at every processor
// level: against libsndfile's own float-to-PCM conversion (with its clipping on) on the same data,
// and against a scalar reference over layouts, channel maps and 0 to 67 frames. Device and
// per-channel arrays have exactly the size the call may touch, so that AddressSanitizer reports a
// write past them.

#include "engine/core/dsp/AudiobufferOperations.h"

#include "engine/core/dsp/KernelTable.h"
#include "engine/core/dsp/KernelTestSupport.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using dsp::KernelTable;
using dsp::testing::supportedLevels;

// A signal buffer (or a constant one, from its first frame) of the given samples, allocated to the
// exact capacity of `frames`.
AudioBuffer::Ptr bufferOf(std::int32_t channels, std::uint32_t frames, const std::vector<float>& samples,
                          bool constant = false)
{
    // For a constant, samples holds a single frame, which is copied to the start of the data
    // before makeConstant takes it over. For a signal it holds frames x channels interleaved
    // values, and the stride equals the channel count, as ParameterSmoother::render also leaves
    // it; a stride of 0 marks a constant there.
    AudioBuffer::Ptr b = AudioBuffer::allocate(std::int32_t(frames), channels);
    std::copy(samples.begin(), samples.end(), b->data());
    if (constant)
        b->makeConstant();
    else
        b->stride = channels;
    return b;
}

// --- libsndfile: raw little-endian PCM written into memory.

struct MemoryFile
{
    // The file's content. The write callback below grows it, and position is the byte offset at
    // which the next write lands; libsndfile moves that offset through the seek callback.
    std::vector<std::uint8_t> bytes;
    sf_count_t position = 0;
};

// Encodes the samples with libsndfile and returns the raw bytes. The callbacks receive the address
// of the local MemoryFile as their user pointer, so the handle has to be closed before this
// function returns. SF_FORMAT_RAW writes no header, so the result is sample data alone and can be
// compared byte for byte with a kernel's output.
std::vector<std::uint8_t> libsndfilePcm(int subformat, int channels, const std::vector<float>& interleaved)
{
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size()); };
    io.seek = [](sf_count_t offset, int whence, void* user) {
        auto* file = static_cast<MemoryFile*>(user);
        // The offset counts from the start, from the current position or, for the remaining case
        // SEEK_END, from the end of the bytes written so far.
        const sf_count_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? file->position
                                                     : sf_count_t(file->bytes.size());
        file->position = base + offset;
        return file->position;
    };
    // The file is opened with SFM_WRITE, so there is nothing to read back; the callback just
    // reports zero bytes.
    io.read = [](void*, sf_count_t, void*) { return sf_count_t(0); };
    io.write = [](const void* data, sf_count_t count, void* user) {
        auto* file = static_cast<MemoryFile*>(user);
        // Grows the vector when the write reaches past its end, so a write after a seek backwards
        // overwrites in place. With 4 bytes held, position 4 and count 8, the size becomes 12.
        if (file->bytes.size() < std::size_t(file->position + count))
            file->bytes.resize(std::size_t(file->position + count));
        std::memcpy(file->bytes.data() + file->position, data, std::size_t(count));
        file->position += count;
        return count;
    };
    io.tell = [](void* user) { return static_cast<MemoryFile*>(user)->position; };
    MemoryFile file;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_RAW | subformat | SF_ENDIAN_LITTLE;
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    // There is no handle to ask after a failed open, so the message comes from sf_strerror with
    // null. EXPECT does not leave the function, hence the separate return below: it keeps the null
    // handle from being used, and the empty result then fails the caller's comparison too.
    EXPECT_NE(sf, nullptr) << sf_strerror(nullptr);
    if (sf == nullptr)
        return {};
    // Has to be set before the write. Without clipping, inputs such as 1.5 or 1e10 would overflow
    // the integer formats instead of stopping at full scale.
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    // sf_writef_float counts frames, not single samples: 8 stereo frames are 16 floats, and 16 / 2
    // gives 8.
    const sf_count_t frames = sf_count_t(interleaved.size() / std::size_t(channels));
    EXPECT_EQ(sf_writef_float(sf, interleaved.data(), frames), frames);
    // Closing completes the output, so the bytes are taken after it.
    sf_close(sf);
    return file.bytes;
}

// Gives the samples' bytes in the machine's own order. They match the SF_ENDIAN_LITTLE output of
// libsndfilePcm because the processors with these kernel levels are little-endian.
template <class T> std::vector<std::uint8_t> bytesOf(const std::vector<T>& samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * sizeof(T));
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// Samples on which truncation (ours) and rounding (libsndfile's) agree: multiples of 2^-15, which
// every format holds exactly, ±1, and values beyond full scale that both clip.
std::vector<float> pcmTestSamples(std::size_t count, std::mt19937& random)
{
    // 65536 x 32768 is 2^31, the first product that no longer fits a signed 32-bit integer, so a
    // conversion that clips only after converting to integer gives a wrong result here. 3e38 is
    // close to the largest float and becomes infinite when scaled in single precision.
    const float outside[] = {1.0f,
                             -1.0f,
                             1.5f,
                             -2.0f,
                             1e10f,
                             -1e10f,
                             3e38f,
                             -3e38f,
                             65536.0f,
                             70000.0f,
                             0.0f,
                             -32767.0f / 32768,
                             32767.0f / 32768};
    std::vector<float> samples(count);
    std::uniform_int_distribution<int> steps(-32768, 32767);
    for (std::size_t i = 0; i < count; ++i) {
        // Every fifth sample comes from the table, in turn, and the others are random steps from
        // -1 to 32767/32768. The 13 entries repeat after 65 samples, so short arrays hold just the
        // first of them.
        samples[i] = i % 5 == 0 ? outside[(i / 5) % std::size(outside)] : float(steps(random)) / 32768.0f;
    }
    // The infinities replace whatever stood in the middle, and count must be at least 3 for the
    // second index to stay inside. With 8 samples, the smallest case used, they land at 4 and 5,
    // so the -1 from the table at index 5 is lost.
    samples[count / 2] = std::numeric_limits<float>::infinity();
    samples[count / 2 + 1] = -std::numeric_limits<float>::infinity();
    return samples;
}

// Sends the same samples through a kernel and through libsndfile and compares the bytes, for the
// three integer formats and then for float. The kernels are taken from the table of a level, so
// the outcome does not depend on the level chosen at start.
TEST(SampleArrays, IntegerFormatsAgreeWithLibsndfileIncludingClipping)
{
    // The fixed seed makes a failure repeatable. The generator runs on across the loops, so each
    // combination of level, channels and frames gets samples of its own.
    std::mt19937 random(441);
    for (int level : supportedLevels()) {
        const KernelTable& t = dsp::kernelTable(level);
        for (std::int32_t channels : {1, 2, 4}) {
            for (std::uint32_t frames : {8u, 64u, 441u}) { // 441: not a multiple of 8, the mapped path
                SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(channels) +
                             " channels, " + std::to_string(frames) + " frames");
                const std::vector<float> samples = pcmTestSamples(std::size_t(channels) * frames, random);
                AudioBuffer::Ptr b = bufferOf(channels, frames, samples);
                // Entry j names the device channel that buffer channel j goes to; here each
                // channel keeps its place.
                std::vector<std::int32_t> identity(channels);
                for (std::int32_t j = 0; j < channels; ++j)
                    identity[j] = j;

                std::vector<std::int16_t> pcm16(samples.size());
                t.copyToInt16Interleaved(b.get(), pcm16.data(), frames, channels, identity.data());
                EXPECT_EQ(bytesOf(pcm16), libsndfilePcm(SF_FORMAT_PCM_16, channels, samples));

                // 24-bit samples are packed, three bytes each with no padding, so the array is
                // already in byte form and needs no bytesOf.
                std::vector<std::uint8_t> pcm24(samples.size() * 3);
                t.copyToInt24Interleaved(b.get(), pcm24.data(), frames, channels, identity.data());
                EXPECT_EQ(pcm24, libsndfilePcm(SF_FORMAT_PCM_24, channels, samples));

                std::vector<std::int32_t> pcm32(samples.size());
                t.copyToInt32Interleaved(b.get(), pcm32.data(), frames, channels, identity.data());
                EXPECT_EQ(bytesOf(pcm32), libsndfilePcm(SF_FORMAT_PCM_32, channels, samples));

                // Floats within full scale go to a float device unchanged, as libsndfile writes them.
                std::vector<float> inRange(samples);
                // The infinities fail this comparison as well and become 0.25. Values beyond full
                // scale have to go because the kernel clamps them to -1 or 1, while libsndfile
                // stores floats as they are.
                for (float& x : inRange)
                    x = std::fabs(x) <= 1.0f ? x : 0.25f;
                AudioBuffer::Ptr c = bufferOf(channels, frames, inRange);
                std::vector<float> device(samples.size());
                t.copyToInterleaved(c.get(), device.data(), frames, channels, identity.data());
                EXPECT_EQ(bytesOf(device), libsndfilePcm(SF_FORMAT_FLOAT, channels, inRange));
            }
        }
    }
}

// --- The scalar reference of the device conversions.

bool isIdentity(std::int32_t channels, std::uint32_t deviceChannels, const std::vector<std::int32_t>& map)
{
    // The counts must agree as well as the entries: channels 0 and 1 sent to the first two of four
    // device channels are no identity, since the device frame is wider than the buffer's.
    if (std::uint32_t(channels) != deviceChannels)
        return false;
    for (std::int32_t j = 0; j < channels; ++j) {
        if (map[j] != j)
            return false;
    }
    return true;
}

float clampFloat(float x, bool sameLayout)
{
    // The order of the operands decides what a NaN does, since every comparison with it is false:
    // here both tests fail and x is returned as it came.
    if (sameLayout) { // max(-1, x), then min(1, that): a NaN passes
        x = -1.0f > x ? -1.0f : x;
        return 1.0f < x ? 1.0f : x;
    }
    // Written the other way round, so that a NaN fails the first test and ends as -1. For ordinary
    // numbers and infinities both forms give the same result.
    return x >= -1.0f ? (x > 1.0f ? 1.0f : x) : -1.0f;
}

std::int64_t toInteger(float x, double scale, std::int64_t lowest, std::int64_t highest)
{
    // Must come first: a NaN would fail both range tests below and reach the cast to an integer,
    // which is undefined for it.
    if (std::isnan(x))
        return lowest;
    // The product is exact, since a float times a power of two fits a double. The limits are
    // tested before the cast, so infinities and huge values never reach it. For 16 bits, 1.0 gives
    // 32768 and is held at 32767, while 0.99999 gives 32767.67 and is cut to 32767; -0.00002 gives
    // -0.66 and becomes 0.
    const double v = std::trunc(double(x) * scale);
    return v >= double(highest) ? highest : v <= double(lowest) ? lowest : std::int64_t(v);
}

// The order matters: the values index formatBytes in DeviceConversionsAgreeWithTheReference.
enum class Format { Float, Int16, Int24, Int32 };

// The device bytes a conversion leaves: `device` holds the array before the call.
std::vector<std::uint8_t> expectedDevice(Format format, const std::vector<float>& frame0,
                                         const std::vector<float>& samples, bool constant,
                                         std::int32_t channels, std::uint32_t frames,
                                         std::uint32_t deviceChannels, const std::vector<std::int32_t>& map,
                                         std::vector<std::uint8_t> device)
{
    // A constant buffer counts as the same layout only with 1, 2 or 4 channels. The difference
    // shows for a NaN sent to a float device: with three channels and the identity map, a signal
    // keeps it and a constant turns it into -1.
    const bool replicable = channels == 1 || channels == 2 || channels == 4;
    const bool sameLayout = isIdentity(channels, deviceChannels, map) && (!constant || replicable);
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::int32_t j = 0; j < channels; ++j) {
            // A constant has no samples beyond its first frame, so every frame reads frame0.
            const float x = constant ? frame0[j] : samples[f * channels + j];
            // The position counts in device samples, not bytes. With two channels mapped to 5 and
            // 0 of six, frame 1 writes at 1 x 6 + 5 = 11 and 1 x 6 + 0 = 6; the four positions
            // between them keep what device held.
            const std::size_t index = std::size_t(f) * deviceChannels + std::size_t(map[j]);
            switch (format) {
            case Format::Float: {
                // The layout matters for floats alone; in the integer formats a NaN becomes the
                // lowest value on either path.
                const float y = clampFloat(x, sameLayout);
                std::memcpy(device.data() + 4 * index, &y, 4);
                break;
            }
            case Format::Int16: {
                const auto v = std::int16_t(toInteger(x, 32768.0, -32768, 32767));
                std::memcpy(device.data() + 2 * index, &v, 2);
                break;
            }
            case Format::Int24: {
                const auto v = std::int32_t(toInteger(x, 8388608.0, -8388608, 8388607));
                // Stores the low byte first. The value -167 is FFFFFF59 in hexadecimal, so the
                // bytes are 59, FF, FF; the top byte of the 32-bit value is dropped.
                for (int k = 0; k < 3; ++k)
                    device[3 * index + k] = std::uint8_t(v >> (8 * k));
                break;
            }
            case Format::Int32: {
                const auto v = std::int32_t(toInteger(x, 2147483648.0, -2147483648LL, 2147483647));
                std::memcpy(device.data() + 4 * index, &v, 4);
                break;
            }
            }
        }
    }
    return device;
}

// Compares whole device arrays with expectedDevice over every combination of level, route,
// constant or signal, length and format. The arrays are compared as bytes, so NaNs can match and
// -0 differs from 0, neither of which a float comparison would give.
TEST(SampleArrays, DeviceConversionsAgreeWithTheReference)
{
    std::mt19937 random(67);
    // Besides NaN, infinities and values at or beyond full scale, the list has a denormal (1e-40)
    // and a negative zero, which must reach a float device with their bits unchanged.
    const float specials[] = {NAN,       INFINITY, -INFINITY, 1.0f,   -1.0f, 0.99999f,
                              -0.00002f, 2.0f,     -1e10f,    1e-40f, -0.0f};
    struct Route
    {
        std::int32_t channels;
        std::uint32_t deviceChannels;
        std::vector<std::int32_t> map;
    };
    // The first four routes are identities, three channels among them. The others swap two
    // channels, use the upper half of a wider device, send mono to the second channel, and scatter
    // a pair over six channels in reverse order.
    const Route routes[] = {
        {1, 1, {0}},    {2, 2, {0, 1}}, {4, 4, {0, 1, 2, 3}}, {3, 3, {0, 1, 2}},
        {2, 2, {1, 0}}, {2, 4, {2, 3}}, {1, 2, {1}},          {2, 6, {5, 0}},
    };
    // Bytes per device sample, in the order of Format.
    const int formatBytes[] = {4, 2, 3, 4};
    for (int level : supportedLevels()) {
        const KernelTable& t = dsp::kernelTable(level);
        for (const Route& route : routes) {
            for (bool constant : {false, true}) {
                // Zero frames must leave the device array empty and unharmed; the run up to 67
                // passes through every remainder that blocks of 4, 8, 16 or 32 frames can leave.
                for (std::uint32_t frames = 0; frames <= 67; ++frames) {
                    SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(route.channels) +
                                 " to " + std::to_string(route.deviceChannels) + " channels, " +
                                 std::to_string(frames) + " frames" + (constant ? ", constant" : ""));
                    // A constant needs one frame of samples whatever the frame count, even for 0
                    // frames.
                    std::vector<float> samples(std::size_t(route.channels) * (constant ? 1 : frames));
                    for (float& x : samples) {
                        x = random() % 3 == 0 ? specials[random() % std::size(specials)]
                                              : std::uniform_real_distribution<float>(-1.2f, 1.2f)(random);
                    }
                    AudioBuffer::Ptr b = bufferOf(route.channels, frames, samples, constant);
                    // Read back from the buffer after makeConstant; expectedDevice uses it for
                    // constants and ignores it for signals.
                    const std::vector<float> frame0(b->data(), b->data() + route.channels);
                    for (Format format : {Format::Float, Format::Int16, Format::Int24, Format::Int32}) {
                        const std::size_t size =
                            std::size_t(frames) * route.deviceChannels * formatBytes[int(format)];
                        std::vector<std::uint8_t> device(size, 0xA5); // untouched channels keep this
                        // Worked out before the kernel runs. expectedDevice takes the array by
                        // value, so the fill pattern in device is still intact for the call below.
                        const std::vector<std::uint8_t> expected =
                            expectedDevice(format, frame0, samples, constant, route.channels, frames,
                                           route.deviceChannels, route.map, device);
                        switch (format) {
                        case Format::Float:
                            t.copyToInterleaved(b.get(), reinterpret_cast<float*>(device.data()), frames,
                                                route.deviceChannels, route.map.data());
                            break;
                        case Format::Int16:
                            t.copyToInt16Interleaved(b.get(), reinterpret_cast<std::int16_t*>(device.data()),
                                                     frames, route.deviceChannels, route.map.data());
                            break;
                        case Format::Int24:
                            t.copyToInt24Interleaved(b.get(), device.data(), frames, route.deviceChannels,
                                                     route.map.data());
                            break;
                        case Format::Int32:
                            t.copyToInt32Interleaved(b.get(), reinterpret_cast<std::int32_t*>(device.data()),
                                                     frames, route.deviceChannels, route.map.data());
                            break;
                        }
                        // ASSERT ends the test at the first difference, rather than reporting the
                        // same fault again for the many lengths that follow.
                        ASSERT_EQ(device, expected) << "format " << int(format);
                    }
                }
            }
        }
    }
}

// Fixed inputs with results written out by hand, called through the public functions and so at the
// level simdLevel selects, not at each supported level.
TEST(SampleArrays, ConversionExamples)
{
    const std::int32_t identity[] = {0, 1};
    // A stereo constant (0.5, -2) over 3 frames.
    AudioBuffer::Ptr pair = bufferOf(2, 3, {0.5f, -2.0f}, true);
    // Odd indices are the second channel, where -2 is clamped to -1; the constant's single frame
    // has to appear three times.
    float device[6];
    AudiobufferOperations::copyToInterleaved(pair.get(), device, 3, 2, identity);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(device[i], i % 2 ? -1.0f : 0.5f);

    // A NaN stays a NaN on the fast path and becomes -1 through a map.
    AudioBuffer::Ptr withNan = bufferOf(1, 1, {NAN});
    const std::int32_t toSecond[] = {1};
    // The 7 is a marker that no conversion here can produce, so a value still 7 was not written.
    float two[2] = {7, 7};
    AudiobufferOperations::copyToInterleaved(withNan.get(), two, 1, 1, identity);
    EXPECT_TRUE(std::isnan(two[0]));
    // The first call left a NaN here, so the marker is put back before the mapped call.
    two[0] = 7;
    AudiobufferOperations::copyToInterleaved(withNan.get(), two, 1, 2, toSecond);
    EXPECT_EQ(two[0], 7.0f) << "a device channel no entry names is not written";
    EXPECT_EQ(two[1], -1.0f);

    struct Case
    {
        float x;
        std::int16_t pcm16;
        // The three bytes in memory order, lowest first.
        std::uint8_t pcm24[3];
        std::int32_t pcm32;
    };
    // The small negative value shows truncation towards zero: -0.00002 x 8388608 is about -167.8,
    // which becomes -167, or 59 FF FF. The 32-bit result of 0.99999 is 8388524 x 256, since a
    // float carries no more than 24 significant bits.
    const Case cases[] = {
        {1.0f, 32767, {0xFF, 0xFF, 0x7F}, 2147483647},
        {-1.0f, -32768, {0x00, 0x00, 0x80}, -2147483647 - 1},
        {0.99999f, 32767, {0xAC, 0xFF, 0x7F}, 2147462144},
        {-0.00002f, 0, {0x59, 0xFF, 0xFF}, -42949},
        {0.5f, 16384, {0x00, 0x00, 0x40}, 1073741824},
        {1e10f, 32767, {0xFF, 0xFF, 0x7F}, 2147483647},
        {-1e10f, -32768, {0x00, 0x00, 0x80}, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        // 8 frames take the fast path, 9 the mapped one: the same values.
        for (std::uint32_t frames : {8u, 9u}) {
            AudioBuffer::Ptr b = bufferOf(1, frames, std::vector<float>(frames, c.x));
            std::vector<std::int16_t> pcm16(frames);
            std::vector<std::uint8_t> pcm24(3 * frames);
            std::vector<std::int32_t> pcm32(frames);
            AudiobufferOperations::copyToInt16Interleaved(b.get(), pcm16.data(), frames, 1, identity);
            AudiobufferOperations::copyToInt24Interleaved(b.get(), pcm24.data(), frames, 1, identity);
            AudiobufferOperations::copyToInt32Interleaved(b.get(), pcm32.data(), frames, 1, identity);
            // All frames hold the same input, so the last one is enough: with 9 frames it is the
            // one left over after a block of eight.
            EXPECT_EQ(pcm16[frames - 1], c.pcm16) << c.x;
            EXPECT_EQ(pcm24[3 * frames - 3], c.pcm24[0]) << c.x;
            EXPECT_EQ(pcm24[3 * frames - 2], c.pcm24[1]) << c.x;
            EXPECT_EQ(pcm24[3 * frames - 1], c.pcm24[2]) << c.x;
            EXPECT_EQ(pcm32[frames - 1], c.pcm32) << c.x;
        }
    }
}

// --- Per-channel arrays.

struct AlignedArray
{
    // Takes at least one float's worth of memory, so that 0 frames still give a valid, 16-byte
    // aligned pointer.
    explicit AlignedArray(std::size_t n)
        : size(n),
          data(static_cast<float*>(::operator new (std::max<std::size_t>(n, 1) * 4, std::align_val_t{16})))
    {
    }
    // Memory from the aligned form of operator new has to go back through the aligned delete with
    // the same alignment.
    ~AlignedArray() { ::operator delete (data, std::align_val_t{16}); }
    // A copy would free the same memory twice. Declaring this also leaves the type without a move
    // constructor.
    AlignedArray(const AlignedArray&) = delete;
    std::size_t size;
    float* data;
};

// Interleaves two arrays and checks the returned peak, the stride and the samples, then splits
// buffers of one to four channels back into separate arrays. Samples must pass through unclamped,
// 1.5 and -2.5 included.
TEST(SampleArrays, InterleaveWithPeakAndDeinterleave)
{
    std::mt19937 random(2);
    const auto draw = [&] {
        const float specials[] = {NAN, -0.0f, 1.5f, -2.5f, INFINITY};
        return random() % 5 == 0 ? specials[random() % 5]
                                 : std::uniform_real_distribution<float>(-1, 1)(random);
    };
    for (int level : supportedLevels()) {
        const KernelTable& t = dsp::kernelTable(level);
        for (std::uint32_t frames = 0; frames <= 67; ++frames) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(frames) + " frames");
            AlignedArray left(frames), right(frames);
            // Starting at 0 also sets the expected result for 0 frames, or for arrays holding
            // nothing but NaNs.
            float peak = 0.0f;
            for (std::uint32_t f = 0; f < frames; ++f) {
                left.data[f] = draw();
                right.data[f] = draw();
                for (float x : {left.data[f], right.data[f]})
                    peak = std::fabs(x) > peak ? std::fabs(x) : peak; // NaNs are passed over
            }
            AudioBuffer::Ptr stereo = AudioBuffer::allocate(std::int32_t(frames), 2);
            const float* arrays[] = {left.data, right.data};
            EXPECT_EQ(t.interleaveWithPeak(stereo.get(), arrays, frames), peak);
            // The kernel has to set the stride itself, even for 0 frames, as allocate is the only
            // step before it.
            EXPECT_EQ(stereo->stride, 2);
            for (std::uint32_t f = 0; f < frames; ++f) {
                // Compares bit patterns: as floats, a NaN would differ from itself and -0 would
                // equal 0.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(stereo->data()[2 * f]),
                          std::bit_cast<std::uint32_t>(left.data[f]));
                ASSERT_EQ(std::bit_cast<std::uint32_t>(stereo->data()[2 * f + 1]),
                          std::bit_cast<std::uint32_t>(right.data[f]));
            }

            for (std::int32_t channels : {1, 2, 3, 4}) {
                for (bool constant : {false, true}) {
                    std::vector<float> samples(std::size_t(channels) * (constant ? 1 : frames));
                    for (float& x : samples)
                        x = draw();
                    AudioBuffer::Ptr b = bufferOf(channels, frames, samples, constant);
                    // Holds pointers because an AlignedArray can be neither copied nor moved into
                    // a vector.
                    std::vector<AlignedArray*> out;
                    std::vector<float*> pointers;
                    for (std::int32_t j = 0; j < channels; ++j) {
                        out.push_back(new AlignedArray(frames));
                        pointers.push_back(out.back()->data);
                    }
                    t.deinterleave(b.get(), pointers.data(), frames);
                    for (std::int32_t j = 0; j < channels; ++j) {
                        for (std::uint32_t f = 0; f < frames; ++f) {
                            // A constant must be spread over all frames of the output, so the
                            // expected value depends on the channel alone.
                            const float x = samples[constant ? j : f * channels + j];
                            ASSERT_EQ(std::bit_cast<std::uint32_t>(pointers[j][f]),
                                      std::bit_cast<std::uint32_t>(x))
                                << channels << " channels, channel " << j << ", frame " << f;
                        }
                    }
                    for (AlignedArray* a : out)
                        delete a;
                }
            }
        }
    }
    // The example of the peak: the largest magnitude of either side.
    alignas(16) float l[2] = {0.5f, -0.75f}, r[2] = {0.25f, 0.1f};
    const float* lr[] = {l, r};
    AudioBuffer::Ptr out = AudioBuffer::allocate(2, 2);
    EXPECT_EQ(AudiobufferOperations::interleaveWithPeak(out.get(), lr, 2), 0.75f);
}

} // namespace
} // namespace engine
