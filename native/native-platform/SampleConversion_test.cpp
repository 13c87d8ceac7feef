/*
 * Checks the conversion of raw sample bytes to 16-bit values and the reduction of float samples to
 * one low and one high value per column. Both are first called directly and compared with written
 * tables, with a slow one-sample or one-column calculation made here, and with libsndfile. A
 * fixture then reaches the same work through the Java natives, where the bounds of arrays and
 * direct buffers come into play. Random input comes from generators with fixed seeds, so a failing
 * run can be repeated. Output is filled beforehand with odd values such as 0x5555 or 99, so a
 * place left unwritten shows up as a difference.
 */
#include "native/native-platform/SampleConversion.h"
#include "native/testsupport/JniTest.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <unistd.h>
#include <vector>

namespace native::platform {
namespace {

using Shorts = std::vector<std::int16_t>;
using Bytes = std::vector<std::uint8_t>;

Shorts convertAll(SampleFormat format, const Bytes& source)
{
    // The division drops trailing bytes that make no whole sample.
    Shorts out(source.size() / bytesPerSample(format), 0x5555);
    // The converter hands its result on in pieces. The offset is the piece's place in the whole
    // output, so copying to it rebuilds the full sequence and a wrong offset shows as misplaced
    // values.
    convertSamples(format, source.data(), static_cast<std::int32_t>(out.size()),
                   [&](std::int32_t offset, const std::int16_t* values, std::int32_t n) {
                       std::copy(values, values + n, out.begin() + offset);
                   });
    return out;
}

Bytes floatBytes(std::initializer_list<float> values)
{
    // The floats are copied in the host's own byte order, which on x86 is the little-endian order
    // that the float format names.
    Bytes bytes(values.size() * 4);
    std::memcpy(bytes.data(), std::data(values), bytes.size());
    return bytes;
}

TEST(SampleConversion, ConvertsEachFormatToSixteenBits)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    // The integer formats keep their top 16 bits and drop the rest without rounding: the 24-bit
    // bytes FF 00 00 give 0, and FF FF 7F give 0x7FFF, which is 32767. Unsigned 8-bit is centred
    // on 128, so 255 becomes 127 * 256 = 32512 and full scale is not reached.
    const struct
    {
        SampleFormat format;
        Bytes source;
        // Float results fit a scale of 32768 with the fraction dropped: 0.5 gives 16384, and
        // -0.99999 is about -32767.67 and gives -32767. Values out of range stick at the nearest
        // limit and either sign of NaN gives 0. 65536.0 is the sharp case: scaled it is
        // 2147483648, one more than a 32-bit integer holds, and it must still come out as 32767
        // rather than turn negative.
        Shorts expected;
    } cases[] = {
        {SampleFormat::unsigned8, {0, 128, 255}, {-32768, 0, 32512}},
        {SampleFormat::signed16LittleEndian, {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF}, {0x1234, -32768, -1}},
        {SampleFormat::signed24LittleEndian,
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0xFF, 0x00, 0x00},
         {32767, -32768, 0}},
        {SampleFormat::signed32LittleEndian, {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, {1, -1}},
        {SampleFormat::float32LittleEndian,
         floatBytes({1.0f, 0.5f, -1.0f, -1.5f, 1.0e-40f, 0.99999f, -0.99999f}),
         {32767, 16384, -32768, -32768, 0, 32767, -32767}},
        {SampleFormat::float32LittleEndian,
         floatBytes({std::nanf(""), -std::nanf(""), infinity, -infinity, 1.0e30f, -1.0e30f, 65536.0f}),
         {0, 0, 32767, -32768, 32767, -32768, 32767}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convertAll(c.format, c.source), c.expected) << static_cast<int>(c.format);
}

// Each format's value of the sample at p, one sample at a time.
std::int16_t definition(SampleFormat format, const std::uint8_t* p)
{
    switch (format) {
    case SampleFormat::unsigned8:
        // The bytes are promoted to int, so the subtraction can go below zero: 0 gives -128 * 256
        // = -32768.
        return static_cast<std::int16_t>((p[0] - 128) * 256);
    case SampleFormat::signed16LittleEndian:
        // The shift is done in int, and the cast then turns the upper half of the range negative:
        // 00 80 is 0x8000, which becomes -32768.
        return static_cast<std::int16_t>(p[0] | p[1] << 8);
    case SampleFormat::signed24LittleEndian:
        // Skipping p[0] drops the lowest 8 of the 24 bits.
        return static_cast<std::int16_t>(p[1] | p[2] << 8);
    case SampleFormat::signed32LittleEndian:
        return static_cast<std::int16_t>(p[2] | p[3] << 8);
    default:
        float x;
        // The sample may start at an address that is not aligned for a float, so its bytes are
        // copied instead of being read through a float pointer.
        std::memcpy(&x, p, sizeof x);
        // For floats this shows only that bulk conversion and floatSampleToShort agree. The values
        // themselves are pinned by the table in the test above.
        return floatSampleToShort(x);
    }
}

TEST(SampleConversion, EveryCountAndByteEqualsTheOneSampleDefinition)
{
    // Random bytes read as floats hold NaNs, infinities, denormals and huge values; the counts
    // cover the eight-sample steps, their tails and whole chunks.
    std::mt19937 random(1080);
    for (const SampleFormat format :
         {SampleFormat::unsigned8, SampleFormat::signed16LittleEndian, SampleFormat::signed24LittleEndian,
          SampleFormat::signed32LittleEndian, SampleFormat::float32LittleEndian}) {
        for (int count : {1, 7, 8, 9, 15, 16, 17, 23, 31, 33, 40, 1023, 1024, 1025, 2500}) {
            // The source holds exactly count samples with nothing to spare, so a wide step that
            // runs into the tail would read past the vector's end.
            Bytes source(static_cast<std::size_t>(count) * bytesPerSample(format));
            for (auto& b : source)
                b = static_cast<std::uint8_t>(random());
            Shorts expected(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                expected[static_cast<std::size_t>(i)] =
                    definition(format, source.data() + i * bytesPerSample(format));
            EXPECT_EQ(convertAll(format, source), expected) << static_cast<int>(format) << " count " << count;
        }
    }
}

TEST(SampleConversion, HandsOnChunksOf1024Values)
{
    // With each byte 1, every 16-bit sample is 0x0101, whatever the chunk it falls in.
    const Bytes source(2 * 2500, 1);
    // 2500 samples split into 1024 + 1024 + 452. A count of exactly 1024 must not be followed by
    // an empty chunk, and zero or negative counts must not call the receiver at all.
    for (const auto& [count, chunks] :
         {std::pair{2500, std::vector<std::pair<int, int>>{{0, 1024}, {1024, 1024}, {2048, 452}}},
          std::pair{1024, std::vector<std::pair<int, int>>{{0, 1024}}},
          std::pair{0, std::vector<std::pair<int, int>>{}},
          std::pair{-5, std::vector<std::pair<int, int>>{}}}) {
        std::vector<std::pair<int, int>> seen;
        convertSamples(SampleFormat::signed16LittleEndian, source.data(), count,
                       [&](std::int32_t offset, const std::int16_t* values, std::int32_t n) {
                           // Reading values[n - 1] relies on n being at least 1. The last value
                           // shows that the chunk was filled to its end before it was handed on.
                           EXPECT_EQ(values[n - 1], 0x0101);
                           seen.emplace_back(offset, n);
                       });
        EXPECT_EQ(seen, chunks) << count;
    }
}

TEST(SampleConversion, FloatConversionRestoresTheCallersFloatingPointMode)
{
    // The control register belongs to the thread, so the value found here is put back before the
    // expectations run. Otherwise later tests on this thread would round toward zero.
    const unsigned saved = _mm_getcsr();
    const unsigned callers = (saved & ~0x6000u) | 0x6000u; // round toward zero
    _mm_setcsr(callers);
    unsigned during = 0;
    const Bytes source = floatBytes({1.0e-40f, 0.5f});
    // The receiver runs in the middle of the conversion, which makes it the place to see the mode
    // that the converter works in.
    convertSamples(SampleFormat::float32LittleEndian, source.data(), 2,
                   [&](std::int32_t, const std::int16_t*, std::int32_t) { during = _mm_getcsr(); });
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    // The whole register is compared, including the sticky exception flags, so the conversion may
    // not leave behind a flag that its own arithmetic raised.
    EXPECT_EQ(after, callers);
    // The mask takes in bit 15 (flush to zero), bits 13 and 14 (rounding) and bits 7 to 12
    // (exception masks). 0x9F80 is 0x8000 + 0x1F80, with both rounding bits clear. The sticky
    // flags in the low six bits are left out because the conversion may raise them.
    EXPECT_EQ(during & 0xFF80u, 0x9F80u) << "flush to zero, all exceptions masked, round to nearest";
    EXPECT_EQ(during & 0x40u, 0x40u) << "denormals are zero";
}

// A WAV file of the given PCM width over the data bytes as they stand.
std::filesystem::path writeWave(const Bytes& data, int bits)
{
    // The process id keeps test runs at the same time apart, and the width keeps the formats of
    // one run apart.
    const auto path =
        std::filesystem::temp_directory_path() /
        ("tenvol-native-test-" + std::to_string(getpid()) + "-" + std::to_string(bits) + ".wav");
    std::ofstream out(path, std::ios::binary);
    // Writes the low byte first, as RIFF requires, whatever the byte order of the host.
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.put(static_cast<char>(value >> (8 * i)));
    };
    // With one channel a block is a single sample, so 24 bits give 3 bytes.
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(bits / 8);
    out << "RIFF";
    // The RIFF size counts all that follows it: 4 bytes for "WAVE", 24 for the format chunk with
    // its header and 8 for the header of the data chunk make 36, plus the data.
    put(static_cast<std::uint32_t>(36 + data.size()), 4);
    out << "WAVEfmt ";
    // The format chunk has a 16-byte body: format tag 1 for PCM, one channel, sample rate, bytes
    // per second, block size and bits per sample.
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(44100, 4);
    put(44100 * blockAlign, 4);
    put(blockAlign, 2);
    put(static_cast<std::uint32_t>(bits), 2);
    out << "data";
    put(static_cast<std::uint32_t>(data.size()), 4);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream is closed on return, which writes out what it still buffers before the caller
    // opens the path.
    return path;
}

TEST(SampleConversion, IntegerFormatsEqualLibsndfilesShortSamples)
{
    std::mt19937 random(108);
    const struct
    {
        SampleFormat format;
        int bits;
    } formats[] = {{SampleFormat::unsigned8, 8},
                   {SampleFormat::signed16LittleEndian, 16},
                   {SampleFormat::signed24LittleEndian, 24},
                   {SampleFormat::signed32LittleEndian, 32}};
    for (const auto& f : formats) {
        // 3001 samples are two chunks of 1024 and 953 more, and 953 is 119 * 8 + 1, so full
        // chunks, eight-sample steps and a tail all take part.
        Bytes data(3001 * bytesPerSample(f.format));
        for (auto& b : data)
            b = static_cast<std::uint8_t>(random());
        const auto path = writeWave(data, f.bits);
        // libsndfile expects the format field to be zero when it opens a file for reading, hence
        // the empty braces.
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        Shorts expected(3001);
        EXPECT_EQ(sf_read_short(file, expected.data(), 3001), 3001);
        sf_close(file);
        std::filesystem::remove(path);
        EXPECT_EQ(convertAll(f.format, data), expected) << f.bits << " bits";
    }
}

using Pairs = std::vector<float>;

Pairs waveform(const std::vector<float>& samples, int pairCount, double start, double step)
{
    // Each column takes two floats, the low value first and then the high one.
    Pairs out(static_cast<std::size_t>(2 * pairCount), 99.0f);
    waveformMinMaxPairs(samples.data(), static_cast<std::int32_t>(samples.size()), pairCount, out.data(),
                        start, step);
    return out;
}

TEST(Waveform, SummarisesColumnsInFixedPointSteps)
{
    const std::vector<float> four{0.5f, -0.25f, 0.75f, 0.1f};
    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    // A column runs from the sample at its start through the sample at its end inclusive, so
    // neighbours can share one. In the first case column 0 reads samples 0 to 2 and column 1 reads
    // 2 and 3, stopping at the end. Low and high both begin at 0, so all-positive samples give a
    // low of 0 and a column without samples gives 0, 0.
    const struct
    {
        const char* what;
        std::vector<float> samples;
        int pairs;
        // With half steps over 1, 2, 3, 4 the columns start at 0, 0.5, 1 and 1.5 and read samples
        // 0, 0 to 1, 1, and 1 to 2, so the highs are 1, 2, 2 and 3. Infinite and huge values must
        // end in columns that are clipped or empty, not in an overflowing position.
        double start, step;
        Pairs expected;
    } cases[] = {
        {"step 2, last clipped", four, 2, 0.0, 2.0, {-0.25f, 0.75f, 0.0f, 0.75f}},
        {"all positive", {0.2f, 0.4f}, 2, 0.0, 1.0, {0.0f, 0.4f, 0.0f, 0.4f}},
        {"start before the samples", four, 3, -3.0, 1.0, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f}},
        {"half steps", {1, 2, 3, 4}, 4, 0.0, 0.5, {0, 1, 0, 2, 0, 2, 0, 3}},
        {"NaN samples change nothing", {std::nanf(""), -1.0f, std::nanf("")}, 1, 0.0, 2.0, {-1.0f, 0.0f}},
        {"NaN start as 0", four, 1, nan, 0.0, {0.0f, 0.5f}},
        {"NaN step as 0", four, 2, 1.0, nan, {-0.25f, 0.0f, -0.25f, 0.0f}},
        {"infinite step", four, 2, 0.0, infinity, {-0.25f, 0.75f, 0.0f, 0.0f}},
        {"huge step", four, 3, 0.0, 1.0e300, {-0.25f, 0.75f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"infinite start", four, 1, infinity, -1.0, {0.0f, 0.0f}},
        {"minus infinite start", four, 1, -infinity, infinity, {0.0f, 0.0f}},
        {"no samples", {}, 1, 0.0, 1.0, {0.0f, 0.0f}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(waveform(c.samples, c.pairs, c.start, c.step), c.expected) << c.what;
}

TEST(Waveform, MatchesAPlainScanOverLongColumns)
{
    std::mt19937 random(108);
    std::vector<float> samples(10007);
    for (auto& s : samples)
        s = std::uniform_real_distribution<float>(-1.0f, 1.0f)(random);
    // The last of the 37 columns starts near 9779 and would end near 10050, beyond the 10007
    // samples, so clipping is covered too.
    const Pairs pairs = waveform(samples, 37, 12.25, 271.3);
    // Positions are counted in units of 1/65536 sample. The step of 271.3 is cut to 17779916 units
    // and then added as an integer. Adding doubles instead could put a later column boundary on
    // another sample.
    std::int64_t position = static_cast<std::int64_t>(12.25 * 65536.0);
    const std::int64_t step = static_cast<std::int64_t>(271.3 * 65536.0);
    for (int i = 0; i < 37; ++i) {
        const std::int64_t first = position >> 16;
        position += step;
        // The + 1 includes the sample at which the next column starts.
        const std::int64_t last = std::min<std::int64_t>((position >> 16) + 1, 10007);
        float low = 0.0f, high = 0.0f;
        for (std::int64_t k = first; k < last; ++k) {
            low = std::min(low, samples[k]);
            high = std::max(high, samples[k]);
        }
        EXPECT_EQ(pairs[2 * i], low) << i;
        EXPECT_EQ(pairs[2 * i + 1], high) << i;
    }
}

class NativeMathNatives : public testsupport::JniTest
{
protected:
    // The Java buffer refers to the memory given and does not copy it, so the vector behind it
    // must outlive the call. Passing fewer bytes than the vector holds is how the tests make a
    // buffer too small.
    jobject buffer(void* memory, std::size_t bytes)
    {
        return env->NewDirectByteBuffer(memory, static_cast<jlong>(bytes));
    }

    // A Java exception thrown by the native is not looked at here. A test that expects one takes
    // it right after the call.
    void convert(const char* method, jobject source, jshortArray target, jint count)
    {
        testsupport::callStatic<void>(env, nativeMath, method, "(Ljava/nio/ByteBuffer;[SI)V", source, target,
                                      count);
    }

    Shorts contents(jshortArray array)
    {
        Shorts values(static_cast<std::size_t>(env->GetArrayLength(array)));
        env->GetShortArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
        return values;
    }

    const std::string nativeMath = std::string(testsupport::nativePlatform) + "NativeMath";
};

TEST_F(NativeMathNatives, ConvertIntoJavaArraysWithinTheirBounds)
{
    std::mt19937 random(108);
    Bytes source(3 * 2500);
    for (auto& b : source)
        b = static_cast<std::uint8_t>(random());
    jshortArray target = env->NewShortArray(2500);
    convert("convertI24LEToShort", buffer(source.data(), source.size()), target, 2500);
    // The native is compared with the direct conversion, so what is tested here is the passing of
    // buffer, array and count.
    EXPECT_EQ(contents(target), convertAll(SampleFormat::signed24LittleEndian, source));

    Bytes floats = floatBytes({0.5f, std::nanf(""), -2.0f});
    jshortArray three = env->NewShortArray(3);
    convert("convertF32LEToShort", buffer(floats.data(), floats.size()), three, 3);
    EXPECT_EQ(contents(three), (Shorts{16384, 0, -32768}));

    // Each case breaks one bound only. Four 8-bit samples fit their buffer but not the array of 3,
    // three 16-bit samples need 6 bytes and find 5, and three 32-bit samples need 12 and find 11.
    const struct
    {
        const char* method;
        std::size_t capacity;
        jint count;
        std::string message;
    } refused[] = {
        {"convertI8ToShort", 4, 4, "Cannot convert 4 samples into an array of 3"},
        {"convertI16LEToShort", 5, 3, "Cannot convert 3 samples from a buffer of 5 bytes"},
        {"convertI32LEToShort", 11, 3, "Cannot convert 3 samples from a buffer of 11 bytes"},
    };
    Bytes memory(16, 0x7F);
    for (const auto& r : refused) {
        jshortArray small = env->NewShortArray(3);
        convert(r.method, buffer(memory.data(), r.capacity), small, r.count);
        // The exception has to be taken before contents() runs, since JNI permits few calls while
        // one is pending.
        const auto exception = testsupport::takeJavaException(env);
        EXPECT_EQ(exception.className, "java.io.IOException") << r.method;
        EXPECT_EQ(exception.message, r.message);
        // New Java arrays hold zeros and the source bytes are 0x7F, so a single converted sample
        // would be visible.
        EXPECT_EQ(contents(small), Shorts(3, 0)) << r.method;
    }
    convert("convertI8ToShort", nullptr, three, 0); // nothing to convert, nothing checked
    EXPECT_EQ(testsupport::takeJavaException(env).className, "");
}

TEST_F(NativeMathNatives, WaveformWritesPairsIntoTheDirectBuffer)
{
    jfloatArray samples = env->NewFloatArray(4);
    const float values[] = {0.5f, -0.25f, 0.75f, 0.1f};
    env->SetFloatArrayRegion(samples, 0, 4, values);
    // The arguments are the samples, the number of pairs, the target buffer, the start and the
    // step.
    const char* signature = "([FILjava/nio/ByteBuffer;DD)V";
    // Two pairs are four floats, exactly the 16 bytes that the buffer covers.
    Pairs out(4, 99.0f);
    testsupport::callStatic<void>(env, nativeMath, "calculateWaveformMinMaxPairsMono", signature, samples, 2,
                                  buffer(out.data(), 16), 0.0, 2.0);
    EXPECT_EQ(out, (Pairs{-0.25f, 0.75f, 0.0f, 0.75f}));

    Pairs short_(4, 99.0f);
    testsupport::callStatic<void>(env, nativeMath, "calculateWaveformMinMaxPairsMono", signature, samples, 2,
                                  buffer(short_.data(), 15), 0.0, 2.0);
    const auto exception = testsupport::takeJavaException(env);
    EXPECT_EQ(exception.className, "java.io.IOException");
    EXPECT_EQ(exception.message, "Cannot write 2 waveform pairs into a buffer of 15 bytes");
    // The first pair would have fitted into 15 bytes, yet nothing may be written: the size is
    // checked before any output.
    EXPECT_EQ(short_, Pairs(4, 99.0f));
}

} // namespace
} // namespace native::platform
