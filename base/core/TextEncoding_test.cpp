/*
 * Checks the encodings against literal byte sequences, in both directions, through in-memory
 * streams. Small helpers turn code points into bytes, bytes into code points and a thrown
 * exception into its message, and tables of cases feed them. Beyond round trips, the tests pin
 * down what happens at the edges: surrogates, values beyond Unicode, malformed or truncated bytes,
 * put-back bytes and embedded zeros. UTF-8 decoding is also compared with iconv as an independent
 * reference.
 */
#include "base/core/TextEncoding.h"

#include "base/core/ASCIIEncoding.h"
#include "base/core/Exception.h"
#include "base/core/ExtendedASCIIEncoding.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/MemoryOutputStream.h"
#include "base/core/SafeASCIIEncoding.h"
#include "base/core/StdStringOutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF16BEEncoding.h"
#include "base/core/UTF16LEEncoding.h"
#include "base/core/UTF32BEEncoding.h"
#include "base/core/UTF32LEEncoding.h"
#include "base/core/UTF8Encoding.h"
#include "base/core/UTF8OrAnsiEncoding.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <string>
#include <vector>

namespace base::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encodeAll(const TextEncoding& encoding, const std::vector<std::uint32_t>& codePoints)
{
    std::string out;
    StdStringOutputStream stream(out);
    for (std::uint32_t c : codePoints)
        encoding.encode(c, stream);
    return Bytes(out.begin(), out.end());
}

// Decodes until nothing is left, so a decoded 0 is kept here, unlike in decodeCharacters. The
// put-back check matters when a decoder has read to the end and then handed bytes back: for C3 41
// as UTF8OrAnsi, the 41 would otherwise be missed. An exception from decode passes to the caller.
std::vector<std::uint32_t> decodeAll(const TextEncoding& encoding, const Bytes& bytes)
{
    MemoryInputStream stream(bytes.data(), bytes.size());
    std::vector<std::uint32_t> codePoints;
    while (!stream.atEnd() || stream.hasPutBackBytes())
        codePoints.push_back(encoding.decode(stream));
    return codePoints;
}

// Returning a fixed text when nothing is thrown makes a missing exception show up as an ordinary
// mismatch of messages. Only base Exception types are caught.
std::string messageOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.getMessage().toUtf8();
    }
    return "(no exception)";
}

// One text in two forms: encoding codePoints must give exactly bytes, and decoding bytes must give
// codePoints back.
struct RoundTrip
{
    const char* name;
    const TextEncoding& encoding;
    std::vector<std::uint32_t> codePoints;
    Bytes bytes;
    int minBytes;
    // The UTF-16 rows expect 2 although a surrogate pair takes 4 bytes, so there the limit counts
    // one 16-bit unit.
    int maxBytes;
};

TEST(TextEncodingTest, EveryEncodingRoundTrips)
{
    // The rows sit at the edges of each range. As a worked case, 0x1F600 in UTF-16 is 0x1F600 -
    // 0x10000 = 0xF600, whose upper ten bits 0x3D and lower ten bits 0x200 give D83D DE00. The
    // UTF-32 rows carry values beyond 0x10FFFF to show that these pass through unchanged.
    const RoundTrip cases[] = {
        {"ASCII", ASCIIEncoding::instance(), {'A', 0x7F, '\n'}, {0x41, 0x7F, 0x0A}, 1, 1},
        {"SafeASCII", SafeASCIIEncoding::instance(), {'A', 0x7F}, {0x41, 0x7F}, 1, 1},
        {"ExtendedASCII", ExtendedASCIIEncoding::instance(), {'A', 0xE9, 0xFF}, {0x41, 0xE9, 0xFF}, 1, 1},
        {"UTF8",
         UTF8Encoding::instance(),
         {'A', 0xE9, 0x20AC, 0x1F600, 0x10FFFF},
         {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0xF4, 0x8F, 0xBF, 0xBF},
         1,
         4},
        {"UTF8OrAnsi",
         UTF8OrAnsiEncoding::instance(),
         {'A', 0xE9, 0x1F600},
         {0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80},
         1,
         4},
        {"UTF16LE",
         UTF16LEEncoding::instance(),
         {'A', 0xE9, 0x10000, 0x10FFFF},
         {0x41, 0, 0xE9, 0, 0x00, 0xD8, 0x00, 0xDC, 0xFF, 0xDB, 0xFF, 0xDF},
         2,
         2},
        {"UTF16BE",
         UTF16BEEncoding::instance(),
         {'A', 0xE9, 0x1F600},
         {0, 0x41, 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00},
         2,
         2},
        {"UTF32LE",
         UTF32LEEncoding::instance(),
         {'A', 0x1F600, 0xFFFFFFFF},
         {0x41, 0, 0, 0, 0x00, 0xF6, 0x01, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         4,
         4},
        {"UTF32BE",
         UTF32BEEncoding::instance(),
         {'A', 0x1F600, 0x80000000},
         {0, 0, 0, 0x41, 0, 0x01, 0xF6, 0x00, 0x80, 0, 0, 0},
         4,
         4},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeAll(c.encoding, c.codePoints), c.bytes);
        EXPECT_EQ(decodeAll(c.encoding, c.bytes), c.codePoints);
        EXPECT_EQ(c.encoding.minBytesPerCharacter(), c.minBytes);
        EXPECT_EQ(c.encoding.maxBytesPerCharacter(), c.maxBytes);
    }
}

// Lone and unpaired surrogates survive every encoding that can carry them.
TEST(TextEncodingTest, UnpairedSurrogatesSurvive)
{
    // No text holds a high surrogate directly followed by a low one, because UTF-16 would read
    // those two back as a single code point. The text with 0xD83D alone also checks that a high
    // surrogate at the very end of the input is returned, not reported as the end of the stream.
    const std::vector<std::vector<std::uint32_t>> texts = {{'a', 0xD800}, {0xD800, 'A'},
                                                           {0xDC00, 'b'}, {0xDBFF, 0xD800, 0xDC00 - 1},
                                                           {0xD83D},      {0xDE00, 0xD83D}};
    const TextEncoding* encodings[] = {&UTF8Encoding::instance(),    &UTF8OrAnsiEncoding::instance(),
                                       &UTF16LEEncoding::instance(), &UTF16BEEncoding::instance(),
                                       &UTF32LEEncoding::instance(), &UTF32BEEncoding::instance()};
    for (const TextEncoding* encoding : encodings)
        for (const auto& text : texts)
            EXPECT_EQ(decodeAll(*encoding, encodeAll(*encoding, text)), text);
}

TEST(TextEncodingTest, HighSurrogateDoesNotSwallowTheNextUnit)
{
    // 0xD800 followed by 'A': two code points, and 'A' is not lost.
    const Bytes le = {0x00, 0xD8, 0x41, 0x00, 0x42, 0x00};
    EXPECT_EQ(decodeAll(UTF16LEEncoding::instance(), le), (std::vector<std::uint32_t>{0xD800, 'A', 'B'}));
    MemoryInputStream stream(le.data(), le.size());
    // The same bytes read through the stream's own text function must also give three characters.
    EXPECT_EQ(stream.readCharacters(UTF16LEEncoding::instance(), -1).length(), 3);
}

TEST(TextEncodingTest, UTF16BeyondUnicodeWritesReplacement)
{
    // 0x110000 - 0x10000 = 0x100000 needs 21 bits, one more than a surrogate pair can hold, so
    // U+FFFD is written in its place.
    EXPECT_EQ(encodeAll(UTF16BEEncoding::instance(), {0x110000}), (Bytes{0xFF, 0xFD}));
}

TEST(TextEncodingTest, UTF8EncodesNothingBeyondUnicode)
{
    // Unlike UTF-16, UTF-8 drops such a code point without a byte or an exception.
    EXPECT_TRUE(encodeAll(UTF8Encoding::instance(), {0x110000}).empty());
    // A surrogate takes the ordinary three-byte form: the bits of 0xD800 split into 1101, 100000
    // and 000000, which gives ED A0 80.
    EXPECT_EQ(encodeAll(UTF8Encoding::instance(), {0xD800}), (Bytes{0xED, 0xA0, 0x80}));
}

TEST(TextEncodingTest, UTF8DecodingHasNoOverlongCheck)
{
    // C0 80 carries only zero payload bits and so decodes to 0, although neither byte is zero.
    EXPECT_EQ(decodeAll(UTF8Encoding::instance(), {0xC0, 0x80}), std::vector<std::uint32_t>{0});
    // F7 contributes three one bits and each BF six, 21 in all, which is 0x1FFFFF; the decoder
    // sets no limit at 0x10FFFF.
    EXPECT_EQ(decodeAll(UTF8Encoding::instance(), {0xF7, 0xBF, 0xBF, 0xBF}),
              std::vector<std::uint32_t>{0x1FFFFF});
    const Bytes zeroThenC = {0xC0, 0x80, 'c'};
    MemoryInputStream stream(zeroThenC.data(), zeroThenC.size());
    // The stop depends on the decoded value, not on a zero byte. Both bytes of the pair are
    // consumed, so the next byte read is 'c'.
    EXPECT_TRUE(UTF8Encoding::instance().decodeCharacters(stream, -1).isEmpty());
    EXPECT_EQ(stream.readByte(), 'c');
}

struct Malformed
{
    const char* name;
    const TextEncoding& encoding;
    Bytes bytes;
    const char* message;
    // The stream position after the failed decode, which shows where a caller that goes on would
    // resume.
    std::uint64_t consumed;
};

// Every decoder on bad or truncated input: the message and how many bytes it consumed.
TEST(TextEncodingTest, MalformedInput)
{
    // A UTF-8 lead byte fixes how much is read before the check: E2 41 41 fails only after all
    // three bytes, leaving 'z', while F8 is rejected on its own after one. Input that stops inside
    // a sequence counts as the end of the stream, not as invalid, and what was there stays
    // consumed.
    const Malformed cases[] = {
        {"ASCII high byte", ASCIIEncoding::instance(), {0x80}, "Invalid ASCII byte: 80", 1},
        {"ASCII 0xFF", ASCIIEncoding::instance(), {0xFF, 'a'}, "Invalid ASCII byte: ff", 1},
        {"ASCII empty", ASCIIEncoding::instance(), {}, "End of stream", 0},
        {"SafeASCII empty", SafeASCIIEncoding::instance(), {}, "End of stream", 0},
        {"ExtendedASCII empty", ExtendedASCIIEncoding::instance(), {}, "End of stream", 0},
        {"UTF8 bad continuation", UTF8Encoding::instance(), {0xC3, 0x41}, "Invalid UTF8 encoding", 2},
        {"UTF8 bad first of three",
         UTF8Encoding::instance(),
         {0xE2, 0x41, 0x41, 'z'},
         "Invalid UTF8 encoding",
         3},
        {"UTF8 bad last of four",
         UTF8Encoding::instance(),
         {0xF0, 0x9F, 0x98, 0x41},
         "Invalid UTF8 encoding",
         4},
        {"UTF8 lone continuation", UTF8Encoding::instance(), {0x80}, "Invalid UTF8 encoding", 1},
        {"UTF8 five-byte lead", UTF8Encoding::instance(), {0xF8, 0x80}, "Invalid UTF8 encoding", 1},
        {"UTF8 truncated", UTF8Encoding::instance(), {0xE2, 0x82}, "End of stream", 2},
        {"UTF8OrAnsi nothing", UTF8OrAnsiEncoding::instance(), {}, "End of stream", 0},
        {"UTF16LE odd byte", UTF16LEEncoding::instance(), {0x41}, "End of stream", 1},
        {"UTF16BE half pair", UTF16BEEncoding::instance(), {0xD8, 0x3D, 0xDE}, "End of stream", 3},
        {"UTF32LE short", UTF32LEEncoding::instance(), {1, 2, 3}, "End of stream", 3},
        {"UTF32BE short", UTF32BEEncoding::instance(), {1}, "End of stream", 1},
    };
    for (const Malformed& c : cases) {
        MemoryInputStream stream(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(messageOf([&] { c.encoding.decode(stream); }), c.message) << c.name;
        EXPECT_EQ(stream.position(), c.consumed) << c.name;
    }
}

TEST(TextEncodingTest, LenientDecoders)
{
    // SafeASCII puts '?' for what it cannot represent, in both directions, where ASCII throws. One
    // bad byte costs one character, so the 'a' after it is kept.
    EXPECT_EQ(decodeAll(SafeASCIIEncoding::instance(), {0xC3, 'a'}), (std::vector<std::uint32_t>{'?', 'a'}));
    EXPECT_EQ(encodeAll(SafeASCIIEncoding::instance(), {0x20AC, 'a'}), (Bytes{'?', 'a'}));
    // A lone low surrogate is a code point of its own.
    EXPECT_EQ(decodeAll(UTF16LEEncoding::instance(), {0x00, 0xDC}), std::vector<std::uint32_t>{0xDC00});
}

// Texts from plug-ins: valid UTF-8 decodes as UTF-8; any byte that does not start a valid
// sequence is one character of its own value, and decoding goes on with the byte after it.
TEST(TextEncodingTest, Utf8OrAnsiTakesWhatIsNotUtf8AsAnsi)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::vector<std::uint32_t> codePoints;
    };
    // E9 announces a three-byte sequence, so it is taken by its value unless two continuation
    // bytes follow. In E9 C3 A9 the C3 is no continuation: E9 stands alone, and C3 A9 then decodes
    // as a sequence, again to 0xE9. In F0 9F 98 41 the fourth byte breaks the sequence, so F0 is
    // returned alone and 9F and 98 follow as single characters.
    const Case cases[] = {
        {"Caf\\xE9 ends inside a sequence", {'C', 'a', 'f', 0xE9}, {'C', 'a', 'f', 0xE9}},
        {"Gr\\xFC\\xDFe", {'G', 'r', 0xFC, 0xDF, 'e'}, {'G', 'r', 0xFC, 0xDF, 'e'}},
        {"lead before letters", {0xE9, 'a', 'b'}, {0xE9, 'a', 'b'}},
        {"two-byte lead before a letter", {0xC3, 'A'}, {0xC3, 'A'}},
        {"good then bad continuation", {0xF0, 0x9F, 0x98, 'A'}, {0xF0, 0x9F, 0x98, 'A'}},
        {"lead before a lead of a valid sequence", {0xE9, 0xC3, 0xA9}, {0xE9, 0xE9}},
        {"bytes that cannot begin a sequence", {0xA9, 0xFF, 0x80}, {0xA9, 0xFF, 0x80}},
        {"valid UTF-8 unchanged",
         {0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80},
         {0xE9, 0x20AC, 0x1F600}},
        {"overlong zero as today", {0xC0, 0x80, 'x'}, {0, 'x'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeAll(UTF8OrAnsiEncoding::instance(), c.bytes), c.codePoints);
        // The same through the String decoder, which stops at a decoded 0.
        std::vector<std::uint32_t> expected = c.codePoints;
        // Cuts the expectation at the first 0. Without a 0, find returns the end and nothing is
        // erased; the overlong row shrinks to an empty text.
        expected.erase(std::find(expected.begin(), expected.end(), 0u), expected.end());
        const String text = String::fromBytes(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()),
                                              UTF8OrAnsiEncoding::instance());
        EXPECT_EQ(std::vector<std::uint32_t>(text.codePoints(), text.codePoints() + text.length()), expected);
    }
    // Put-back bytes belong to the stream, whichever encoding decodes next.
    const Bytes mixed = {0xE9, 'a', 0xC3, 0xA9};
    MemoryInputStream stream(mixed.data(), mixed.size());
    EXPECT_EQ(UTF8OrAnsiEncoding::instance().decode(stream), 0xE9u);
    // Testing E9 as a lead byte already read the 'a', so a different encoding must still receive
    // it first.
    EXPECT_EQ(UTF8Encoding::instance().decodeCharacters(stream, -1).toUtf8(), "a\xC3\xA9");
}

TEST(TextEncodingTest, UnencodableCodePoints)
{
    std::string out;
    StdStringOutputStream stream(out);
    // The message shows the refused character itself, in UTF-8.
    EXPECT_EQ(messageOf([&] { ASCIIEncoding::instance().encode(0xE9, stream); }),
              "Character '\xC3\xA9' cannot be encoded in ASCII format");
    EXPECT_EQ(messageOf([&] { ExtendedASCIIEncoding::instance().encode(0x20AC, stream); }),
              "Character '\xE2\x82\xAC' cannot be encoded in Extended ASCII format");
    // Both refusals must come before any byte is written, so the shared output is still empty.
    EXPECT_TRUE(out.empty());
}

TEST(TextEncodingTest, TextByteLength)
{
    const char utf16[] = {'a', 0, 'b', 0, 0, 0};
    EXPECT_EQ(UTF16LEEncoding::instance().textByteLength(utf16), 4u);
    const char utf16Tricky[] = {0, 'a', 'b', 0, 0, 0}; // a zero byte inside a unit does not end it
    // Read in pairs, the units are 0061, 6200 and 0000, so the text ends at byte 4. A search for
    // two adjacent zero bytes would stop at 3.
    EXPECT_EQ(UTF16BEEncoding::instance().textByteLength(utf16Tricky), 4u);
    const char utf32[] = {'a', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(UTF32LEEncoding::instance().textByteLength(utf32), 4u);
    // The length is in bytes, not characters: one for 'h' and two for the accented letter.
    EXPECT_EQ(UTF8Encoding::instance().textByteLength("h\xC3\xA9"), 3u);
    EXPECT_EQ(ASCIIEncoding::instance().textByteLength(""), 0u);
}

TEST(TextEncodingTest, DecodeCharactersAndUntil)
{
    const std::string text = "abcdef";
    MemoryInputStream counted(text.data(), text.size());
    EXPECT_EQ(UTF8Encoding::instance().decodeCharacters(counted, 3).toUtf8(), "abc");
    // Decoding a counted text must not read ahead, or the next reader would lose bytes.
    EXPECT_EQ(counted.position(), 3u);

    const Bytes withZero = {'a', 'b', 0, 'c'};
    MemoryInputStream zero(withZero.data(), withZero.size());
    EXPECT_EQ(UTF8Encoding::instance().decodeCharacters(zero, -1).toUtf8(), "ab");
    EXPECT_EQ(zero.readByte(), 'c');

    const std::string lines = "ab\ncd";
    MemoryInputStream until(lines.data(), lines.size());
    EXPECT_EQ(UTF8Encoding::instance().decodeUntil(until, '\n', -1).toUtf8(), "ab");
    // The second line has no terminator and is ended by the end of the stream. A further call then
    // gives an empty text, not an exception, so an empty result alone does not tell an empty line
    // from the end.
    EXPECT_EQ(UTF8Encoding::instance().decodeUntil(until, '\n', -1).toUtf8(), "cd");
    EXPECT_TRUE(UTF8Encoding::instance().decodeUntil(until, '\n', -1).isEmpty());

    MemoryInputStream limited(lines.data(), lines.size());
    EXPECT_EQ(UTF8Encoding::instance().decodeUntil(limited, '\n', 1).toUtf8(), "a");

    // Long texts cross the 4096-entry block.
    const std::string longText(10000, 'x');
    MemoryInputStream big(longText.data(), longText.size());
    EXPECT_EQ(UTF8Encoding::instance().decodeCharacters(big, -1).length(), 10000);

    // The end of the input in a code point ends the text quietly; other errors pass.
    const Bytes truncated = {'a', 0xE2, 0x82};
    MemoryInputStream cut(truncated.data(), truncated.size());
    // Only the incomplete E2 82 is lost; the 'a' decoded before it is kept.
    EXPECT_EQ(UTF8Encoding::instance().decodeCharacters(cut, -1).toUtf8(), "a");
    const Bytes invalid = {'a', 0xFF};
    MemoryInputStream bad(invalid.data(), invalid.size());
    EXPECT_THROW(UTF8Encoding::instance().decodeUntil(bad, '\n', -1), IOException);
}

TEST(TextEncodingTest, EncodeUtf8TextReencodes)
{
    std::string out;
    StdStringOutputStream stream(out);
    UTF16BEEncoding::instance().encodeUtf8Text("a\xC3\xA9", stream);
    // The explicit length is needed because the expected bytes begin with a zero, at which a plain
    // literal would end.
    EXPECT_EQ(out, std::string("\0a\0\xE9", 4));
    // The stream appends to this same string, so clearing it separates the two checks.
    out.clear();
    UTF32LEEncoding::instance().encodeString(String("\xF0\x9F\x98\x80"), stream);
    EXPECT_EQ(out, std::string("\x00\xF6\x01\x00", 4));
}

// UTF-8 decoding agrees with glibc's iconv on a multilingual text.
TEST(TextEncodingTest, UTF8AgreesWithIconv)
{
    const std::string text =
        "English, Deutsch: Grüße aus Köln, Français: déjà vu, Español: ¿Qué tal?, Polski: zażółć gęślą jaźń, "
        "Ελληνικά: Καλημέρα κόσμε, Русский: Съешь же ещё этих мягких французских булок, "
        "עברית: שלום עולם, العربية: مرحبا بالعالم, हिन्दी: नमस्ते दुनिया, ไทย: สวัสดีชาวโลก, "
        "中文: 你好，世界, 日本語: こんにちは世界, 한국어: 안녕하세요 세계, "
        "emoji: 😀🎵🎹👍🏽, math: 𝔸𝕓𝕔 ∑∫√∞, music: 𝄞𝄢 ♩♪♫♬, tamil: "
        "வணக்கம்.";
    // Naming the byte order keeps iconv from writing a byte order mark, which would add a code
    // point to the reference.
    iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    // A code point takes at least one byte in UTF-8 and exactly four in UTF-32, so four times the
    // input size is enough.
    std::vector<char> out(text.size() * 4 + 16);
    // iconv takes a pointer to non-const input, though it only moves the pointer and leaves the
    // text unchanged.
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    ASSERT_NE(iconv(converter, &in, &inLeft, &outPointer, &outLeft), static_cast<std::size_t>(-1));
    iconv_close(converter);
    // iconv has advanced outPointer past the last byte written, so the distance from the start
    // gives the output size.
    const std::size_t count = static_cast<std::size_t>(outPointer - out.data()) / 4;
    std::vector<std::uint32_t> expected(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(out.data() + 4 * i);
        // Assembling the value byte by byte works whatever the byte order of the machine. The top
        // byte is widened to unsigned first, since shifting it as an int could reach the sign bit.
        expected[i] = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    }
    EXPECT_EQ(decodeAll(UTF8Encoding::instance(), Bytes(text.begin(), text.end())), expected);
    const String decoded = String::fromUtf8(text.c_str());
    EXPECT_EQ(decoded.length(), static_cast<std::int64_t>(count));
    // Encoding the decoded text again must restore the original bytes exactly.
    EXPECT_EQ(decoded.toUtf8(), text);
}

TEST(TextEncodingTest, LocalInstancesBehaveLikeShared)
{
    const UTF16BEEncoding local;
    EXPECT_EQ(encodeAll(local, {0x1F600}), encodeAll(UTF16BEEncoding::instance(), {0x1F600}));
}

} // namespace
} // namespace base::core
