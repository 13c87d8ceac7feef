#include "base/core/MessageDialog.h"

#include "base/core/Exception.h"
#include "base/testsupport/DialogStandIn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base::core {
namespace {

using testsupport::DialogStandIn;
using testsupport::ScopedConsole;
using testsupport::ScopedEnvironment;

// The codes differ from the button positions, so returning an index or an exit code by mistake
// would fail the tests. There is no default until a test sets one.
MessageDialog threeButtons()
{
    MessageDialog dialog;
    dialog.title = "Save changes";
    dialog.message = "Save the project\nbefore closing?";
    dialog.buttons = {"Yes", "No, thanks", "Cancel"};
    dialog.buttonCodes = {10, 20, 30};
    return dialog;
}

TEST(MessageDialog, ArgumentsReachTheDialogProgram)
{
    DialogStandIn standIn;
    ScopedEnvironment command("MESSAGE_DIALOG_COMMAND", standIn.dialogProgram());
    // 101 picks the first button, so none of the dialogs falls back to the console and waits for
    // input there.
    ScopedEnvironment answer("DIALOG_EXIT", "101");
    ScopedConsole console;

    MessageDialog withDefault = threeButtons();
    withDefault.hasDefault = true;
    withDefault.defaultCode = 30;
    // Code 99 belongs to no button, so "Yes" is expected after "-default".
    MessageDialog unmatchedDefault = threeButtons(); // no code matches: the first label
    unmatchedDefault.hasDefault = true;
    unmatchedDefault.defaultCode = 99;
    MessageDialog untitled;
    untitled.message = "Done";
    untitled.buttons = {"OK"};
    untitled.buttonCodes = {1};

    const struct
    {
        MessageDialog dialog;
        std::vector<std::string> arguments; // after the program
    } cases[] = {
        {threeButtons(),
         {"-geometry", "400x300", "-title", "Save changes", "-buttons", "Yes,No, thanks,Cancel",
          "Save the project\nbefore closing?"}},
        {withDefault,
         {"-geometry", "400x300", "-title", "Save changes", "-buttons", "Yes,No, thanks,Cancel", "-default",
          "Cancel", "Save the project\nbefore closing?"}},
        {unmatchedDefault,
         {"-geometry", "400x300", "-title", "Save changes", "-buttons", "Yes,No, thanks,Cancel", "-default",
          "Yes", "Save the project\nbefore closing?"}},
        {untitled, {"-geometry", "400x300", "-title", "Debug Message Dialog", "-buttons", "OK", "Done"}},
    };
    for (const auto& c : cases)
        showMessageDialog(c.dialog);
    const auto runs = standIn.runs("dialog");
    // Fatal on a mismatch, because the loop below indexes cases by the number of recorded runs.
    ASSERT_EQ(runs.size(), std::size(cases));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        // The recorded arguments begin with the program itself, which the table leaves out.
        std::vector<std::string> expected{standIn.dialogProgram()};
        expected.insert(expected.end(), cases[i].arguments.begin(), cases[i].arguments.end());
        EXPECT_EQ(runs[i], expected) << "case " << i;
    }
}

TEST(MessageDialog, ExitCodeChoosesTheButton)
{
    DialogStandIn standIn;
    ScopedEnvironment command("MESSAGE_DIALOG_COMMAND", standIn.dialogProgram());
    // One exit code for each of the three buttons, both ends of the valid range included.
    const struct
    {
        const char* exitCode;
        std::int32_t result;
    } cases[] = {{"101", 10}, {"102", 20}, {"103", 30}};
    for (const auto& c : cases) {
        ScopedEnvironment answer("DIALOG_EXIT", c.exitCode);
        ScopedConsole console;
        EXPECT_EQ(showMessageDialog(threeButtons()), c.result) << c.exitCode;
        // An accepted exit code must leave standard error empty; text there would mean that the
        // fallback was taken.
        EXPECT_EQ(console.error(), "");
    }
}

TEST(MessageDialog, UnsetCommandRunsQmessageAndFallsBackToTheConsole)
{
    ScopedEnvironment command("MESSAGE_DIALOG_COMMAND", std::nullopt);
    // Keeps a qmessage installed on the test machine from being found, so that starting it fails.
    ScopedEnvironment path("PATH", "/nonexistent");
    // The answer for the console prompt that follows the failed start: choice 2 has the code 20.
    ScopedConsole console("2\n");
    EXPECT_EQ(showMessageDialog(threeButtons()), 20);
    // Only the beginning is compared, as the reason after it depends on the system.
    EXPECT_EQ(console.error().rfind("Error invoking qmessage: Could not spawn process: qmessage Reason: ", 0),
              0u)
        << console.error();
}

struct ConsoleCase
{
    const char* name;
    const char* input;
    bool hasDefault;
    std::int32_t result;
    const char* output; // what follows the title and message
};

TEST(MessageDialog, ConsolePromptAnswers)
{
    const std::string menu = "    1: Yes\n    2: No, thanks\n    3: Cancel\n";
    // The last case has no line break: "9" is taken as a line and refused, then the next read
    // finds the end of the input and the default 30 is returned.
    const ConsoleCase cases[] = {
        {"empty answer chooses the default", "\n", true, 30, ""},
        {"number with blanks", " 2 \n", false, 20, ""},
        {"out of range asks again", "7\n1\n", false, 10, "Please enter a valid choice\n"},
        {"zero asks again", "0\n3\n", true, 30, "Please enter a valid choice\n"},
        {"no number asks again", "abc\n\n", true, 30, "Invalid choice: Invalid number: abc\n"},
        {"end of input chooses the default", "", true, 30, ""},
        {"end of input after a bad answer", "9", true, 30, "Please enter a valid choice\n"},
    };
    for (const ConsoleCase& c : cases) {
        MessageDialog dialog = threeButtons();
        dialog.hasDefault = c.hasDefault;
        // Set in every case, but it counts only where hasDefault is true.
        dialog.defaultCode = 30;
        ScopedConsole console(c.input);
        EXPECT_EQ(showConsoleDialog(dialog), c.result) << c.name;
        const std::string output = console.output();
        // Title, message and first menu come out whatever the answer is.
        const std::string head = "Save changes\n\nSave the project\nbefore closing?\n" + menu;
        EXPECT_EQ(output.substr(0, head.size()), head) << c.name;
        // A refused answer adds its message and a second menu; an accepted one must add nothing
        // after the first menu.
        if (*c.output)
            EXPECT_EQ(output.substr(head.size()), std::string(c.output) + menu) << c.name;
        else
            EXPECT_EQ(output.size(), head.size()) << c.name;
    }
}

// Without a default nobody is left to answer at the end of the input: it is thrown, not asked again.
TEST(MessageDialog, ConsoleEndOfInputWithoutDefaultThrows)
{
    // The empty line is the first answer. Without a default it is parsed and refused, and the
    // second read then meets the end of the input.
    ScopedConsole console("\n");
    EXPECT_THROW(showConsoleDialog(threeButtons()), EOSException);
    EXPECT_NE(console.output().find("Invalid choice: Invalid number: \n"), std::string::npos)
        << console.output();
}

TEST(MessageDialog, ConsoleWithOneButtonOrNoneOnlyWaitsForEnter)
{
    MessageDialog one;
    one.message = "Plug-in scan finished";
    one.buttons = {"OK"};
    one.buttonCodes = {7};
    {
        // The typed text is not a valid choice, yet the single button's code 7 is returned.
        ScopedConsole console("anything\n");
        EXPECT_EQ(showConsoleDialog(one), 7);
        EXPECT_EQ(console.output(), "Plug-in scan finished\nPress enter to continue\n");
    }
    {
        // No input and no buttons: the wait ends at once and the result is 0.
        ScopedConsole console("");
        MessageDialog none;
        none.message = "Nothing";
        EXPECT_EQ(showConsoleDialog(none), 0);
    }
}

} // namespace
} // namespace base::core
