/*
 * Runs a program in a forked child whose standard output and error go to two files, which the
 * parent reads back by path. The constructor returns right after the fork, so the parent learns of
 * the child's progress only by polling: wait() asks for its exit status, waitForOutput() rereads
 * the output file. Once wait() has reaped the child, status_ keeps the result and the destructor
 * leaves the pid alone.
 */
#include "programs/kavel-engine/testsupport/EngineRun.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kvl::kavel_engine::testsupport {

namespace {

std::string textOf(const std::string& path)
{
    // A file the child has not created yet reads as empty text, so polling may begin right after
    // the fork.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

EngineRun::EngineRun(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& meterMemory, const std::string& folder,
                     std::uint64_t addressSpaceBytes)
    : outPath_(folder + "/engine.out"), errPath_(folder + "/engine.err")
{
    // The child changes folder before it starts the program.
    std::vector<std::string> all{std::filesystem::absolute(program).string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    // These pointers refer into the strings of all, which must not change or go away before execv.
    std::vector<char*> argv;
    for (std::string& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // Opened before chdir, so that a relative folder still resolves against the parent's
        // current folder.
        const int out = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        // Crash reports go into the current folder: the run's own.
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        if (!meterMemory.empty())
            setenv("TENVOL_METER_MEMORY", meterMemory.c_str(), 1);
        if (addressSpaceBytes != 0) {
            const rlimit limit{addressSpaceBytes, addressSpaceBytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(125);
        }
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
}

EngineRun::~EngineRun()
{
    // After a failed fork pid_ is -1, and kill(-1, ...) would signal every process it may.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> EngineRun::wait(std::int64_t limitMillis)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
    while (!status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Exit code 3 gives 3; an end by SIGKILL (9) gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

std::string EngineRun::standardOutput() const
{
    return textOf(outPath_);
}

std::string EngineRun::standardError() const
{
    return textOf(errPath_);
}

bool EngineRun::waitForOutput(const std::string& text, std::int64_t limitMillis) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMillis);
    while (standardOutput().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::string> sharedObjectsOf(int pid)
{
    std::vector<std::string> found;
    const std::string tag = "pid" + std::to_string(pid);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
        const std::string name = entry.path().filename().string();
        // For pid 12, "pid123" is passed over because a digit follows, but "pid123-pid12" matches
        // at its second tag.
        for (std::size_t at = name.find(tag); at != std::string::npos; at = name.find(tag, at + 1)) {
            const std::size_t after = at + tag.size();
            if (after == name.size() || !std::isdigit(static_cast<unsigned char>(name[after]))) {
                found.push_back(name);
                break;
            }
        }
    }
    return found;
}

} // namespace kvl::kavel_engine::testsupport
