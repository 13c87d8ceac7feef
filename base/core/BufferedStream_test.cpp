/*
 * Checks when the two buffering streams turn to their inner stream, and with which bytes.
 * InnerOutput and InnerInput take the place of real streams and record the calls, so a test can
 * compare the writes or the requested sizes after a step. The steps within a test build on one
 * another: what earlier calls left in the buffer decides what the next one does.
 */
#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"

#include "base/core/Exception.h"
#include "base/core/UTF16BEEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace base::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Records every call that reaches the inner stream.
class InnerOutput : public OutputStream
{
public:
    void write(const void* buffer, std::uint64_t count) override
    {
        // Fails once and then works again, so a test can retry. The failed call records nothing.
        if (failNext) {
            failNext = false;
            throw IOException("Error writing data");
        }
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        writes.emplace_back(b, b + count);
    }
    void flush() override { ++flushes; }
    void close() override { ++closes; }
    std::vector<Bytes> writes;
    int flushes = 0;
    int closes = 0;
    bool failNext = false;
};

class InnerInput : public InputStream
{
public:
    explicit InnerInput(std::uint64_t size) : bytes(size)
    {
        // Byte i holds i modulo 256, so a value tells where it came from: offset 10 holds 10 and
        // offset 1024 holds 0.
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    }
    std::uint64_t read(void* buffer, std::uint64_t count) override
    {
        requests.push_back(count);
        // Near the end the count is cut to what is left, and at the end it is 0, which the buffer
        // takes as the end of the stream.
        const std::uint64_t n = std::min<std::uint64_t>(count, bytes.size() - position);
        std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        return n;
    }
    // A fixed number that makes the inner stream's share of a sum easy to tell from the buffered
    // bytes.
    std::int64_t available() override { return 7; }
    void close() override { closed = true; }
    Bytes bytes;
    std::uint64_t position = 0;
    std::vector<std::uint64_t> requests;
    bool closed = false;
};

TEST(BufferedOutputStreamTest, WhenBytesGoOut)
{
    SmartPtr<InnerOutput> inner(new InnerOutput);
    BufferedOutputStream out(inner, 4);
    const std::uint8_t data[] = {1, 2, 3, 4, 5, 6};

    out.write(data, 3); // fits: nothing sent
    EXPECT_TRUE(inner->writes.empty());
    out.write(data + 3, 2); // does not fit: the 3 waiting go, the 2 wait
    ASSERT_EQ(inner->writes.size(), 1u);
    EXPECT_EQ(inner->writes[0], (Bytes{1, 2, 3}));
    out.flush();
    EXPECT_EQ(inner->writes[1], (Bytes{4, 5}));
    EXPECT_EQ(inner->flushes, 1);

    out.write(data, 4); // exactly the capacity into an empty buffer: kept
    EXPECT_EQ(inner->writes.size(), 2u);
    out.flush();
    EXPECT_EQ(inner->writes[2], (Bytes{1, 2, 3, 4}));

    out.writeByte(9);
    out.write(data, 5); // the 1 waiting, then the 5 straight through
    ASSERT_EQ(inner->writes.size(), 5u);
    EXPECT_EQ(inner->writes[3], (Bytes{9}));
    EXPECT_EQ(inner->writes[4], (Bytes{1, 2, 3, 4, 5}));

    out.flush(); // nothing waiting: only the inner flush
    EXPECT_EQ(inner->writes.size(), 5u);
    // One inner flush for each of the three calls above, although the last had no bytes to send.
    EXPECT_EQ(inner->flushes, 3);
    out.writeByte(7);
    out.close();
    // close sends the waiting byte by itself; no flush call is needed before it.
    EXPECT_EQ(inner->writes.back(), (Bytes{7}));
    EXPECT_EQ(inner->closes, 1);
}

TEST(BufferedOutputStreamTest, DestroyingDoesNotFlush)
{
    SmartPtr<InnerOutput> inner(new InnerOutput);
    {
        SmartPtr<BufferedOutputStream> out(new BufferedOutputStream(inner, 16));
        out->writeText("lost");
    }
    EXPECT_TRUE(inner->writes.empty());
    // Only this test's pointer is left, so the destroyed buffer has let go of the inner stream.
    EXPECT_EQ(inner->referenceCount(), 1);
}

TEST(BufferedOutputStreamTest, FailedWriteKeepsTheBytes)
{
    SmartPtr<InnerOutput> inner(new InnerOutput);
    BufferedOutputStream out(inner, 4);
    const std::uint8_t data[] = {1, 2, 3};
    out.write(data, 3);
    inner->failNext = true;
    // The failed send leaves the count of waiting bytes at 3, so the second flush sends the same
    // three once more.
    EXPECT_THROW(out.flush(), IOException);
    out.flush();
    ASSERT_EQ(inner->writes.size(), 1u);
    EXPECT_EQ(inner->writes[0], (Bytes{1, 2, 3}));
}

TEST(BufferedOutputStreamTest, EncodingFollowsTheInnerStream)
{
    SmartPtr<InnerOutput> inner(new InnerOutput);
    inner->setEncoding(&UTF16BEEncoding::instance());
    BufferedOutputStream out(inner, 8);
    EXPECT_EQ(&out.getEncoding(), &UTF16BEEncoding::instance());
    // Null is passed on to the inner stream as well, which then no longer answers with the
    // UTF-16BE encoding.
    out.setEncoding(nullptr);
    EXPECT_NE(&inner->getEncoding(), &UTF16BEEncoding::instance());
}

TEST(BufferedInputStreamTest, ReadAheadAndPassThrough)
{
    SmartPtr<InnerInput> inner(new InnerInput(3000));
    BufferedInputStream in(inner, 1024);
    std::uint8_t buffer[2000];

    EXPECT_EQ(in.read(buffer, 10), 10u); // fills the whole buffer once
    EXPECT_EQ(inner->requests, (std::vector<std::uint64_t>{1024}));
    // 1024 fetched less 10 read leaves 1014 in the buffer, and the inner stream adds its 7.
    EXPECT_EQ(in.available(), 7 + 1014);
    EXPECT_EQ(in.read(buffer, 2000), 1014u); // only what is buffered, inner not asked
    EXPECT_EQ(buffer[0], 10);
    EXPECT_EQ(inner->requests.size(), 1u);
    EXPECT_EQ(in.read(buffer, 1500), 1500u); // larger than the buffer: straight through
    EXPECT_EQ(inner->requests.back(), 1500u);
    // 10 + 1014 bytes have been read by now, so the direct read starts at offset 1024, whose value
    // wraps to 0.
    EXPECT_EQ(buffer[0], static_cast<std::uint8_t>(1024));
    EXPECT_EQ(in.read(buffer, 100), 100u);
    EXPECT_EQ(inner->requests.back(), 1024u);
    // 1024 + 1500 bytes were gone before the last refill, so it got the final 476 of the 3000; the
    // read of 100 left 376.
    EXPECT_EQ(in.read(buffer, 1000), 376u);
    EXPECT_EQ(in.read(buffer, 1000), 0u);
    // At the end read answers 0, while readByte throws.
    EXPECT_THROW(in.readByte(), EOSException);
}

TEST(BufferedInputStreamTest, CloseKeepsBufferedBytes)
{
    SmartPtr<InnerInput> inner(new InnerInput(5));
    BufferedInputStream in(inner, 16);
    // Reading one byte brings all 5 into the buffer, which is why the rest can be read after the
    // close.
    EXPECT_EQ(in.readByte(), 0);
    in.close();
    EXPECT_TRUE(inner->closed);
    EXPECT_EQ(in.readByte(), 1);
    std::uint8_t rest[8];
    EXPECT_EQ(in.read(rest, 8), 3u);
}

// Waiting for a byte fills an empty buffer and takes nothing; at the inner stream's end it
// answers false.
TEST(BufferedInputStreamTest, AwaitingAByteTakesNothing)
{
    SmartPtr<InnerInput> inner(new InnerInput(3));
    BufferedInputStream in(inner, 16);
    EXPECT_TRUE(in.awaitByte());
    EXPECT_EQ(inner->requests, (std::vector<std::uint64_t>{16}));
    // A byte is already waiting, so the second call leaves the inner stream alone.
    EXPECT_TRUE(in.awaitByte());
    EXPECT_EQ(inner->requests.size(), 1u);
    std::uint8_t bytes[3];
    EXPECT_EQ(in.read(bytes, 3), 3u);
    EXPECT_EQ(bytes[0], 0);
    // The buffer is used up and the inner stream has nothing more, so the refill gets 0 bytes.
    EXPECT_FALSE(in.awaitByte());
}

} // namespace
} // namespace base::core
