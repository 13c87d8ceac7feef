#pragma once

// Test support of the launcher: a temporary installation with the kavel program copied in, its
// runtime, main class and settings folders, and runs of the program as a subprocess with the
// environment that points it at them. Messages go to the dialog stand-in, which records them.

#include "base/testsupport/DialogStandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace launcher::testsupport {

namespace fs = std::filesystem;

// What the installation's "jre" folder holds.
enum class Runtime {
    Linked,     // a link to the system's JDK: the runtime and its splash-screen library
    LibjvmOnly, // the runtime library alone, linked: no splash-screen library
    StandIn,    // the stand-in libjvm.so that records its creation arguments
    None,       // no runtime of its own
};

struct Run
{
    int exitCode = -1;
    std::vector<std::string> dialogs; // the messages shown, in order
};

using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits up to a minute (the JVM's start on a loaded machine) for the condition.
template <typename Condition> bool waitFor(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Installation
{
public:
    explicit Installation(Runtime runtime = Runtime::Linked, const std::string& folderName = "Tenvol Studio")
    {
        static int counter = 0;
        root_ = fs::temp_directory_path() /
                ("tenvol-launcher-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        fs::remove_all(root_);
        directory_ = root_ / folderName;
        for (const fs::path& folder : {directory_ / "bin", root_ / "data", root_ / "config", root_ / "tmp"})
            fs::create_directories(folder);
        fs::copy_file(TENVOL_KAVEL, program());
        fs::copy_file(TENVOL_STUB_JAR, directory_ / "bin/tenvol.jar");
        const fs::path javaHome = TENVOL_JAVA_HOME;
        switch (runtime) {
        case Runtime::Linked:
            fs::create_directory_symlink(javaHome, directory_ / "jre");
            break;
        case Runtime::LibjvmOnly:
            fs::create_directories(directory_ / "jre/lib/server");
            fs::create_symlink(javaHome / "lib/server/libjvm.so", directory_ / "jre/lib/server/libjvm.so");
            break;
        case Runtime::StandIn:
            fs::create_directories(directory_ / "jre/lib/server");
            fs::copy_file(TENVOL_STANDIN_JVM, directory_ / "jre/lib/server/libjvm.so");
            break;
        case Runtime::None:
            break;
        }
    }
    ~Installation()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    const fs::path& directory() const { return directory_; }
    fs::path program() const { return directory_ / "kavel"; }
    fs::path dataFolder() const { return root_ / "data"; }
    fs::path settingsFolder() const { return root_ / "data/Tenvol Studio"; }
    fs::path root() const { return root_; }
    fs::path tmp() const { return root_ / "tmp"; }
    // What the stub main class and the stand-in runtime record.
    fs::path stubRecord() const { return root_ / "stub-record"; }
    fs::path standInRecord() const { return root_ / "standin-record"; }

    // The main class's archive: the stub, another, or none (nullptr).
    void useJar(const char* jar)
    {
        fs::remove(directory_ / "bin/tenvol.jar");
        if (jar)
            fs::copy_file(jar, directory_ / "bin/tenvol.jar");
    }

    void writeRegistry(const std::string& text)
    {
        fs::create_directories(root_ / "config/tenvol/registry");
        std::ofstream(root_ / "config/tenvol/registry/HKEY_LOCAL_MACHINE.reg") << text;
    }

    // The lines of a record that start with prefix, without it.
    static std::vector<std::string> lines(const fs::path& record, const std::string& prefix)
    {
        std::vector<std::string> result;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) == 0)
                result.push_back(line.substr(prefix.size()));
        }
        return result;
    }

    // The environment of a run: this installation's folders, the dialog stand-in, and the
    // sanitizer options that HotSpot needs (it handles its own faults and keeps its memory).
    EnvironmentChanges environment(const EnvironmentChanges& changes = {}) const
    {
        EnvironmentChanges all = {
            {"TMPDIR", tmp().string()},
            {"XDG_DATA_HOME", dataFolder().string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"MESSAGE_DIALOG_COMMAND", dialog_.dialogProgram()},
            {"DIALOG_EXIT", "101"},
            {"ASAN_OPTIONS", "handle_segv=0:detect_leaks=0:allow_user_segv_handler=1"},
            {"KAVEL_STUB_RECORD", stubRecord().string()},
            {"STANDIN_JVM_RECORD", standInRecord().string()},
            {"DISPLAY", std::nullopt},
            {"KAVEL_STUB_MODE", std::nullopt},
        };
        all.insert(all.end(), changes.begin(), changes.end());
        return all;
    }

    // Starts the program with the arguments (bytes as given) and returns its process id.
    pid_t start(const std::vector<std::string>& arguments, const EnvironmentChanges& changes = {}) const
    {
        std::vector<std::string> command{program().string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return startCommand(command, changes);
    }

    // Starts a command (its program found on the path) with the environment of a run.
    pid_t startCommand(const std::vector<std::string>& command, const EnvironmentChanges& changes = {}) const
    {
        std::vector<std::unique_ptr<base::testsupport::ScopedEnvironment>> scoped;
        for (const auto& [name, value] : environment(changes))
            scoped.push_back(std::make_unique<base::testsupport::ScopedEnvironment>(name.c_str(), value));
        std::vector<char*> argv;
        for (const std::string& argument : command)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }

    // Waits for a started program; the run's exit code and the messages shown so far.
    Run finish(pid_t pid) const
    {
        int status = 0;
        // A launcher that hangs is ended with its process group, so that the test fails instead.
        if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            ADD_FAILURE() << "the launcher did not end";
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        Run run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        for (const std::vector<std::string>& shown : dialog_.runs("dialog")) {
            if (!shown.empty())
                run.dialogs.push_back(shown.back());
            // The box's title: "-title" and "Tenvol Studio".
            EXPECT_EQ(std::find(shown.begin(), shown.end(), "Tenvol Studio") -
                          std::find(shown.begin(), shown.end(), "-title"),
                      1);
        }
        std::error_code ignored;
        fs::remove(fs::path(dialog_.folder()) / "dialog.args", ignored);
        return run;
    }

    Run run(const std::vector<std::string>& arguments, const EnvironmentChanges& changes = {}) const
    {
        return finish(start(arguments, changes));
    }

private:
    fs::path root_;
    fs::path directory_;
    base::testsupport::DialogStandIn dialog_;
};

// The settings that the main method receives before the paths, for an installation directory.
inline std::vector<std::string> settings(const fs::path& directory)
{
    const std::string d = directory.string();
    return {"-DexecutableDir=" + d + "/bin",
            "-DexecutableDir64=" + d + "/bin/x64",
            "-DengineExecutable=" + d + "/bin/x64/kavel-engine",
            "-DfactoryLibrary=library",
            "-DresourceLocation=resources",
            "-DcontrolScripts=resources/controllers",
            "-DwindowingSystems=com.tenvol.desktop_windowing.DesktopWindowing"};
}

} // namespace launcher::testsupport
