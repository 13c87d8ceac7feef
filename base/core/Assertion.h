#pragma once

#include "base/core/String.h"

#include <atomic>
#include <cstdint>

// Internal expectations. An ordinary site does nothing while assertionsEnabled is off or its
// condition holds; otherwise it prints the report on standard error and then, with the environment
// variable INTERACTIVE_ASSERTS set to "true", asks the assertion dialog (Skip, Skip Always, Throw,
// Abort, Break), else throws AssertionFailedException. A site answered with Skip Always only prints
// "Assertion ignored: " and its report from then on. A fatal site is a place the program must
// never reach: it prints the report and ends the process whatever the switch says.
//
// BASE_ASSERT(condition)                  ordinary, no message
// BASE_ASSERT_MESSAGE(condition, message) ordinary; message is a String, built only on failure
// BASE_ASSERT_FAILED(message)             ordinary unconditional failure ("Illegal state: ...")
// BASE_FATAL(message)                     fatal ("Illegal state: ...", "Not implemented: ...")
#define BASE_ASSERT_MESSAGE(condition, message)                                                              \
    do {                                                                                                     \
        if (::base::core::assertionsEnabled.load(std::memory_order_relaxed) && !(condition)) {               \
            static std::atomic<bool> baseAssertSkipAlways{false};                                            \
            if (baseAssertSkipAlways.load(std::memory_order_relaxed))                                        \
                ::base::core::assertionIgnored(#condition, (message), __FILE__, __LINE__);                   \
            else                                                                                             \
                ::base::core::assertionFailed(#condition, (message), __FILE__, __LINE__,                     \
                                              &baseAssertSkipAlways);                                        \
        }                                                                                                    \
    } while (false)

#define BASE_ASSERT(condition) BASE_ASSERT_MESSAGE(condition, ::base::core::String())

#define BASE_ASSERT_FAILED(message) BASE_ASSERT_MESSAGE(false, message)

#define BASE_FATAL(message) ::base::core::fatalAssertion("false", (message), __FILE__, __LINE__)

namespace base::core {

// The process-wide switch of ordinary assertion sites; on at start. The engine sets it from its
// configuration. Fatal sites ignore it.
extern std::atomic<bool> assertionsEnabled;

// The ordinary failure path: prints the report, then asks the dialog or throws. Returns only for
// Skip, Skip Always (which sets *skipAlways), Break and unknown answers; throws
// AssertionFailedException for Throw (and when the console dialog meets the end of its input
// without a default); Abort ends the process.
void assertionFailed(const String& condition, const String& message, const char* sourcePath,
                     std::int32_t line, std::atomic<bool>* skipAlways);

// "Assertion ignored: " and the report, as one line on standard error.
void assertionIgnored(const String& condition, const String& message, const char* sourcePath,
                      std::int32_t line);

// Prints the report, raises the assertion-failure hook and aborts.
[[noreturn]] void fatalAssertion(const String& condition, const String& message, const char* sourcePath,
                                 std::int32_t line);

// "Assertion failed in process <pid>\n\nCondition: <condition>[\n<message>]\n\nFile: <path>\n
// Line: <line>\n\n" and the stack-trace text; no line feed at the end.
String formatAssertionReport(const String& condition, const String& message, const char* sourcePath,
                             std::int32_t line);

// True when INTERACTIVE_ASSERTS is exactly "true" (read anew at every call).
bool interactiveAssertsEnabled();

// Starts a debugger on this process ("gdb -p <pid>", the closest Linux has to a just-in-time
// debugger) and waits for it to end. When it cannot be started, prints "Error launching debugger"
// with the reason on standard error and returns.
void launchDebugger();

// The assertion dialog ("Assertion Failed", 800 x 400, Skip 0, Skip Always 1, Throw 2, Abort 3,
// Break 4, default Break) around the report; the chosen code.
std::int32_t showAssertionDialog(const String& report);

// "(stack trace not available on this platform)".
String stackTraceText();

// The process identifier.
std::int32_t currentProcessId() noexcept;

// What a fatal report raises before it aborts: the engine installs its raiseAssertionFailure here,
// whose crash report ends the process. Null (the default) goes straight to abort. Set once at
// start, before other threads run.
using AssertionFailureRaiser = void (*)();
void setAssertionFailureRaiser(AssertionFailureRaiser raiser) noexcept;

} // namespace base::core
