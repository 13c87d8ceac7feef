/*
 * These tests load a real system library through small subclasses and check the contract between
 * load(), resolveSymbols() and getSymbol(). The subclasses count how often load() calls their
 * resolveSymbols(), which shows that a second load does nothing, even after a first one that
 * threw. The error tests compare the message texts, so they depend on the wording of the system's
 * loader.
 */
#include "base/core/DynamicLibrary.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace base::core {
namespace {

// A real system library and one of its functions: the JACK client library, as the engine loads it;
// the 32-bit tree has no 32-bit JACK installed and loads the C math library instead.
#if defined(__i386__)
constexpr const char* realLibrary = "libm.so.6";
constexpr const char* realSymbol = "cos";
#else
constexpr const char* realLibrary = "libjack.so.0";
// Must be a function that realLibrary exports; its address is looked up and compared, but the
// function is never called.
constexpr const char* realSymbol = "jack_client_open";
#endif

class JackLibrary : public DynamicLibrary
{
public:
    using ClientOpen = void (*)();

    int resolveCount = 0;
    // Null until load() has run resolveSymbols(), which the first test uses as its sign of
    // success.
    ClientOpen clientOpen = nullptr;

protected:
    void resolveSymbols() override
    {
        ++resolveCount;
        clientOpen = reinterpret_cast<ClientOpen>(getSymbol(realSymbol));
    }
};

TEST(DynamicLibrary, LoadsARealLibraryAndResolvesItsSymbolsOnce)
{
    JackLibrary jack;
    EXPECT_FALSE(jack.isLoaded());
    jack.load(realLibrary);
    EXPECT_TRUE(jack.isLoaded());
    EXPECT_EQ(jack.resolveCount, 1);
    EXPECT_NE(jack.clientOpen, nullptr);
    // A lookup after loading finds the same address as the one made during resolution.
    EXPECT_EQ(reinterpret_cast<void*>(jack.clientOpen), jack.getSymbol(realSymbol));

    jack.load(realLibrary);
    jack.load("some-other-name.so"); // the name is not compared once loaded
    EXPECT_EQ(jack.resolveCount, 1);
}

TEST(DynamicLibrary, MissingLibraryThrowsWithTheQuotedNameAndTheLoadersText)
{
    DynamicLibrary library;
    try {
        library.load("libtenvol-no-such-library.so");
        FAIL();
    } catch (const DynamicLibraryNotFoundException& e) {
        // The part after the second colon is the loader's own text, which repeats the name without
        // quotes.
        EXPECT_EQ(e.getMessage().toUtf8(),
                  "Could not load dynamic library with name \"libtenvol-no-such-library.so\": "
                  "libtenvol-no-such-library.so: cannot open shared object file: No such file or directory");
    }
    EXPECT_FALSE(library.isLoaded());
}

TEST(DynamicLibrary, UnknownSymbolAndUnloadedLibraryThrow)
{
    // The plain base class is enough here, as nothing needs resolving.
    DynamicLibrary library;
    try {
        library.getSymbol("jack_client_open");
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(),
                  "Could not find symbol with name jack_client_open: library not loaded");
    }
    library.load(realLibrary);
    try {
        library.getSymbol("tenvol_no_such_symbol");
        FAIL();
    } catch (const IOException& e) {
        // Only the beginning and the loader's key phrase are compared, since the text between them
        // can name the library's path, which differs between systems.
        const std::string message = e.getMessage().toUtf8();
        EXPECT_EQ(message.rfind("Could not find symbol with name tenvol_no_such_symbol: ", 0), 0u) << message;
        EXPECT_NE(message.find("undefined symbol: tenvol_no_such_symbol"), std::string::npos) << message;
    }
}

// The library stays loaded when the subclass's resolution fails; a later load does nothing.
class FailingLibrary : public DynamicLibrary
{
public:
    int resolveCount = 0;

protected:
    void resolveSymbols() override
    {
        // Counted before the lookup that throws, so the failed attempt is included.
        ++resolveCount;
        getSymbol("tenvol_no_such_symbol");
    }
};

TEST(DynamicLibrary, FailedResolutionLeavesTheLibraryLoaded)
{
    FailingLibrary library;
    EXPECT_THROW(library.load(realLibrary), IOException);
    EXPECT_TRUE(library.isLoaded());
    // Does not throw this time: the library counts as loaded, so the failing resolution is not
    // tried again.
    library.load(realLibrary);
    EXPECT_EQ(library.resolveCount, 1);
}

} // namespace
} // namespace base::core
