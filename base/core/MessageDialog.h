#pragma once

#include "base/core/String.h"

#include <cstdint>
#include <vector>

namespace base::core {

// One question for the user, with labelled buttons that each answer a result code. The programs
// of the system have no windows of their own for this: showMessageDialog runs an external dialog
// program and falls back to a numbered prompt on the console. Blocks the calling thread.
struct MessageDialog
{
    String title;
    String message;
    std::vector<String> buttons;           // labels, in order
    std::vector<std::int32_t> buttonCodes; // the result of each button, same order
    std::int32_t width = 400;              // pixels
    std::int32_t height = 300;             // pixels
    bool hasDefault = false;               // needs at least one button
    std::int32_t defaultCode = 0;
};

// Runs MESSAGE_DIALOG_COMMAND (default "qmessage") with "-geometry WxH", "-title" (or "Debug
// Message Dialog"), "-buttons" with the comma-joined labels, "-default" with the default's label
// when there is one, and the message; the exit code 101 + n chooses button n. A program that cannot
// be started or answers another code is reported on standard error, and the console dialog asks.
std::int32_t showMessageDialog(const MessageDialog& dialog);

// The dialog as a numbered prompt on standard output, answered on standard input. An empty answer
// chooses the default when there is one. At the end of the input the default is chosen, or, with
// two or more buttons and no default, EOSException is thrown rather than asking forever.
std::int32_t showConsoleDialog(const MessageDialog& dialog);

} // namespace base::core
