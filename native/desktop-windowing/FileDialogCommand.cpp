/*
 * Turns the options of a file dialog into the command line of an external chooser, and the
 * chooser's output back into paths. showNative first has filterPairs split the filter, then runs
 * what fileDialogArguments built and hands the output to chosenPaths. The last two must agree on
 * the newline as separator. No state is kept between calls.
 */
#include "native/desktop-windowing/FileDialogCommand.h"

#include "base/core/String.h"

#include <algorithm>

namespace windowing {

std::vector<std::pair<std::string, std::string>> filterPairs(std::u16string_view filter)
{
    std::vector<std::string> texts;
    while (!filter.empty()) {
        const std::size_t end = filter.find(u'\0');
        const std::u16string text(filter.substr(0, end));
        // The empty text between two zeros ends the list; a last text without a zero is still
        // taken.
        if (text.empty())
            break;
        texts.push_back(base::core::String::fromWide(text.c_str()).toUtf8());
        filter.remove_prefix(end == std::u16string_view::npos ? filter.size() : end + 1);
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    // A description without patterns at the end is dropped: three texts give one pair.
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2)
        pairs.emplace_back(texts[i], texts[i + 1]);
    return pairs;
}

std::vector<std::string> fileDialogArguments(const char* command, const FileDialogOptions& options)
{
    std::vector<std::string> arguments = {command && *command ? command : "zenity", "--file-selection",
                                          "--separator=\n"};
    if (options.title)
        arguments.push_back("--title=" + *options.title);
    if (options.folder) {
        arguments.push_back("--directory");
        if (options.initialDirectory)
            arguments.push_back("--filename=" + *options.initialDirectory + "/");
        // Save, multiple selection and filters have no effect on a folder dialog.
        return arguments;
    }
    if (options.save) {
        arguments.push_back("--save");
        arguments.push_back("--confirm-overwrite");
    } else if (options.multiple) {
        arguments.push_back("--multiple");
    }
    std::string name;
    // An absolute file name wins over the directory. Otherwise /tmp and a.txt give /tmp/a.txt, and
    // /tmp alone gives /tmp/.
    if (options.initialFile && options.initialFile->starts_with('/'))
        name = *options.initialFile;
    else if (options.initialDirectory)
        name = *options.initialDirectory + "/" + options.initialFile.value_or("");
    else if (options.initialFile)
        name = *options.initialFile;
    if (!name.empty())
        arguments.push_back("--filename=" + name);
    for (const auto& [description, patterns] : options.filters) {
        std::string spaced = patterns;
        // For example, *.png;*.jpg becomes *.png *.jpg.
        std::replace(spaced.begin(), spaced.end(), ';', ' ');
        arguments.push_back("--file-filter=" + description + " | " + spaced);
    }
    return arguments;
}

std::vector<std::string> chosenPaths(std::string_view output, const FileDialogOptions& options)
{
    std::vector<std::string> paths;
    while (!output.empty()) {
        const std::size_t end = output.find('\n');
        std::string path(output.substr(0, end));
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        if (path.empty())
            continue;
        if (options.save && !options.folder && options.defaultExtension &&
            !options.defaultExtension->empty()) {
            const std::size_t slash = path.rfind('/');
            const std::size_t dot = path.rfind('.');
            // Only a dot after the last slash counts as an extension: with txt, /a.d/x becomes
            // /a.d/x.txt, while /a.d/x.md stays.
            if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                path += "." + *options.defaultExtension;
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace windowing
