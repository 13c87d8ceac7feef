#pragma once

// Test support for the crash-report tests: a forked child process that is meant to die, in a
// folder of its own, and the files it leaves behind.

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace base::testsupport {

// A fresh folder per child, removed with this object.
class CrashingChild
{
public:
    explicit CrashingChild(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    ~CrashingChild() { std::filesystem::remove_all(folder_); }
    CrashingChild(const CrashingChild&) = delete;
    CrashingChild& operator=(const CrashingChild&) = delete;

    // Runs body in a forked child whose current directory is the folder's "work" subfolder and
    // whose standard output goes to the folder's file "stdout"; with removeWorkFolder the work
    // folder is gone before body runs, so that nothing can be created in it. Returns the child's
    // wait status (exit code 99 when body returns).
    template <typename Body> int run(Body body, bool removeWorkFolder = false)
    {
        std::filesystem::create_directories(folder_ / "work");
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int output = open((folder_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (output < 0 || dup2(output, STDOUT_FILENO) < 0 || chdir((folder_ / "work").c_str()) != 0)
                _exit(98);
            if (removeWorkFolder && rmdir((folder_ / "work").c_str()) != 0)
                _exit(98);
            body();
            _exit(99);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return -1;
        return status;
    }

    // The file's bytes; empty when it does not exist.
    std::string read(const std::string& name) const
    {
        std::ifstream in(folder_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A file of the child's work folder.
    std::string readWork(const std::string& name) const { return read("work/" + name); }
    bool workFileExists(const std::string& name) const
    {
        return std::filesystem::exists(folder_ / "work" / name);
    }

    // "killed by 11", "exit 99", ... for test messages and comparisons.
    static std::string describe(int status)
    {
        if (WIFSIGNALED(status))
            return "killed by " + std::to_string(WTERMSIG(status));
        if (WIFEXITED(status))
            return "exit " + std::to_string(WEXITSTATUS(status));
        return "status " + std::to_string(status);
    }

private:
    std::filesystem::path folder_;
};

} // namespace base::testsupport
