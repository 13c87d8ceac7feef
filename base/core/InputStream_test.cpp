// Typed values, lines and the wire string, through both stream classes.
#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF16LEEncoding.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace base::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Works on code points, not on a literal, so that a test can hold lone surrogates and U+0000,
// which plain UTF-8 text could not carry.
String codePoints(std::initializer_list<std::uint32_t> values)
{
    StringBuilder builder;
    for (std::uint32_t v : values)
        builder.appendChar(v);
    return builder.toString();
}

// The expected bytes come from OutputStream::writeString itself. Only the header follows
// endianMode; UTF-16 units in the text stay big-endian in both modes, as the golden cases show.
Bytes wireBytes(const String& text, std::int32_t endianMode = OutputStream::bigEndian)
{
    Bytes bytes;
    VectorOutputStream stream(bytes);
    stream.setEndianMode(endianMode);
    stream.writeString(text);
    return bytes;
}

// Delivers its bytes at most `chunk` at a time, like a socket, and counts flushes.
class TrickleInputStream : public InputStream
{
public:
    TrickleInputStream(Bytes bytes, std::uint64_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
    std::uint64_t read(void* buffer, std::uint64_t count) override
    {
        // The smallest of the three wins, so position_ never passes the end and the subtraction
        // cannot wrap. At the end n is 0, which is how read reports the end of the stream.
        const std::uint64_t n = std::min({count, chunk_, bytes_.size() - position_});
        std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        // Counts calls, including one that finds the end and returns 0.
        ++reads;
        return n;
    }
    // Public so that a test can see how much was consumed after a read that threw.
    std::uint64_t position_ = 0;
    int reads = 0;

private:
    Bytes bytes_;
    std::uint64_t chunk_;
};

class RecordingOutputStream : public OutputStream
{
public:
    void write(const void* buffer, std::uint64_t count) override
    {
        const auto* b = static_cast<const std::uint8_t*>(buffer);
        bytes.insert(bytes.end(), b, b + count);
        // One letter for each call whatever its size, so events shows how the output was split
        // into writes and where the flushes fell between them.
        events.push_back('w');
    }
    void flush() override { events.push_back('F'); }
    Bytes bytes;
    std::string events;
};

// One text with its full encoding in both endian modes. The two forms differ in the four header
// bytes alone.
struct WireCase
{
    const char* name;
    String text;
    Bytes bigEndian;
    Bytes littleEndian;
};

TEST(WireStringTest, GoldenBytesBothWays)
{
    // The header counts text units, not code points: U+1F600 is the pair D83D DE00, so its header
    // is 0x80000002. U+007F is the last code point that keeps the one-byte form; a single one
    // above it moves the whole text to UTF-16.
    const WireCase cases[] = {
        {"empty", String(), {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"abc", String("abc"), {0, 0, 0, 3, 0x61, 0x62, 0x63}, {3, 0, 0, 0, 0x61, 0x62, 0x63}},
        {"e acute", codePoints({0xE9}), {0x80, 0, 0, 1, 0x00, 0xE9}, {1, 0, 0, 0x80, 0x00, 0xE9}},
        {"a e acute",
         codePoints({'a', 0xE9}),
         {0x80, 0, 0, 2, 0, 0x61, 0, 0xE9},
         {2, 0, 0, 0x80, 0, 0x61, 0, 0xE9}},
        {"U+1F600",
         codePoints({0x1F600}),
         {0x80, 0, 0, 2, 0xD8, 0x3D, 0xDE, 0x00},
         {2, 0, 0, 0x80, 0xD8, 0x3D, 0xDE, 0x00}},
        {"DEL stays 8-bit", codePoints({0x7F}), {0, 0, 0, 1, 0x7F}, {1, 0, 0, 0, 0x7F}},
        {"lone high surrogate",
         codePoints({'x', 0xD83D}),
         {0x80, 0, 0, 2, 0, 'x', 0xD8, 0x3D},
         {2, 0, 0, 0x80, 0, 'x', 0xD8, 0x3D}},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wireBytes(c.text), c.bigEndian);
        EXPECT_EQ(wireBytes(c.text, OutputStream::littleEndian), c.littleEndian);
        // A vector stream decodes a short text that has 16 bytes after its first unit in place.
        for (const std::size_t tail : {1, 17}) {
            // 0 and 1 are the values of bigEndian and littleEndian.
            for (auto [mode, bytes] : {std::pair{0, c.bigEndian}, std::pair{1, c.littleEndian}}) {
                Bytes withTail = bytes;
                withTail.push_back(0x5A);
                // The new size includes the 0x5A marker: a tail of 1 leaves the marker alone, 17
                // adds 16 bytes of 0x80. Those are invalid in the one-byte form, so a decoder that
                // took them for text would throw.
                withTail.resize(bytes.size() + tail, 0x80);
                VectorInputStream in(withTail);
                in.setEndianMode(mode);
                EXPECT_EQ(in.readString().compareTo(c.text), 0) << tail;
                EXPECT_EQ(in.readByte(), 0x5A) << tail; // left right behind the string
            }
        }
    }
}

TEST(WireStringTest, EverythingWrittenReadsBack)
{
    // Covers unpaired surrogates in several positions, a pair next to a single unit (0x10FFFF
    // takes two units, 0xFFFF one), and long texts. In the last one the final U+00E9 forces all
    // 3000 'z' before it into UTF-16 form.
    const String texts[] = {codePoints({0xD800, 'A'}),
                            codePoints({0xDC00}),
                            codePoints({0xDBFF, 0xDBFF}),
                            codePoints({'a', 0x10FFFF, 0xFFFF, 0x80}),
                            String(std::string(5000, 'k').c_str()),
                            String(std::string(3000, 'z').append("\xC3\xA9").c_str())};
    for (const String& text : texts) {
        const Bytes bytes = wireBytes(text);
        VectorInputStream in(bytes);
        EXPECT_EQ(in.readString().compareTo(text), 0) << text.length();
        // Nothing may be left over: the string has to account for each byte that was written.
        EXPECT_THROW(in.readByte(), EOSException);
    }
}

TEST(WireStringTest, ZeroEndsTheTextButItsBytesAreRead)
{
    // The header promises three bytes. The text stops at the 0, but the 0x62 behind it still
    // belongs to the string and is consumed, so the next read finds 0x7A.
    const Bytes ascii = {0, 0, 0, 3, 0x61, 0x00, 0x62, 0x7A};
    VectorInputStream in(ascii);
    EXPECT_EQ(in.readString().toUtf8(), "a");
    EXPECT_EQ(in.readByte(), 0x7A);

    // Two units, U+0000 and 'b': the text is empty although four bytes of it are read.
    const Bytes utf16 = {0x80, 0, 0, 2, 0, 0, 0, 0x62, 0x7A};
    VectorInputStream in16(utf16);
    EXPECT_TRUE(in16.readString().isEmpty());
    EXPECT_EQ(in16.readByte(), 0x7A);
}

// The one-byte form is checked several bytes at a time, and a short text as it is stored: a 0 or
// a byte above 0x7F is found wherever it stands, and a byte after the 0 that ends the text is not
// looked at. The bytes after the text (0 and 0xFF) take no part either.
TEST(WireStringTest, OneByteFormFindsItsEndAndBadBytesAnywhere)
{
    // Lengths 1 to 24 and 100 put the end of the text at many offsets within a block. Each must
    // stay below 256, because only the last header byte is filled in below.
    std::vector<int> lengths(24);
    std::iota(lengths.begin(), lengths.end(), 1);
    lengths.push_back(100);
    for (const int length : lengths) {
        Bytes plain = {0, 0, 0, static_cast<std::uint8_t>(length)};
        std::string expected;
        // Gives varied characters between '_' and '}', for example 'a' at 0 and '}' at 1, so none
        // is a 0 or above 0x7F and a swapped or repeated byte shows up in the comparison.
        for (int i = 0; i < length; ++i)
            expected += static_cast<char>(i % 2 == 0 ? 'a' + i % 26 : '~' - i % 32);
        plain.insert(plain.end(), expected.begin(), expected.end());
        plain.push_back(0x7A);
        for (int i = 0; i < 16; ++i)
            plain.push_back(i % 2 == 0 ? 0x00 : 0xFF);
        VectorInputStream in(plain);
        const String read = in.readString();
        EXPECT_EQ(read.toUtf8(), expected);
        EXPECT_EQ(read.length(), length);
        EXPECT_EQ(in.readByte(), 0x7A);

        for (int at = 0; at < length; ++at) {
            SCOPED_TRACE(testing::Message() << at << " of " << length);
            Bytes bytes = {0, 0, 0, static_cast<std::uint8_t>(length)};
            bytes.resize(4 + length, 'q');
            bytes.push_back(0x7A);
            for (int i = 0; i < 16; ++i)
                bytes.push_back(i % 2 == 0 ? 0x00 : 0xFF);

            // First pass: the 0 ends the text at this position, and the invalid 0xC3 right behind
            // it must not raise an error. When the 0 is the last byte there is no room for the
            // 0xC3, and the marker stays intact.
            bytes[4 + at] = 0;
            if (at + 1 < length)
                bytes[4 + at + 1] = 0xC3;
            VectorInputStream ended(bytes);
            const String text = ended.readString();
            EXPECT_EQ(text.toUtf8(), std::string(at, 'q'));
            // Checked besides the UTF-8 form, so that a wrong stored length cannot hide behind
            // matching characters.
            EXPECT_EQ(text.length(), at);
            EXPECT_EQ(ended.readByte(), 0x7A);

            // Second pass: with the 0 gone, this is the first bad byte. The one behind it has the
            // same value, so the message is the same whichever of them is reported.
            bytes[4 + at] = 0xC3;
            VectorInputStream refused(bytes);
            try {
                refused.readString();
                // ADD_FAILURE does not return, so the remaining positions are still tested.
                ADD_FAILURE() << "a byte above 0x7F was taken";
            } catch (const IOException& e) {
                EXPECT_EQ(e.getMessage().toUtf8(), "Invalid ASCII byte: c3");
            }
        }
    }
}

TEST(WireStringTest, EmptyFormsReadNothingMore)
{
    // Bit 31 is set but the unit count is 0: the UTF-16 form of an empty text ends with its
    // header.
    const Bytes bytes = {0x80, 0, 0, 0, 0x11};
    VectorInputStream in(bytes);
    EXPECT_TRUE(in.readString().isEmpty());
    EXPECT_EQ(in.readByte(), 0x11);
}

// An input that readString must refuse, with the exact message expected.
struct BadWire
{
    const char* name;
    Bytes bytes;
    const char* message;
};

TEST(WireStringTest, TruncatedAndHostileInput)
{
    // The huge headers promise 0x7FFFFFFF units, that is 2147483647 bytes, or 4294967294 at two
    // bytes each, which no longer fits a signed 32-bit count. Both exceed maxStringBytes and are
    // refused by size. 0x00100000 promises 1048576 bytes, which is within the limit, so that read
    // goes on and fails at the end of the stream instead.
    const BadWire cases[] = {
        {"text ends early", {0, 0, 0, 5, 0x61, 0x62}, "End of stream"},
        {"header ends early", {0, 0, 3}, "End of stream"},
        {"odd UTF-16 byte count", {0x80, 0, 0, 2, 0, 0x61, 0}, "End of stream"},
        {"non-ASCII in 8-bit form", {0, 0, 0, 1, 0x80}, "Invalid ASCII byte: 80"},
        {"huge header, tiny body",
         {0x7F, 0xFF, 0xFF, 0xFF, 0x61},
         "Could not allocate 2147483647 bytes for reading a string"},
        {"huge UTF-16 header",
         {0xFF, 0xFF, 0xFF, 0xFF},
         "Could not allocate 4294967294 bytes for reading a string"},
        {"large header within the limit, tiny body", {0x00, 0x10, 0x00, 0x00, 0x61, 0x62}, "End of stream"},
    };
    for (const BadWire& c : cases) {
        VectorInputStream in(c.bytes);
        try {
            in.readString();
            ADD_FAILURE() << c.name;
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), c.message) << c.name;
        }
    }
}

// A wire string of `units` text units made up as it is read, so that no input buffer of that size
// exists: ASCII 'x', or the UTF-16 unit U+00E9.
class GeneratedWireString : public InputStream
{
public:
    // units must stay below 2^31, since bit 31 of the header marks the UTF-16 form. The ull
    // factors make the size a 64-bit product.
    GeneratedWireString(bool utf16, std::uint32_t units)
        : utf16_(utf16), header_(utf16 ? 0x80000000u | units : units),
          size_(4 + (utf16 ? 2ull : 1ull) * units)
    {
    }
    std::uint64_t read(void* buffer, std::uint64_t count) override
    {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        const std::uint64_t n = std::min(count, size_ - position_);
        std::uint64_t i = 0;
        // Sends the header high byte first, which matches the default endian mode of a stream; a
        // reader set to little-endian would see another length. Going by position_ lets a read
        // stop and resume inside the header.
        for (; i < n && position_ < 4; ++i, ++position_)
            bytes[i] = static_cast<std::uint8_t>(header_ >> (24 - 8 * position_));
        // Fills the rest in one go without moving position_; the line after the UTF-16 loop does
        // that for this form.
        if (!utf16_)
            std::memset(bytes + i, 'x', static_cast<std::size_t>(n - i));
        // The text starts at offset 4, so even positions hold the high byte of a unit. Using the
        // stream position and not i keeps this right when a read begins in the middle of a unit.
        for (; utf16_ && i < n; ++i, ++position_)
            bytes[i] = position_ % 2 == 0 ? 0x00 : 0xE9;
        // Adds nothing for UTF-16, whose loop has already advanced position_.
        position_ += utf16_ ? 0 : n - i;
        return n;
    }

private:
    bool utf16_;
    std::uint32_t header_;
    std::uint64_t size_;
    std::uint64_t position_ = 0;
};

} // namespace
} // namespace base::core

// The sanitizers' allocators report what is allocated; elsewhere these stay null.
extern "C" {
// C linkage and a place outside the unnamed namespace let these names bind to the sanitizer
// runtime. Being weak, they link without it, and a test of the address tells whether they can be
// called.
__attribute__((weak)) int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*,
                                                                             std::size_t),
                                                                    void (*)(const volatile void*));
__attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();
}

namespace base::core {
namespace {

// The most bytes allocated at once since reset(), above what was allocated at reset().
class AllocationPeak
{
public:
    // Must be true before reset is called, which otherwise would call through a null address.
    static bool available() { return __sanitizer_install_malloc_and_free_hooks != nullptr; }
    static void reset()
    {
        // A static local, so the hooks go in at the first reset and are not added again by later
        // ones.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        EXPECT_TRUE(installed);
        // Taken after the hooks are in place, so that installing them is not charged to the code
        // being measured.
        base_ = peak_ = __sanitizer_get_current_allocated_bytes();
    }
    static std::size_t bytes() { return peak_ - base_; }

private:
    static void onMalloc(const volatile void*, std::size_t)
    {
        const std::size_t now = __sanitizer_get_current_allocated_bytes();
        std::size_t peak = peak_.load(std::memory_order_relaxed);
        // A failed exchange reloads peak, so the loop ends once this value is stored or another
        // thread has stored one at least as large.
        while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
        }
    }
    // A free cannot raise the peak, and onMalloc asks for the current total, which already
    // reflects it.
    static void onFree(const volatile void*) {}
    static inline std::size_t base_ = 0;
    static inline std::atomic<std::size_t> peak_{0};
};

TEST(WireStringTest, LongTextCostsItsBytesAndFourBytesPerCodePoint)
{
    if (!AllocationPeak::available())
        GTEST_SKIP() << "the allocator of this build reports no statistics";
    for (const bool utf16 : {false, true}) {
        // Both forms carry 16 MiB of text bytes: 8 Mi units of two bytes, or 16 Mi of one.
        const std::uint32_t units = utf16 ? 8u << 20 : 16u << 20;
        const std::uint64_t textBytes = (utf16 ? 2ull : 1ull) * units;
        GeneratedWireString stream(utf16, units);
        AllocationPeak::reset();
        const String text = stream.readString();
        // The budget is 16 + 64 + 1 = 81 MiB for the one-byte form and 16 + 32 + 1 = 49 MiB for
        // UTF-16. The last 1 MiB is slack; a second copy of the code points would exceed it.
        EXPECT_LE(AllocationPeak::bytes(), textBytes + 4ull * units + (1u << 20)) << "UTF-16 " << utf16;
        // ASSERT, not EXPECT: the index below needs the full length.
        ASSERT_EQ(text.length(), units);
        EXPECT_EQ(text[units - 1], utf16 ? 0xE9u : 'x');
    }
}

// The 32-bit address space may not hold the code points of the longest text the limit allows:
// then the refusal is the stream's IOException, as for a text above the limit.
TEST(WireStringTest, LongestTextReadsOrIsRefusedAsIOException)
{
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "64-bit address space: covered by the test of what a long text costs";
    // Exactly the limit, which is still allowed, so a refusal here can only come from memory. At
    // four bytes each the code points need 1 GiB.
    const auto units = static_cast<std::uint32_t>(InputStream::maxStringBytes);
    GeneratedWireString stream(false, units);
    try {
        EXPECT_EQ(stream.readString().length(), units);
    } catch (const IOException& e) {
        // Either outcome passes, but another exception type, such as std::bad_alloc, would escape
        // and fail the test.
        EXPECT_EQ(e.getMessage().toUtf8(), "Could not allocate 268435456 bytes for reading a string");
    }
}

TEST(TypedValueTest, Int32InEveryOrder)
{
    struct Case
    {
        std::int32_t mode;
        Bytes bytes;
    };
    // Four different bytes reveal any wrong order, and the low byte 0x84 has its top bit set,
    // which would spoil the others if bytes were sign-extended while being combined.
    const std::int32_t value = 0x01020384;
    Bytes machine(4);
    std::memcpy(machine.data(), &value, 4);
    const Case cases[] = {{0, {0x01, 0x02, 0x03, 0x84}}, {1, {0x84, 0x03, 0x02, 0x01}}, {2, machine}};
    for (const Case& c : cases) {
        Bytes written;
        VectorOutputStream out(written);
        out.setEndianMode(c.mode);
        out.writeInt32(value);
        out.writeInt32(-2);
        VectorInputStream in(written);
        in.setEndianMode(c.mode);
        EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), c.bytes) << c.mode;
        EXPECT_EQ(in.readInt32(), value);
        EXPECT_EQ(in.readInt32(), -2);
    }
    // The same value, 0x80000001, laid out once in each order, with the sign bit set.
    const Bytes fixed = {0x80, 0, 0, 1, 1, 0, 0, 0x80};
    VectorInputStream in(fixed);
    in.setEndianMode(InputStream::littleEndian); // the fixed-order reads ignore it
    EXPECT_EQ(in.readInt32BigEndian(), static_cast<std::int32_t>(0x80000001u));
    EXPECT_EQ(in.readInt32LittleEndian(), static_cast<std::int32_t>(0x80000001u));
}

TEST(TypedValueTest, MachineOrderValues)
{
    // The 64-bit value sits at offset 4 and the float at 12, so the values are packed without
    // padding.
    Bytes bytes(16);
    const std::int32_t i32 = -123456;
    const std::int64_t i64 = std::numeric_limits<std::int64_t>::min() + 5;
    const float f = -1.5e-3f;
    std::memcpy(bytes.data(), &i32, 4);
    std::memcpy(bytes.data() + 4, &i64, 8);
    std::memcpy(bytes.data() + 12, &f, 4);
    VectorInputStream in(bytes);
    EXPECT_EQ(in.readInt32Native(), i32);
    EXPECT_EQ(in.readInt64Native(), i64);
    // Compares bit patterns, so that no rounding or conversion on the way goes unnoticed.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(in.readFloatNative()), std::bit_cast<std::uint32_t>(f));
    EXPECT_THROW(in.readInt32Native(), EOSException);
}

TEST(TypedValueTest, Bool)
{
    const Bytes bytes = {0, 1, 2, 1};
    VectorInputStream in(bytes);
    EXPECT_FALSE(in.readBool());
    EXPECT_TRUE(in.readBool());
    try {
        in.readBool();
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Unexpected value for bool");
    }
    EXPECT_TRUE(in.readBool()); // the bad byte was consumed
}

TEST(TypedValueTest, ReadFully)
{
    TrickleInputStream trickle({1, 2, 3, 4, 5}, 2);
    std::uint8_t buffer[8];
    trickle.readFully(buffer, 0); // nothing to read: returns at once
    EXPECT_EQ(trickle.reads, 0);
    // The reads give 2, 2, 1 and then 0 bytes; the 0 raises the exception. What came before it
    // stays consumed, hence position 5.
    EXPECT_THROW(trickle.readFully(buffer, 8), EOSException);
    EXPECT_EQ(trickle.position_, 5u);

    TrickleInputStream again({1, 2, 3, 4, 5}, 2);
    again.readFully(buffer, 5);
    EXPECT_EQ(buffer[4], 5);
    // 2 + 2 + 1 bytes: reading stops when the count is reached, with no extra call to look for the
    // end.
    EXPECT_EQ(again.reads, 3);
}

// take hands over bytes only while the vector holds them all; a count past the end, also one that
// would wrap the position around, takes nothing.
TEST(TypedValueTest, TakeInPlace)
{
    const Bytes bytes = {1, 2, 3, 4, 5};
    VectorInputStream in(bytes);
    EXPECT_EQ(in.take(0), bytes.data());
    EXPECT_EQ(in.take(2), bytes.data());
    // Three bytes are left. A refused take moves nothing, which is why take(3) further down still
    // starts at offset 2.
    EXPECT_EQ(in.take(4), nullptr);
    // From position 2 this count would wrap the sum to 1, and the next one to 0, so a check by
    // addition would accept both.
    EXPECT_EQ(in.take(std::numeric_limits<std::uint64_t>::max()), nullptr);
    EXPECT_EQ(in.take(std::numeric_limits<std::uint64_t>::max() - 1), nullptr);
    EXPECT_EQ(in.take(3), bytes.data() + 2);
    EXPECT_EQ(in.take(1), nullptr);
    EXPECT_THROW(in.readByte(), EOSException);

    const Bytes empty;
    VectorInputStream nothing(empty);
    EXPECT_EQ(nothing.take(1), nullptr);
}

TEST(TypedValueTest, StringFromATrickle)
{
    Bytes bytes = wireBytes(codePoints({0x1F600, 'a'}));
    // One byte per read splits the header and each unit. This class keeps the default take, which
    // returns null, so the string has to come through read.
    TrickleInputStream trickle(bytes, 1);
    EXPECT_EQ(trickle.readString().compareTo(codePoints({0x1F600, 'a'})), 0);
}

TEST(LineTest, WriteLineFlushes)
{
    RecordingOutputStream out;
    out.writeLine(String("ab"));
    EXPECT_EQ(out.bytes, (Bytes{'a', 'b', '\n'}));
    // One write for each character and one for the newline, with the flush last.
    EXPECT_EQ(out.events, "wwwF");

    RecordingOutputStream builderOut;
    StringBuilder builder("x");
    builderOut.writeLine(builder);
    // The builder overload flushes after the text and again after the newline.
    EXPECT_EQ(builderOut.events, "wFwF");
    EXPECT_EQ(builderOut.bytes, (Bytes{'x', '\n'}));

    RecordingOutputStream wide;
    wide.writeLine(String("h"), UTF16LEEncoding::instance());
    // The newline goes through the given encoding as well, so it takes two bytes.
    EXPECT_EQ(wide.bytes, (Bytes{'h', 0, '\n', 0}));
}

TEST(LineTest, ReadLine)
{
    // The length is passed because the text contains a 0, at which a plain C string would end.
    const std::string bytes("one\r\ntwo\n\nthr\0ee", 16);
    MemoryInputStream in(bytes.data(), bytes.size());
    EXPECT_EQ(in.readLine().toUtf8(), "one\r");
    EXPECT_EQ(in.readLine().toUtf8(), "two");
    EXPECT_TRUE(in.readLine().isEmpty());
    EXPECT_EQ(in.readLine().toUtf8(), "thr"); // a 0 ends the line early
    EXPECT_EQ(in.readLine().toUtf8(), "ee");
    // The end of the stream gives an empty string, not an exception, so the result alone does not
    // tell it from an empty line.
    EXPECT_TRUE(in.readLine().isEmpty());
}

} // namespace
} // namespace base::core
