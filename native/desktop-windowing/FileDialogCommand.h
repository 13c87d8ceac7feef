#pragma once

// The file and folder dialogs as an external program: the command line that asks it for the
// dialog (zenity's file selection, or a program of the same options that FILE_DIALOG_COMMAND
// names), and the paths it prints. Plain code; DialogProcess runs the program.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace windowing {

struct FileDialogOptions
{
    std::optional<std::string> title;
    bool save = false;
    bool multiple = false;
    bool folder = false; // takes precedence over save
    std::optional<std::string> initialDirectory;
    std::optional<std::string> initialFile;
    std::optional<std::string> defaultExtension;              // without its dot
    std::vector<std::pair<std::string, std::string>> filters; // description, patterns (';' between)
};

// The description and pattern pairs of a filter in the dialogs' own format: zero-terminated
// texts, ended by an empty one (or by the end of the units). A description without its pattern
// is left out.
std::vector<std::pair<std::string, std::string>> filterPairs(std::u16string_view filter);

// The program's argument vector, the program first (FILE_DIALOG_COMMAND, else "zenity"). The
// program prints each chosen path on a line of its own and ends with 0; any other end is a cancel.
std::vector<std::string> fileDialogArguments(const char* command, const FileDialogOptions& options);

// The chosen paths in the program's output, in its order; a save dialog's name without an
// extension gets the default one.
std::vector<std::string> chosenPaths(std::string_view output, const FileDialogOptions& options);

} // namespace windowing
