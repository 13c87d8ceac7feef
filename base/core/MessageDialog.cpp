/*
 * Asks the user one question, first through an external program and, if that yields no usable
 * button, through the console. showMessageDialog turns the dialog into an argument list, runs the
 * program and maps its exit code to a button's result code. On failure it reports the reason on
 * standard error and passes the same dialog to showConsoleDialog, which repeats its menu until it
 * gets a valid answer or reaches the end of the input. Buttons and codes are parallel lists, so
 * lookups by index check both lengths.
 */
#include "base/core/MessageDialog.h"

#include "base/core/Environment.h"
#include "base/core/Exception.h"
#include "base/core/Process.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <optional>

namespace base::core {

namespace {

// The exit code of the dialog program for its first button.
constexpr std::int32_t firstButtonExitCode = 101;

// Flushes at once so that the report is out before the console prompt starts waiting.
void printLine(SmartPtr<OutputStream>& stream, const String& text)
{
    stream->writeLine(text);
    stream->flush();
}

// One line of standard input without its "\n" (like readLine), or nothing at the end of the input.
std::optional<String> readConsoleLine()
{
    StringBuilder line;
    // Tells the end of the input from an empty line: "\n" gives an empty String, no input at all
    // gives nullopt.
    bool readAny = false;
    try {
        for (;;) {
            const std::uint32_t codePoint = standardInput->readCharacter();
            readAny = true;
            if (codePoint == '\n')
                break;
            line.appendChar(codePoint);
        }
    } catch (const EOSException&) {
        // Characters followed by the end of the input still count as a line, so "9" without a line
        // break is returned as "9".
        if (!readAny)
            return std::nullopt;
    }
    return line.toString();
}

} // namespace

std::int32_t showMessageDialog(const MessageDialog& dialog)
{
    const String program = getEnvironmentVariable("MESSAGE_DIALOG_COMMAND", String("qmessage"));

    StringBuilder geometry;
    geometry.appendInt(dialog.width);
    geometry << "x";
    geometry.appendInt(dialog.height);
    StringBuilder labels;
    for (const String& label : dialog.buttons) {
        if (labels.length() != 0)
            labels << ",";
        labels << label;
    }

    std::vector<String> arguments{program,
                                  "-geometry",
                                  geometry.toString(),
                                  "-title",
                                  dialog.title.isEmpty() ? String("Debug Message Dialog") : dialog.title,
                                  "-buttons",
                                  labels.toString()};
    if (dialog.hasDefault && !dialog.buttons.empty()) {
        // The first label stands in when no button code equals defaultCode.
        String defaultLabel = dialog.buttons.front();
        for (std::size_t i = 0; i < dialog.buttons.size() && i < dialog.buttonCodes.size(); ++i) {
            if (dialog.buttonCodes[i] == dialog.defaultCode) {
                defaultLabel = dialog.buttons[i];
                break;
            }
        }
        // Added only when there is a default, and before the message, which has to remain the last
        // argument.
        arguments.push_back("-default");
        arguments.push_back(defaultLabel);
    }
    arguments.push_back(dialog.message);

    try {
        // An exit code of 102 gives index 1, the second button; a code below 101 gives a negative
        // index.
        const std::int32_t index = runProcess(arguments) - firstButtonExitCode;
        // The sign is tested first because a negative index cast to size_t would become a huge
        // number.
        if (index >= 0 && static_cast<std::size_t>(index) < dialog.buttons.size() &&
            static_cast<std::size_t>(index) < dialog.buttonCodes.size())
            return dialog.buttonCodes[static_cast<std::size_t>(index)];
        StringBuilder text;
        text << program << " returned a bad exit code";
        printLine(standardError, text.toString());
    } catch (const ProcessException& e) {
        StringBuilder text("Error invoking ");
        text << program << ": " << e.getMessage();
        printLine(standardError, text.toString());
    }
    return showConsoleDialog(dialog);
}

std::int32_t showConsoleDialog(const MessageDialog& dialog)
{
    OutputStream& out = *standardOutput;
    if (!dialog.title.isEmpty()) {
        out.writeCharacters(dialog.title);
        out.writeCharacters(String("\n\n"));
    }
    out.writeLine(dialog.message);

    // With fewer than two buttons there is nothing to choose, so the line typed is ignored and the
    // end of the input serves as well as Enter.
    if (dialog.buttons.size() < 2) {
        out.writeCharacters(String("Press enter to continue\n"));
        out.flush();
        readConsoleLine();
        return dialog.buttons.empty() || dialog.buttonCodes.empty() ? 0 : dialog.buttonCodes.front();
    }

    // Each bad answer comes back here and prints the whole menu again.
    for (;;) {
        for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
            StringBuilder item("    ");
            item.appendInt(static_cast<std::int32_t>(i + 1));
            item << ": " << dialog.buttons[i];
            out.writeLine(item.toString());
        }
        // The menu has to be visible before the read blocks.
        out.flush();
        const std::optional<String> line = readConsoleLine();
        if (!line) {
            if (dialog.hasDefault)
                return dialog.defaultCode;
            // Asking again could not help, since further reads would meet the same end of input.
            throw EOSException();
        }
        // Tested before parsing, which would reject an empty line as an invalid number.
        if (line->isEmpty() && dialog.hasDefault)
            return dialog.defaultCode;
        try {
            const std::int32_t number = line->parseInt32();
            // Choices count from 1 and the list from 0: with three buttons, 3 returns
            // buttonCodes[2], while 0 and 4 are refused.
            if (number >= 1 && static_cast<std::size_t>(number) <= dialog.buttons.size() &&
                static_cast<std::size_t>(number) <= dialog.buttonCodes.size())
                return dialog.buttonCodes[static_cast<std::size_t>(number) - 1];
            out.writeLine("Please enter a valid choice");
        } catch (const NumberFormatException& e) {
            StringBuilder text("Invalid choice: ");
            text << e.getMessage();
            out.writeLine(text.toString());
        }
    }
}

} // namespace base::core
