/*
 * Checks the exception family's messages, its copying and cloning, its object text and which
 * handlers catch it. Reference counts serve as the evidence for ownership: a local object that
 * nobody references has count 0, and a SmartPtr that holds an object adds one. Addresses are
 * compared as well, to tell a shared cause from a second clone.
 */
#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace base::core {
namespace {

// Lowercase hex without "0x", the form the object text is expected to end in. 32 chars hold the 16
// digits of a 64-bit address and the terminator.
std::string addressText(const void* p)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
    return text;
}

TEST(ExceptionTest, MessagesOfTheFamily)
{
    EXPECT_EQ(EOSException().getMessage().toUtf8(), "End of stream");
    EXPECT_TRUE(ConnectionClosedException().getMessage().isEmpty());
    EXPECT_EQ(NumberFormatException(String()).getMessage().toUtf8(), "Invalid number: ");
    EXPECT_EQ(NumberFormatException("12x").getMessage().toUtf8(), "Invalid number: 12x");
    EXPECT_EQ(NumberFormatException("12x").getText().toUtf8(), "12x");
    EXPECT_EQ(InvalidUUIDException("zz").getMessage().toUtf8(), "Invalid UUID: zz");
    EXPECT_EQ(IOException("disk gone").getMessage().toUtf8(), "disk gone");
    EXPECT_EQ(
        DynamicLibraryNotFoundException(DynamicLibraryNotFoundException::dynamicLibraryMessage("libx.so"))
            .getMessage()
            .toUtf8(),
        "Could not load dynamic library with name \"libx.so\"");
}

TEST(ExceptionTest, CauseIsStoredAsAClone)
{
    IOException cause("inner");
    cause.addReference(); // held by the test, so a stray release would show
    IOException outer("outer", &cause);
    ASSERT_TRUE(outer.getCause());
    EXPECT_NE(outer.getCause().get(), &cause);
    // 1 is the test's own reference; 2 would mean that outer holds the local object itself.
    EXPECT_EQ(cause.referenceCount(), 1);
    EXPECT_EQ(outer.getCause()->referenceCount(), 1);
    EXPECT_EQ(outer.getCause()->getMessage().toUtf8(), "inner");
    EXPECT_NE(dynamic_cast<IOException*>(outer.getCause().get()), nullptr);
}

TEST(ExceptionTest, CopiesShareTheCause)
{
    EOSException cause;
    IOException outer("outer", &cause);
    // A plain pointer, so that it adds nothing to the counts checked below.
    const Exception* stored = outer.getCause().get();
    {
        IOException copy(outer);
        EXPECT_EQ(copy.getCause().get(), stored);
        EXPECT_EQ(stored->referenceCount(), 2);
        // copy is a local that no SmartPtr holds; only its cause is shared.
        EXPECT_EQ(copy.referenceCount(), 0);
    }
    EXPECT_EQ(stored->referenceCount(), 1);
}

TEST(ExceptionTest, CloneKeepsTheMostDerivedClass)
{
    const NumberFormatException original("x1");
    // The SmartPtr takes the new object from count 0 to 1 and frees it at the end of the test.
    SmartPtr<Exception> clone(original.clone());
    auto* typed = dynamic_cast<NumberFormatException*>(clone.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->getText().toUtf8(), "x1");
    EXPECT_EQ(clone->referenceCount(), 1);

    EOSException eos;
    IOException chained("outer", &eos);
    SmartPtr<Exception> chainClone(chained.clone());
    EXPECT_EQ(chainClone->getCause().get(), chained.getCause().get());
    EXPECT_NE(dynamic_cast<EOSException*>(chainClone->getCause().get()), nullptr);
}

TEST(ExceptionTest, TextIsTheObjectTextNotTheMessage)
{
    const IOException e("message");
    EXPECT_EQ(e.toString().toUtf8(), "class base::core::IOException@" + addressText(&e));
    const EOSException eos;
    EXPECT_EQ(eos.toString().toUtf8(), "class base::core::EOSException@" + addressText(&eos));
}

TEST(ExceptionTest, CaughtAsTheirBases)
{
    EXPECT_THROW(throw EOSException(), IOException);
    EXPECT_THROW(throw ConnectionClosedException(), IOException);
    EXPECT_THROW(throw NumberFormatException("a"), Exception);
    bool caughtAsException = false;
    try {
        try {
            // Were the class derived from Exception, the inner handler would take it and set the
            // flag; instead it passes to the outer one.
            throw AssertionFailedException("report");
        } catch (const Exception&) {
            caughtAsException = true;
        }
    } catch (const AssertionFailedException& e) {
        EXPECT_EQ(e.getReport().toUtf8(), "report");
    }
    EXPECT_FALSE(caughtAsException);
}

} // namespace
} // namespace base::core
