/*
 * Tests the chunked native byte stream and its reader, first directly in C++ and then through the
 * Java native methods. The direct tests cover chunk growth, reading while the stream grows, the
 * memory counter and failed allocations, and one writes just over 4 GiB to pass the 32-bit limits.
 * The fixture tests pass handles through static Java calls and take the pending Java exception
 * where a call is refused. Several tests compare the process-wide counter with its value at their
 * start, so no other stream or reader may come or go while they run.
 */
#include "native/common/Handle.h"
#include "native/native-platform/NativeMemoryStream.h"
#include "native/testsupport/JniTest.h"

#include "base/core/Exception.h"

#include <climits>
#include <numeric>

namespace native::platform {
namespace {

using Capacities = std::vector<std::int32_t>;

// Runs the action and gives the message of its IOException; exceptions of other types pass through
// to the test.
std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const base::core::IOException& exception) {
        return exception.getMessage().toUtf8();
    }
    return "";
}

TEST(NativeMemoryStream, GrowsByChunksInProportionToWhatItHolds)
{
    // Each byte count is one more than the chunks before the last can hold, so the final write
    // opens the last chunk. With growth 100, chunks follow 4 and 12 bytes: 200 * 4 / 100 = 8 and
    // 200 * 12 / 100 = 24. With maximum 6, the third chunk would be 8 and is cut to 6. With
    // maximum 0, the first chunk keeps its 4 bytes and later ones get 1.
    const struct
    {
        std::int32_t first, growth, maximum, bytes;
        Capacities capacities;
    } cases[] = {
        {4, 0, 1000, 17, {4, 4, 8, 16}},
        {4, 0, 6, 9, {4, 4, 6}},
        {4, 100, 1000, 13, {4, 8, 24}},
        // Creation values that leave no room still give every chunk a byte.
        {0, 0, 1000, 3, {1, 1, 2}},
        {4, 0, 0, 6, {4, 1, 1}},
        {2, -150, 100, 4, {2, 1, 1}},
    };
    for (const auto& c : cases) {
        auto stream = NativeMemoryStream::create(c.first, c.growth, c.maximum);
        for (std::int32_t i = 0; i < c.bytes; ++i)
            stream->write(static_cast<std::uint8_t>(i));
        EXPECT_EQ(stream->chunkCapacities(), c.capacities) << c.first << " " << c.growth << " " << c.maximum;
        EXPECT_EQ(stream->total(), c.bytes);
    }
}

TEST(NativeMemoryStream, NextChunkCapacityIsComputedInSixtyFourBitsAndClamped)
{
    constexpr std::int64_t gib = std::int64_t{1} << 30;
    // At growth 0 the unclamped capacity equals the total. For 4 * gib + 5 the low 32 bits are 5,
    // so narrowing before the clamp would give 5 instead of 1 << 20. INT_MAX with 1024 * gib makes
    // a product of about 2^71, beyond 64 bits. Growth -100 gives 0 and INT_MIN a negative value,
    // and both are raised to 1.
    const struct
    {
        std::int32_t growth;
        std::int64_t total;
        std::int32_t maximum, capacity;
    } cases[] = {
        {0, 4, 1000, 4},
        {100, 3, 1000, 6},
        {0, 2 * gib, INT_MAX, INT_MAX}, // its low 32 bits are negative
        {0, 4 * gib, INT_MAX, INT_MAX}, // its low 32 bits are 0
        {0, 4 * gib + 5, 1 << 20, 1 << 20},
        {INT_MAX, 1024 * gib, INT_MAX, INT_MAX},
        {-100, 10, 5, 1},
        {INT_MIN, 1024 * gib, 5, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextChunkCapacity(c.growth, c.total, c.maximum), c.capacity) << c.growth << " " << c.total;
}

TEST(NativeMemoryReader, ReadsWhatIsWrittenAlsoAfterItWasMade)
{
    auto stream = NativeMemoryStream::create(4, 0, 1000);
    NativeMemoryReader reader(*stream);
    // Reaching the end is not final: the same reader goes on below once bytes are written.
    EXPECT_EQ(reader.read(), -1);
    // Three bytes leave one place free in the first chunk of 4, so this end lies inside a chunk.
    for (std::uint8_t byte : {7, 8, 9})
        stream->write(byte);
    EXPECT_EQ(reader.read(), 7);
    EXPECT_EQ(reader.read(), 8);
    EXPECT_EQ(reader.read(), 9);
    EXPECT_EQ(reader.read(), -1);
    // Past the end of a full chunk, the next one appended later.
    stream->write(10);
    // The write of 10 filled the first chunk, so 11 opens the second and the reader has to cross
    // over to it.
    stream->write(11);
    EXPECT_EQ(reader.read(), 10);
    EXPECT_EQ(reader.read(), 11);
    EXPECT_EQ(reader.read(), -1);
}

TEST(NativeMemoryReader, ReadsIntoAnArrayOneChunkAtATime)
{
    auto stream = NativeMemoryStream::create(4, 0, 1000);
    std::vector<std::uint8_t> bytes(10);
    std::iota(bytes.begin(), bytes.end(), 1);
    // Ten bytes land in chunks of 4, 4 and 8 as 4, 4 and 2, which sets the counts returned below.
    stream->write(bytes.data(), bytes.size());
    NativeMemoryReader reader(*stream);
    std::uint8_t out[100] = {};
    EXPECT_EQ(reader.read(out, 3), 3);
    EXPECT_EQ(reader.read(out + 3, 100), 1) << "the rest of the first chunk";
    // A request for 100 stops at the chunk's end, so each call gives one chunk's bytes.
    EXPECT_EQ(reader.read(out + 4, 100), 4);
    EXPECT_EQ(reader.read(out + 8, 100), 2);
    EXPECT_EQ(reader.read(out + 10, 100), -1);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), out));
}

TEST(NativeMemoryStream, CountsItsMemoryAndGivesItBack)
{
    const std::int64_t before = nativeMemoryAllocated();
    {
        auto stream = NativeMemoryStream::create(100, 0, 1000);
        const std::int64_t streamBytes = nativeMemoryAllocated() - before;
        // More than the 100 data bytes, because the stream record and the chunk header count too.
        EXPECT_GT(streamBytes, 100);
        // Declared after the stream and so destroyed before it, as a reader requires.
        NativeMemoryReader reader(*stream);
        EXPECT_GT(nativeMemoryAllocated() - before, streamBytes);
        const std::vector<std::uint8_t> bytes(150, 1);
        stream->write(bytes.data(), bytes.size());
        // Of the 150 bytes 100 fill the first chunk; the next chunk, after a total of 100 at
        // growth 0, has a capacity of 100 as well.
        EXPECT_GE(nativeMemoryAllocated() - before, streamBytes + 100);
    }
    EXPECT_EQ(nativeMemoryAllocated(), before);
}

TEST(NativeMemoryStream, AFailedAllocationKeepsWhatWasWritten)
{
    // Chunks of 4, 4, 8, 16, 32 and 64 bytes come; the next, of 128, does not.
    auto small = [](std::size_t size) { return size > 64 + 32 ? nullptr : std::malloc(size); };
    // Taken before the failing create, to show that the half-made stream gives its record's bytes
    // back.
    const std::int64_t before = nativeMemoryAllocated();
    EXPECT_EQ(failureOf([&] { NativeMemoryStream::create(1000, 0, 1 << 20, small); }),
              "Error allocating NativeMemoryOutputStream");
    EXPECT_EQ(nativeMemoryAllocated(), before);

    // The allocator sees header and data together, so its limit of 64 + 32 leaves room for the
    // header of the 64-byte chunk. The lambda captures nothing, which lets it convert to the plain
    // function pointer.
    auto stream = NativeMemoryStream::create(4, 0, 1 << 20, small);
    const std::vector<std::uint8_t> bytes(200, 5);
    EXPECT_EQ(failureOf([&] { stream->write(bytes.data(), bytes.size()); }),
              "Could not allocate native chunk of size 128");
    // 4 + 4 + 8 + 16 + 32 + 64 = 128 bytes were stored before the refusal; the other 72 of the 200
    // were not.
    EXPECT_EQ(stream->total(), 128);
    EXPECT_EQ(stream->chunkCapacities(), (Capacities{4, 4, 8, 16, 32, 64}));
    // The failure changed nothing, so the next write asks for the same capacity again.
    EXPECT_EQ(failureOf([&] { stream->write(1); }), "Could not allocate native chunk of size 128");
    NativeMemoryReader reader(*stream);
    std::uint8_t out[64];
    std::int32_t read = 0;
    // Each round overwrites out, as only the number of bytes matters here. The buffer holds the
    // largest chunk, so each call empties one.
    for (std::int32_t n; (n = reader.read(out, 64)) > 0;)
        read += n;
    EXPECT_EQ(read, 128);
}

TEST(NativeMemoryStreamSlow, GrowsPastTwoAndFourGibibytes)
{
    constexpr std::int64_t length = (std::int64_t{4} << 30) + 3;
    constexpr std::size_t piece = 1 << 20;
    // The 251 extra bytes let a full piece start at any phase of the pattern. Since 251 is an odd
    // prime, positions a power of two apart hold different values, and an offset that wrapped at
    // 32 bits would show up as a mismatch.
    std::vector<std::uint8_t> pattern(piece + 251);
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<std::uint8_t>(i % 251);
    const std::int64_t before = nativeMemoryAllocated();
    // The stream doubles up to 2 GiB, where the next capacity of 2^31 is cut to INT_MAX. That
    // makes 2^32 - 1 bytes in all, so the last 4 bytes open one more chunk of INT_MAX. The chunks
    // then take up about 6 GiB together.
    auto stream = NativeMemoryStream::create(1 << 20, 0, INT_MAX);
    for (std::int64_t written = 0; written < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(piece, length - written));
        stream->write(pattern.data() + written % 251, n);
        written += static_cast<std::int64_t>(n);
    }
    EXPECT_EQ(stream->total(), length);
    EXPECT_GT(nativeMemoryAllocated() - before, length);
    const Capacities capacities = stream->chunkCapacities();
    EXPECT_EQ(capacities.back(), INT_MAX);
    EXPECT_TRUE(std::all_of(capacities.begin(), capacities.end(), [](std::int32_t c) { return c >= 1; }));

    std::int64_t position = 0;
    {
        // The inner scope ends the reader before the stream is reset.
        NativeMemoryReader reader(*stream);
        for (auto bytes = reader.available(); !bytes.empty(); bytes = reader.available()) {
            // Compared in pieces of at most 1 MiB, because the pattern is no longer than that plus
            // 251, while a chunk can be far larger.
            const std::size_t n = std::min(bytes.size(), piece);
            ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n),
                                   pattern.begin() + position % 251))
                << position;
            reader.skip(n);
            position += static_cast<std::int64_t>(n);
        }
    }
    EXPECT_EQ(position, length);
    stream.reset();
    EXPECT_EQ(nativeMemoryAllocated(), before);
}

// Gives the tests the class names and array helpers for calling the native methods from the Java
// side.
class NativeMemoryNatives : public testsupport::JniTest
{
protected:
    jlong total()
    {
        return testsupport::callStatic<jlong>(env, output, "getTotalNativeMemoryAllocated", "()J");
    }

    jbyteArray bytes(const std::vector<jbyte>& values)
    {
        jbyteArray array = env->NewByteArray(static_cast<jsize>(values.size()));
        env->SetByteArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
        return array;
    }

    std::vector<jbyte> contents(jbyteArray array)
    {
        std::vector<jbyte> values(static_cast<std::size_t>(env->GetArrayLength(array)));
        env->GetByteArrayRegion(array, 0, static_cast<jsize>(values.size()), values.data());
        return values;
    }

    const std::string block = std::string(testsupport::nativePlatform) + "NativeMemoryBlock";
    const std::string output = std::string(testsupport::nativePlatform) + "NativeMemoryOutputStream";
    const std::string input = std::string(testsupport::nativePlatform) + "NativeMemoryInputStream";
};

TEST_F(NativeMemoryNatives, BlocksAreZeroedAndSeenThroughDirectBuffers)
{
    const jlong address = testsupport::callStatic<jlong>(env, block, "allocateMemory", "(I)J", 64);
    ASSERT_NE(address, 0);
    jobject buffer = testsupport::callStatic<jobject>(env, block, "allocateByteBuffer",
                                                      "(JI)Ljava/nio/ByteBuffer;", address, 64);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(env->GetDirectBufferAddress(buffer), fromHandle<void>(address));
    EXPECT_EQ(env->GetDirectBufferCapacity(buffer), 64);
    const auto* memory = fromHandle<const std::uint8_t>(address);
    EXPECT_TRUE(std::all_of(memory, memory + 64, [](std::uint8_t b) { return b == 0; }));
    // A negative size is answered with address 0, not with an exception.
    EXPECT_EQ(testsupport::callStatic<jlong>(env, block, "allocateMemory", "(I)J", -1), 0);
    testsupport::callStatic<void>(env, block, "free", "(J)V", address);
    // Freeing address 0 has to be harmless.
    testsupport::callStatic<void>(env, block, "free", "(J)V", jlong{0});
}

TEST_F(NativeMemoryNatives, StreamsAreWrittenAndReadBack)
{
    const jlong before = total();
    const jlong stream = testsupport::callStatic<jlong>(env, output, "init", "(III)J", 4, 0, 1000);
    ASSERT_NE(stream, 0);
    const jlong reader = testsupport::callStatic<jlong>(env, input, "init", "(J)J", stream);
    EXPECT_EQ(testsupport::callStatic<jint>(env, input, "read", "(J)I", reader), -1);
    testsupport::callStatic<void>(env, output, "write", "(JI)V", stream, 0x1FF);
    // Takes the values 3 to 7 from index 2. Together with the 0xFF before them they fill the first
    // chunk with 0xFF, 3, 4, 5 and start the second with 6, 7.
    testsupport::callStatic<void>(env, output, "write", "(J[BII)V", stream, bytes({1, 2, 3, 4, 5, 6, 7}), 2,
                                  5);
    EXPECT_GT(total() - before, 9);

    // Offsets and lengths outside the array move nothing.
    const struct
    {
        jint offset, length;
        std::string message;
    } refused[] = {{-1, 2, "Cannot write 2 bytes at -1 of an array of 7"},
                   {3, 5, "Cannot write 5 bytes at 3 of an array of 7"},
                   {2, -1, "Cannot write -1 bytes at 2 of an array of 7"},
                   {INT_MAX, 2, "Cannot write 2 bytes at 2147483647 of an array of 7"}};
    for (const auto& r : refused) {
        testsupport::callStatic<void>(env, output, "write", "(J[BII)V", stream, bytes({1, 2, 3, 4, 5, 6, 7}),
                                      r.offset, r.length);
        // Taken in every round, since most JNI calls are not allowed while an exception is
        // pending.
        const auto exception = testsupport::takeJavaException(env);
        EXPECT_EQ(exception.className, "java.io.IOException");
        EXPECT_EQ(exception.message, r.message);
    }

    // The low byte of 0x1FF comes first, and the counts of 3 and 2 below show that the refused
    // writes added nothing.
    EXPECT_EQ(testsupport::callStatic<jint>(env, input, "read", "(J)I", reader), 0xFF);
    jbyteArray into = env->NewByteArray(8);
    // Seven bytes are asked for, but the first chunk has only three left.
    EXPECT_EQ(testsupport::callStatic<jint>(env, input, "read", "(J[BII)I", reader, into, 1, 7), 3);
    EXPECT_EQ(testsupport::callStatic<jint>(env, input, "read", "(J[BII)I", reader, into, 4, 4), 2);
    EXPECT_EQ(testsupport::callStatic<jint>(env, input, "read", "(J[BII)I", reader, into, 0, 8), -1);
    // Indexes 0, 6 and 7 keep their zeros: nothing is written outside the requested offset and the
    // returned count.
    EXPECT_EQ(contents(into), (std::vector<jbyte>{0, 3, 4, 5, 6, 7, 0, 0}));
    // The reader is at its end, yet the bad range raises instead of returning -1, because the
    // range is checked first.
    testsupport::callStatic<jint>(env, input, "read", "(J[BII)I", reader, into, 6, 3);
    EXPECT_EQ(testsupport::takeJavaException(env).message, "Cannot read 3 bytes at 6 of an array of 8");

    // The reader goes before its stream. Disposing handle 0 afterwards must do nothing, and the
    // counter must be back at its starting value.
    testsupport::callStatic<void>(env, input, "dispose", "(J)V", reader);
    testsupport::callStatic<void>(env, output, "dispose", "(J)V", stream);
    testsupport::callStatic<void>(env, input, "dispose", "(J)V", jlong{0});
    testsupport::callStatic<void>(env, output, "dispose", "(J)V", jlong{0});
    EXPECT_EQ(total(), before);
}

} // namespace
} // namespace native::platform
