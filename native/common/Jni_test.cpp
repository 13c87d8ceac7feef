/*
 * Tests the handle conversion, the string wrapper and the exception boundary against a JNI
 * environment that the JniTest fixture supplies as env. Tests that expect a Java exception take it
 * with takeJavaException before going on, since most JNI calls are not allowed while one is
 * pending.
 */
#include "base/core/Exception.h"
#include "native/common/Handle.h"
#include "native/common/JavaBoundary.h"
#include "native/common/JniString.h"
#include "native/testsupport/JniTest.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>

namespace native {
namespace {

using testsupport::JniTest;
using testsupport::takeJavaException;

TEST(Handle, AddressesComeBackUnchangedThroughTheirLong)
{
    // The addresses are only converted and compared, never dereferenced. Two lie below the middle
    // of a 64-bit address space and two in its upper half, where the sign bit is set.
    for (std::uintptr_t address : {std::uintptr_t{0x1000}, std::uintptr_t{0x7fffffffffff},
                                   std::uintptr_t{0xffff800000001000}, ~std::uintptr_t{0} - 7}) {
        auto* object = reinterpret_cast<char*>(address);
        const jlong handle = toHandle(object);
        EXPECT_EQ(fromHandle<char>(handle), object);
        // For example, ~0 - 7 is 0xfffffffffffffff8 and becomes the handle -8, while 0x1000 stays
        // positive.
        EXPECT_EQ(handle < 0, address >= (std::uintptr_t{1} << 63)) << "sign-extended from the pointer";
    }
    EXPECT_EQ(toHandle(static_cast<char*>(nullptr)), 0);
}

using JniStringTest = JniTest;

TEST_F(JniStringTest, GivesTheTextUpToTheFirstNul)
{
    const struct
    {
        // Strings with an embedded U+0000 are built with an explicit length, because the
        // constructor from a bare literal would stop at that unit and the cut would go untested.
        std::u16string units;
        const char* utf8;
    } cases[] = {
        {u"abc", "abc"},
        {std::u16string(u"ab\0cd", 5), "ab"},
        {std::u16string(u"\0x", 2), ""},
        {u"", ""},
        {u"\u00e9\U0001F600", "\xc3\xa9\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        const JniString text(env, testsupport::javaString(env, c.units));
        EXPECT_STREQ(text.utf8(), c.utf8);
        // The emoji tells standard UTF-8 from JNI's modified form: U+00E9 takes 2 bytes and
        // U+1F600 takes 4, so 6 in all, where the modified form would spend 6 on the surrogate
        // pair alone.
        EXPECT_EQ(text.utf8Length(), std::strlen(c.utf8));
        EXPECT_EQ(text.text().toUtf8(), c.utf8);
    }
}

TEST_F(JniStringTest, NullStringRaisesNullPointerException)
{
    // The constructor signals twice: a C++ exception unwinds the native, and the Java exception
    // stays pending for the caller.
    EXPECT_THROW(JniString(env, nullptr), JavaExceptionPending);
    EXPECT_EQ(takeJavaException(env).className, "java.lang.NullPointerException");
}

using JavaBoundaryTest = JniTest;

TEST_F(JavaBoundaryTest, EveryExceptionBecomesOneIOExceptionAndTheFailureValue)
{
    const struct
    {
        const char* what;
        std::function<void()> fail;
        const char* message;
    } cases[] = {
        {"base IOException",
         [] { throw base::core::IOException(base::core::String("Could not do it: reason")); },
         "Could not do it: reason"},
        {"end of stream", [] { throw base::core::EOSException(); }, "End of stream"},
        {"other base exception", [] { throw base::core::ProcessException(base::core::String("spawn")); },
         "spawn"},
        {"assertion", [] { throw base::core::AssertionFailedException(base::core::String("report")); },
         "report"},
        {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory"},
        {"anything else", [] { throw std::runtime_error("x"); }, "Unexpected failure in native code"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The body would return 42 if fail came back, so a result of 0 can only be the failure
        // value.
        EXPECT_EQ(raisingIOException(env, jlong{0},
                                     [&] {
                                         c.fail();
                                         return jlong{42};
                                     }),
                  0);
        const testsupport::JavaException pending = takeJavaException(env);
        EXPECT_EQ(pending.className, "java.io.IOException");
        EXPECT_EQ(pending.message, c.message);
        EXPECT_FALSE(env->ExceptionCheck()) << "exactly one exception";

        // The same failure goes through quietly, whose failure routine does nothing: the result
        // alone reports it and no Java exception is raised.
        EXPECT_EQ(quietly(jboolean{JNI_FALSE},
                          [&] {
                              c.fail();
                              return jboolean{JNI_TRUE};
                          }),
                  JNI_FALSE);
        EXPECT_FALSE(env->ExceptionCheck());
    }
}

TEST_F(JavaBoundaryTest, AJavaExceptionRaisedInsideStaysAsItIs)
{
    EXPECT_EQ(raisingIOException(env, jlong{0},
                                 [&] {
                                     // The constructor throws JavaExceptionPending, which guarded
                                     // catches without calling the failure routine; otherwise an
                                     // IOException would be raised on top of the pending
                                     // NullPointerException.
                                     const JniString text(env, nullptr);
                                     return jlong{1};
                                 }),
              0);
    EXPECT_EQ(takeJavaException(env).className, "java.lang.NullPointerException");
}

} // namespace
} // namespace native
