#include "native/desktop-windowing/ClipboardData.h"

#include <gtest/gtest.h>

namespace windowing {
namespace {

// Replacement works byte by byte: the cut sequence E2 88 gives two U+FFFD, and the four bytes of
// F4 90 80 80 give four.
TEST(ClipboardData, TextIsDecodedWithReplacementAndEndsAtItsFirstZero)
{
    const struct
    {
        const char* name;
        // A std::string rather than a plain pointer, so that the "Zero" case can pass its length
        // of 5 and keep the bytes behind the zero.
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"Plain", "abc", u"abc"},
        {"Multilingual", "\xC3\xBC \xE2\x88\x86 \xF0\x9F\x8E\xB5", u"\u00FC \u2206 \U0001F3B5"},
        {"StrayContinuation", "a\x80z", u"a\uFFFDz"},
        {"CutSequenceAtTheEnd", "a\xE2\x88", u"a\uFFFD\uFFFD"},
        {"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"Surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"PastUnicode", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"Zero", std::string("ab\0cd", 5), u"ab"},
        {"Empty", "", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clipboardText(c.bytes), c.text);
    }
}

// Covers line splitting, the choice of local URIs and decoding together. In "BadEscapesStay",
// "%zz" has no hex digits and "%4" is one digit short, so both stay. In
// "PercentEscapesDecodeToUtf8", C3 and BC first become two bytes and only then the one character
// U+00FC.
TEST(ClipboardData, UriListsGiveTheirLocalPathsInOrder)
{
    const struct
    {
        const char* name;
        std::string list;
        std::vector<std::u16string> paths;
    } cases[] = {
        {"ThreeFiles",
         "file:///a/b.wav\r\nfile:///c%20d/e.txt\r\nfile:///f\r\n",
         {u"/a/b.wav", u"/c d/e.txt", u"/f"}},
        {"LineFeedsAndNoFinalOne", "file:///x\nfile:///y", {u"/x", u"/y"}},
        {"LocalhostAndShortForm", "file://localhost/x\nfile:/y\nFILE:///z", {u"/x", u"/y", u"/z"}},
        {"CommentsBlankLinesAndOtherUris",
         "# copied\r\n\r\nhttp://host/a\r\nfile://otherhost/b\r\nfile:relative\r\nfile:///kept\r\n",
         {u"/kept"}},
        {"PercentEscapesDecodeToUtf8", "file:///%C3%BC%2f%41", {u"/\u00FC/A"}},
        {"BadEscapesStay", "file:///100%\nfile:///%zz%4", {u"/100%", u"/%zz%4"}},
        {"EscapedBytesThatAreNoUtf8", "file:///%FF", {u"/\uFFFD"}},
        {"EscapedZeroEndsThePath", "file:///a%00b", {u"/a"}},
        {"Nothing", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole vectors are compared, so order and number of paths count as well as their text.
        EXPECT_EQ(uriListPaths(c.list), c.paths);
    }
}

} // namespace
} // namespace windowing
