/*
 * Reports failed expectations on standard error and decides what happens next. The ordinary path
 * formats one report, prints it, then throws it or turns the dialog's answer into returning,
 * throwing, aborting or starting a debugger; the fatal path prints, calls the installed hook and
 * aborts. The switch and the hook are atomics shared by the whole process, while the Skip Always
 * flag belongs to the call site and comes in by pointer.
 */
#include "base/core/Assertion.h"

#include "base/core/Environment.h"
#include "base/core/Exception.h"
#include "base/core/MessageDialog.h"
#include "base/core/Process.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <cstdlib>
#include <vector>

namespace base::core {

std::atomic<bool> assertionsEnabled{true};

namespace {

std::atomic<AssertionFailureRaiser> assertionFailureRaiser{nullptr};

// The codes of the assertion dialog's buttons.
enum AssertionChoice : std::int32_t {
    // showAssertionDialog pairs these values with its buttons and assertionFailed switches on
    // them, so all three must change together.
    skip = 0,
    skipAlways = 1,
    throwException = 2,
    abortProcess = 3,
    breakIntoDebugger = 4,
};

void printLine(SmartPtr<OutputStream>& stream, const String& text)
{
    // Flushed at once, since a caller may abort right afterwards and text still buffered could be
    // lost.
    stream->writeLine(text);
    stream->flush();
}

} // namespace

String stackTraceText()
{
    return "(stack trace not available on this platform)";
}

String formatAssertionReport(const String& condition, const String& message, const char* sourcePath,
                             std::int32_t line)
{
    StringBuilder report("Assertion failed in process ");
    report.appendInt(currentProcessId());
    report << "\n\nCondition: " << condition;
    if (!message.isEmpty())
        report << "\n" << message;
    report << "\n\nFile: ";
    report.append(sourcePath);
    report << "\nLine: ";
    report.appendInt(line);
    report << "\n\n" << stackTraceText();
    return report.toString();
}

bool interactiveAssertsEnabled()
{
    return getEnvironmentVariable("INTERACTIVE_ASSERTS") == String("true");
}

void assertionIgnored(const String& condition, const String& message, const char* sourcePath,
                      std::int32_t line)
{
    StringBuilder text("Assertion ignored: ");
    text << formatAssertionReport(condition, message, sourcePath, line);
    printLine(standardError, text.toString());
}

void assertionFailed(const String& condition, const String& message, const char* sourcePath,
                     std::int32_t line, std::atomic<bool>* skipAlwaysFlag)
{
    const String report = formatAssertionReport(condition, message, sourcePath, line);
    // Printed before the choice is made, so the report is on standard error whatever the answer
    // turns out to be.
    printLine(standardError, report);
    if (!interactiveAssertsEnabled())
        throw AssertionFailedException(report);

    std::int32_t choice;
    try {
        choice = showAssertionDialog(report);
    } catch (const EOSException&) {
        // Nobody left to answer: the failure goes to the caller.
        throw AssertionFailedException(report);
    }
    switch (choice) {
    case skip:
        return;
    case skipAlways:
        // With a null flag Skip Always acts as a plain Skip. Relaxed order is enough because the
        // flag guards no other data.
        if (skipAlwaysFlag)
            skipAlwaysFlag->store(true, std::memory_order_relaxed);
        return;
    case throwException:
        throw AssertionFailedException(report);
    case abortProcess:
        std::abort();
    case breakIntoDebugger:
        // Break returns to the failing site when the debugger has ended, so execution goes on past
        // the failed condition.
        launchDebugger();
        return;
    default:
        standardError->writeLine("Unknown option chosen");
        standardError->flush();
        launchDebugger();
        return;
    }
}

void fatalAssertion(const String& condition, const String& message, const char* sourcePath, std::int32_t line)
{
    printLine(standardError, formatAssertionReport(condition, message, sourcePath, line));
    // The acquire load pairs with the release store in setAssertionFailureRaiser. If the hook
    // returns, the abort below still keeps the noreturn promise.
    if (AssertionFailureRaiser raiser = assertionFailureRaiser.load(std::memory_order_acquire))
        raiser();
    std::abort();
}

void setAssertionFailureRaiser(AssertionFailureRaiser raiser) noexcept
{
    assertionFailureRaiser.store(raiser, std::memory_order_release);
}

void launchDebugger()
{
    StringBuilder processId;
    processId.appendInt(currentProcessId());
    try {
        runProcess({"gdb", "-p", processId.toString()});
    } catch (const ProcessException& e) {
        StringBuilder text("Error launching debugger");
        text << e.getMessage();
        printLine(standardError, text.toString());
    }
}

std::int32_t showAssertionDialog(const String& report)
{
    MessageDialog dialog;
    dialog.title = "Assertion Failed";
    dialog.message = report;
    dialog.width = 800;
    dialog.height = 400;
    dialog.buttons = {"Skip", "Skip Always", "Throw", "Abort", "Break"};
    // Codes and labels are matched by position, so both lists must keep the same order and length.
    dialog.buttonCodes = {skip, skipAlways, throwException, abortProcess, breakIntoDebugger};
    dialog.hasDefault = true;
    dialog.defaultCode = breakIntoDebugger;
    return showMessageDialog(dialog);
}

} // namespace base::core
