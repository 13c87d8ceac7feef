/*
 * Tests byte-wise comparison and term search, first directly and then through the Java natives.
 * Tables give results worked out by hand, and random texts are checked against memmem. The natives
 * take handles to native copies of the text along with explicit byte lengths, and the fixture
 * creates and disposes of those copies.
 */
#include "native/native-platform/Utf8Search.h"
#include "native/testsupport/JniTest.h"

#include <cstring>
#include <random>
#include <string>

namespace native::platform {
namespace {

// The pointer leads into the string, which must outlive its use.
const auto* bytes(const std::string& text)
{
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::int32_t sizeOf(const std::string& text)
{
    return static_cast<std::int32_t>(text.size());
}

TEST(Utf8Compare, OrdersSignedBytesThenLengths)
{
    // The exact numbers matter, not just the sign. In the accented case the byte 0xC3 reads as
    // -61, and -61 - 101 is -162. "a" against "B" gives 97 - 66 = 31, but 97 - 98 = -1 once
    // folded, so ignoring case can turn the order round.
    const struct
    {
        std::string a, b;
        std::int32_t exact, ignoringCase;
    } cases[] = {
        {"abc", "abd", -1, -1},
        {"ab", "abc", -1, -1},
        {"b", "a", 1, 1},
        {"\xC3\xA9", "e", -162, -162},
        {"Alpha", "ALPHA", 32, 0},
        {"a", "B", 31, -1},
        {"", "", 0, 0},
        {"[", "a", -6, -6}, // only letters fold: "[" stays below "a"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compareUtf8(bytes(c.a), sizeOf(c.a), bytes(c.b), sizeOf(c.b)), c.exact)
            << c.a << " " << c.b;
        EXPECT_EQ(compareUtf8IgnoreCase(bytes(c.a), sizeOf(c.a), bytes(c.b), sizeOf(c.b)), c.ignoringCase)
            << c.a << " " << c.b;
    }
}

TEST(SearchTerm, FindsTermsAsSubstringsIgnoringCaseAndAtWordStarts)
{
    // 1028 bytes long. The text it is searched in holds only the x part, so it is found only if
    // the tail is cut off.
    const std::string longTerm = std::string(1024, 'x') + "tail";
    // "copypaste" contains the term but has no change of class before the p, so it is no word
    // match. "a1" and "x-y" match because a digit or another byte begins a new word. The accented
    // term differs between its variants in the last byte too, which shows that case beyond ASCII
    // comes from the variants and not from folding.
    const struct
    {
        std::string term, variantA, variantB, text;
        bool contained, ignoringCase, asWord;
    } cases[] = {
        {"paste", "paste", "PASTE", "Paste", false, true, true},
        {"paste", "paste", "PASTE", "pAsTe", false, true, true},
        {"paste", "paste", "PASTE", "CopyPaste", false, true, true},
        {"paste", "paste", "PASTE", "copy paste", true, true, true},
        {"paste", "paste", "PASTE", "copypaste", true, true, false},
        {"pa", "pa", "PA", "OpenPaste", false, true, true},
        {"pa", "pa", "PA", "Open", false, false, false},
        {"pa", "pa", "PA", "spa", true, true, false},
        {"1", "1", "1", "a1", true, true, true},
        {"-y", "-y", "-Y", "x-y", true, true, true},
        {"y", "y", "Y", "x-y", true, true, true},
        {"B", "b", "B", "aB", true, true, true},
        {"caf\xC3\xA9", "caf\xC3\xA9", "CAF\xC3\x89", "un caf\xC3\xA9 noir", true, true, true},
        {"longer", "longer", "LONGER", "long", false, false, false},
        {"", "", "", "", true, true, true},
        {"", "", "", "any", true, true, true},
        // Places beyond a shorter variant match nothing.
        {"ab", "a", "A", "ab", true, false, false},
        // A term over 1024 bytes is searched by its first 1024.
        {longTerm, longTerm, longTerm, "<" + std::string(1024, 'x') + ">", true, true, true},
    };
    for (const auto& c : cases) {
        const SearchTerm term(c.term, c.variantA, c.variantB);
        EXPECT_EQ(term.isContainedIn(bytes(c.text), sizeOf(c.text)), c.contained)
            << c.term << " in " << c.text;
        EXPECT_EQ(term.isContainedInIgnoreCase(bytes(c.text), sizeOf(c.text)), c.ignoringCase)
            << c.term << " in " << c.text;
        EXPECT_EQ(term.isContainedAsWordIn(bytes(c.text), sizeOf(c.text)), c.asWord)
            << c.term << " in " << c.text;
    }
}

TEST(SearchTerm, AgreesWithMemmemOnRandomTexts)
{
    std::mt19937 random(108);
    auto randomText = [&](std::size_t length) {
        std::string text(length, '\0');
        for (auto& c : text)
            c = "ab\xC3\xA9"[random() % 4]; // a small alphabet, so that partial matches are common
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(random() % 1500);
        // Terms have 1 to 6 bytes and are never empty, while a text may be.
        const std::string term = randomText(1 + random() % 6);
        // With both variants equal to the term, the case-blind search accepts exactly the term's
        // bytes, so the one answer from memmem holds for both searches.
        const SearchTerm search(term, term, term);
        const bool expected = memmem(text.data(), text.size(), term.data(), term.size()) != nullptr;
        EXPECT_EQ(search.isContainedIn(bytes(text), sizeOf(text)), expected) << term << " in " << text;
        EXPECT_EQ(search.isContainedInIgnoreCase(bytes(text), sizeOf(text)), expected)
            << term << " in " << text;
    }
}

class Utf8Natives : public testsupport::JniTest
{
protected:
    // Returns a handle that the test must pass to dispose. The length is not part of it, so the
    // natives are given it again with each call.
    jlong nativeString(const std::string& text)
    {
        jbyteArray array = env->NewByteArray(sizeOf(text));
        env->SetByteArrayRegion(array, 0, sizeOf(text), reinterpret_cast<const jbyte*>(text.data()));
        return testsupport::callStatic<jlong>(env, utf8String, "create", "([B)J", array);
    }

    // The class name must be that of the class whose create gave the handle.
    void dispose(const std::string& className, jlong handle)
    {
        testsupport::callStatic<void>(env, className, "dispose", "(J)V", handle);
    }

    const std::string utf8String = std::string(testsupport::nativePlatform) + "NativeUTF8String";
    const std::string searchTerm = std::string(testsupport::nativePlatform) + "NativeSearchTerm";
};

TEST_F(Utf8Natives, CompareNativeCopies)
{
    const jlong accented = nativeString("\xC3\xA9"), e = nativeString("e"), alpha = nativeString("Alpha"),
                upper = nativeString("ALPHA");
    // Lengths are in bytes, so the single accented character counts 2.
    EXPECT_EQ(testsupport::callStatic<jint>(env, utf8String, "compare", "(JIJI)I", accented, 2, e, 1), -162);
    EXPECT_EQ(
        testsupport::callStatic<jint>(env, utf8String, "compareIgnoreCase", "(JIJI)I", alpha, 5, upper, 5),
        0);
    // The 0 at the end checks that disposing of a null handle is accepted.
    for (jlong handle : {accented, e, alpha, upper, jlong{0}})
        dispose(utf8String, handle);
}

TEST_F(Utf8Natives, SearchTermsReadTheirStandardUtf8)
{
    // Outside the Basic Multilingual Plane modified UTF-8 takes 6 bytes where the text has 4.
    const std::u16string clef = u"a\U0001D11E";
    // Six bytes: x, a and the four bytes of the clef. The term is the last five.
    const std::string text = "xa\xF0\x9D\x84\x9E";
    const jlong name = nativeString(text);
    // The second variant is only "A", so from the second place on only the first variant can
    // match.
    const jlong term = testsupport::callStatic<jlong>(
        env, searchTerm, "create", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)J",
        testsupport::javaString(env, clef), testsupport::javaString(env, clef),
        testsupport::javaString(env, u"A"));
    ASSERT_NE(term, 0);
    for (const char* method : {"isContainedIn", "isContainedInIgnoreCase"})
        EXPECT_TRUE(
            testsupport::callStatic<jboolean>(env, searchTerm, method, "(JJI)Z", term, name, sizeOf(text)))
            << method;
    // Cutting the length by one leaves 5 bytes, the same as the term. Only the first place can
    // then be tried, and x does not match a. A search that ignored the length given would read the
    // byte beyond it.
    EXPECT_FALSE(testsupport::callStatic<jboolean>(env, searchTerm, "isContainedAsWordIn", "(JJI)Z", term,
                                                   name, sizeOf(text) - 1));
    dispose(searchTerm, term);
    dispose(searchTerm, 0);
    dispose(utf8String, name);
}

} // namespace
} // namespace native::platform
