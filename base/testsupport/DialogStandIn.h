#pragma once

// Test support for the assertion and message-dialog tests: a stand-in dialog program and debugger
// written as shell scripts into a fresh folder, the console streams swapped for strings, and
// environment variables set for the length of a scope.

#include "base/core/StandardStreams.h"
#include "base/core/StringInputStream.h"
#include "base/core/StringOutputStream.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace base::testsupport {

// Sets (or, with nullopt, unsets) an environment variable until the end of the scope.
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            saved_ = old;
        apply(value);
    }
    ~ScopedEnvironment() { apply(saved_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void apply(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name_.c_str(), value->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

    std::string name_;
    std::optional<std::string> saved_;
};

// A folder with "dialog" (records its arguments in "dialog.args" and exits with $DIALOG_EXIT) and
// "gdb" (records its arguments in "gdb.args", exits 0). Each run appends its arguments, each
// NUL-terminated, then the record separator 0x1E as an item of its own.
class DialogStandIn
{
public:
    DialogStandIn()
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tenvol-dialog-test-" + std::to_string(getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        writeScript("dialog", "dialog.args", "exit \"$DIALOG_EXIT\"");
        writeScript("gdb", "gdb.args", "exit 0");
    }
    ~DialogStandIn() { std::filesystem::remove_all(folder_); }

    std::string dialogProgram() const { return (folder_ / "dialog").string(); }
    std::string folder() const { return folder_.string(); }

    // The arguments of every run of the program ("dialog" or "gdb"), in order.
    std::vector<std::vector<std::string>> runs(const std::string& program) const
    {
        std::ifstream in(folder_ / (program + ".args"), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<std::vector<std::string>> result;
        std::vector<std::string> current;
        std::string item;
        for (char c : text) {
            if (c != '\0') {
                item += c;
            } else if (item == "\x1e") { // the end of one run
                result.push_back(current);
                current.clear();
                item.clear();
            } else {
                current.push_back(item);
                item.clear();
            }
        }
        return result;
    }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }

    void writeScript(const std::string& name, const std::string& record, const std::string& last)
    {
        const std::filesystem::path path = folder_ / name;
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done >> '" << (folder_ / record).string()
               << "'\n"
               << "printf '\\036\\0' >> '" << (folder_ / record).string() << "'\n"
               << last << "\n";
        script.close();
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    std::filesystem::path folder_;
};

// Swaps the console streams for strings until the end of the scope.
class ScopedConsole
{
public:
    explicit ScopedConsole(const char* input = "")
        : savedInput_(core::standardInput), savedOutput_(core::standardOutput),
          savedError_(core::standardError), output_(new core::StringOutputStream),
          error_(new core::StringOutputStream)
    {
        core::standardInput = core::makeCounted<core::StringInputStream>(core::String::fromUtf8(input));
        core::standardOutput = output_;
        core::standardError = error_;
    }
    ~ScopedConsole()
    {
        core::standardInput = savedInput_;
        core::standardOutput = savedOutput_;
        core::standardError = savedError_;
    }
    ScopedConsole(const ScopedConsole&) = delete;
    ScopedConsole& operator=(const ScopedConsole&) = delete;

    std::string output() const { return output_->toString().toUtf8(); }
    std::string error() const { return error_->toString().toUtf8(); }

private:
    core::SmartPtr<core::InputStream> savedInput_;
    core::SmartPtr<core::OutputStream> savedOutput_;
    core::SmartPtr<core::OutputStream> savedError_;
    core::SmartPtr<core::StringOutputStream> output_;
    core::SmartPtr<core::StringOutputStream> error_;
};

} // namespace base::testsupport
