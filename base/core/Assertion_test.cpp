#include "base/core/Assertion.h"

#include "base/core/Exception.h"
#include "base/testsupport/DialogStandIn.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace base::core {
namespace {

using testsupport::DialogStandIn;
using testsupport::ScopedConsole;
using testsupport::ScopedEnvironment;

// Builds the text without calling the formatter, so a change to the layout in
// formatAssertionReport makes the comparisons fail. The message brings its own line feed, and an
// empty one leaves no blank line behind.
std::string expectedReport(const std::string& condition, const std::string& message, const std::string& file,
                           int line)
{
    return "Assertion failed in process " + std::to_string(getpid()) + "\n\nCondition: " + condition +
           (message.empty() ? "" : "\n" + message) + "\n\nFile: " + file + "\nLine: " + std::to_string(line) +
           "\n\n(stack trace not available on this platform)";
}

TEST(Assertion, ReportHasItsExactLines)
{
    EXPECT_EQ(formatAssertionReport("count > 0", "", "src/Engine.cpp", 17).toUtf8(),
              expectedReport("count > 0", "", "src/Engine.cpp", 17));
    EXPECT_EQ(formatAssertionReport("false", "Illegal state: no device", "a/b.cpp", 4242).toUtf8(),
              expectedReport("false", "Illegal state: no device", "a/b.cpp", 4242));
    EXPECT_EQ(stackTraceText().toUtf8(), "(stack trace not available on this platform)");
}

// An ordinary site in a function of its own, so that its Skip Always flag is one flag.
int failingSiteLine = 0;
void failingSite(bool condition)
{
    // __LINE__ + 1 is the line of the assertion below. The two statements must stay adjacent, or
    // the expected reports name the wrong line.
    failingSiteLine = __LINE__ + 1;
    BASE_ASSERT_MESSAGE(condition, String("Illegal state: the site"));
}

// Without INTERACTIVE_ASSERTS exactly "true" a failure prints the report and throws it.
TEST(Assertion, NonInteractiveFailurePrintsAndThrows)
{
    // Near misses: wrong case, another way to say yes and a trailing space must count as not
    // interactive, just like an unset variable.
    const std::optional<std::string> values[] = {std::nullopt, "TRUE", "1", "true "};
    DialogStandIn standIn;
    // Set although no dialog should open, so that one opened by mistake is recorded and caught by
    // the last check.
    ScopedEnvironment command("MESSAGE_DIALOG_COMMAND", standIn.dialogProgram());
    for (const auto& value : values) {
        ScopedEnvironment interactive("INTERACTIVE_ASSERTS", value);
        ScopedConsole console;
        std::string thrown;
        try {
            failingSite(false);
        } catch (const AssertionFailedException& e) {
            thrown = e.getReport().toUtf8();
        }
        const std::string report =
            expectedReport("condition", "Illegal state: the site", __FILE__, failingSiteLine);
        EXPECT_EQ(thrown, report) << value.value_or("(unset)");
        // The extra line feed comes from printing; the thrown report has none.
        EXPECT_EQ(console.error(), report + "\n");
        failingSite(true); // holds: nothing
    }
    EXPECT_TRUE(standIn.runs("dialog").empty());
}

TEST(Assertion, SwitchedOffOrdinarySitesDoNothing)
{
    ScopedConsole console;
    // The switch is process-wide, so it must be on again before the test ends, or later tests
    // would find their sites silent.
    assertionsEnabled = false;
    int evaluated = 0;
    // The macro tests the switch before the condition, so ++evaluated never runs. A condition must
    // therefore have no side effect the program depends on.
    BASE_ASSERT(++evaluated == 100);
    BASE_ASSERT_FAILED(String("Illegal state: never reported"));
    assertionsEnabled = true;
    EXPECT_EQ(evaluated, 0);
    EXPECT_EQ(console.error(), "");
}

// The dialog's answers, as the stand-in dialog program gives them (exit code 101 + index).
class InteractiveAssertion : public ::testing::Test
{
protected:
    // Must stay the first member: command_ and path_ take their values from it, and members are
    // initialised in declaration order.
    DialogStandIn standIn_;
    ScopedEnvironment command_{"MESSAGE_DIALOG_COMMAND", standIn_.dialogProgram()};
    ScopedEnvironment interactive_{"INTERACTIVE_ASSERTS", "true"};
    ScopedEnvironment path_{"PATH", standIn_.folder()}; // the stand-in "gdb" only
};

TEST_F(InteractiveAssertion, TheReportReachesTheDialogWithItsArguments)
{
    ScopedEnvironment answer("DIALOG_EXIT", "101"); // Skip
    ScopedConsole console;
    BASE_ASSERT_FAILED(String("Illegal state: shown"));
    // Minus 1 because the assertion stands on the line directly above; nothing may be put between
    // them.
    const int line = __LINE__ - 1;
    const auto runs = standIn_.runs("dialog");
    ASSERT_EQ(runs.size(), 1u);
    // The recorded run starts with the program itself, and the report travels as one last
    // argument, line feeds included.
    const std::vector<std::string> expected{standIn_.dialogProgram(),
                                            "-geometry",
                                            "800x400",
                                            "-title",
                                            "Assertion Failed",
                                            "-buttons",
                                            "Skip,Skip Always,Throw,Abort,Break",
                                            "-default",
                                            "Break",
                                            expectedReport("false", "Illegal state: shown", __FILE__, line)};
    EXPECT_EQ(runs[0], expected);
}

TEST_F(InteractiveAssertion, EachButtonActsAsItSays)
{
    {
        ScopedEnvironment answer("DIALOG_EXIT", "103"); // Throw
        ScopedConsole console;
        EXPECT_THROW(BASE_ASSERT_FAILED(String("x")), AssertionFailedException);
    }
    {
        ScopedEnvironment answer("DIALOG_EXIT", "105"); // Break: the debugger on this process
        ScopedConsole console;
        BASE_ASSERT_FAILED(String("x"));
        const auto runs = standIn_.runs("gdb");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0],
                  (std::vector<std::string>{standIn_.folder() + "/gdb", "-p", std::to_string(getpid())}));
    }
    {
        ScopedEnvironment answer("DIALOG_EXIT", "102"); // Skip Always
        ScopedConsole console;
        // The first call asks the dialog and sets the site's flag; the next two find it set and
        // only print. The flag stays set for the rest of the process, so a test that runs later
        // cannot expect failingSite(false) to ask or throw.
        failingSite(false);
        failingSite(false);
        failingSite(false);
        EXPECT_EQ(standIn_.runs("dialog").size(), 3u); // the two above and the first here
        const std::string report =
            expectedReport("condition", "Illegal state: the site", __FILE__, failingSiteLine);
        EXPECT_EQ(console.error(),
                  report + "\nAssertion ignored: " + report + "\nAssertion ignored: " + report + "\n");
    }
}

TEST_F(InteractiveAssertion, AbortEndsTheProcess)
{
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // which avoids trouble with locks held by other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ScopedEnvironment answer("DIALOG_EXIT", "104");
    // 104 is 101 plus index 3, Abort. The pattern is matched against the child's standard error,
    // where the report appears before the process ends.
    EXPECT_DEATH(BASE_ASSERT_FAILED(String("Illegal state: abort me")), "Illegal state: abort me");
}

// A bad answer or a missing program falls back to the console, whose empty answer is the default,
// Break.
TEST_F(InteractiveAssertion, BadDialogAnswersFallBackToTheConsole)
{
    // Five buttons make 101 to 105 the good codes; 0 lies below them and 106 is one past the last.
    for (const char* code : {"0", "106"}) {
        ScopedEnvironment answer("DIALOG_EXIT", code);
        ScopedConsole console("\n");
        BASE_ASSERT_FAILED(String("x"));
        EXPECT_NE(console.error().find(standIn_.dialogProgram() + " returned a bad exit code\n"),
                  std::string::npos);
        EXPECT_NE(console.output().find("    5: Break\n"), std::string::npos);
    }
    // One debugger run for each of the two codes shows that the console's default acted as Break.
    EXPECT_EQ(standIn_.runs("gdb").size(), 2u);

    ScopedEnvironment missing("MESSAGE_DIALOG_COMMAND", standIn_.folder() + "/missing");
    // The console numbers its choices from 1, so 3 is Throw, whose button code is 2.
    ScopedConsole console("3\n");
    EXPECT_THROW(BASE_ASSERT_FAILED(String("x")), AssertionFailedException);
    EXPECT_NE(
        console.error().find("Error invoking " + standIn_.folder() + "/missing: Could not spawn process: "),
        std::string::npos)
        << console.error();
}

TEST_F(InteractiveAssertion, MissingDebuggerIsReportedAndTheProgramGoesOn)
{
    ScopedEnvironment emptyPath("PATH", "/nonexistent");
    ScopedConsole console;
    launchDebugger();
    EXPECT_NE(console.error().find("Error launching debuggerCould not spawn process: gdb Reason: "),
              std::string::npos)
        << console.error();
}

// Fatal sites end the process even with assertions off, through the engine's hook when one is set.
TEST(Assertion, FatalSiteEndsTheProcessThroughTheHook)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so the switch and the hook it sets do not reach other tests. In
    // the pattern, (.|\n)* spans the rest of the report up to the hook's output, which proves the
    // order: report first, then hook.
    EXPECT_DEATH(
        {
            assertionsEnabled = false;
            setAssertionFailureRaiser([] { std::fputs("raised\n", stderr); });
            BASE_FATAL(String("Not implemented: time travel"));
        },
        "Condition: false\nNot implemented: time travel\n(.|\n)*raised");
    // No hook is set in this process, so here the report is followed directly by the abort.
    EXPECT_DEATH(BASE_FATAL(String("Illegal state: unreachable")), "Illegal state: unreachable");
}

} // namespace
} // namespace base::core
