// Child processes on fork and execv, with the program looked up on PATH beforehand so that the
// child runs only async-signal-safe calls between fork and exec.
#include "base/core/ChildProcess.h"
#include "base/core/Process.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace base::core {

namespace {

bool isExecutableFile(const std::string& path)
{
    struct stat64 status
    {
    };
    return stat64(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The file to execute for program, like execvp's search: a name with "/" is taken as it is,
// otherwise the first executable file of that name in a PATH folder (an empty element is the
// current folder). Empty with errno set when there is none.
std::string findProgram(const std::string& program)
{
    if (program.empty()) {
        errno = ENOENT;
        return {};
    }
    if (program.find('/') != std::string::npos)
        return program;
    const char* pathVariable = std::getenv("PATH");
    const std::string path = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
    bool sawDenied = false;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = path.find(':', start);
        std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
        if (isExecutableFile(candidate))
            return candidate;
        sawDenied = sawDenied || access(candidate.c_str(), F_OK) == 0;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    errno = sawDenied ? EACCES : ENOENT;
    return {};
}

// Closes a descriptor on every way out.
class Descriptor
{
public:
    explicit Descriptor(int descriptor = -1) noexcept : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const noexcept { return descriptor_; }
    void reset() noexcept
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = -1;
    }

private:
    int descriptor_;
};

// Waits for the child to end; its wait status, or -1 with errno set.
int waitForChild(pid_t child) noexcept
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// Starts the program of arguments[0] with the whole list as its argument vector. The child's
// process id, or -1 with errno telling why the program could not be started (an exec failure
// included: the child reports it through a close-on-exec pipe).
pid_t spawnChild(const std::vector<String>& arguments)
{
    std::vector<std::string> texts;
    texts.reserve(arguments.size());
    for (const String& argument : arguments) {
        texts.push_back(argument.toUtf8());
        if (texts.back().find('\0') != std::string::npos) {
            errno = EINVAL; // an argument vector cannot carry a 0 byte
            return -1;
        }
    }
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const std::string file = findProgram(texts.at(0));
    if (file.empty())
        return -1;

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return -1;
    Descriptor reportReader(pipeEnds[0]);
    Descriptor reportWriter(pipeEnds[1]);

    // Signals stay blocked across fork so that no handler of ours runs in the child before its
    // dispositions are reset.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // The child: async-signal-safe calls only.
        for (int number = 1; number < NSIG; ++number) {
            if (number != SIGKILL && number != SIGSTOP)
                ::signal(number, SIG_DFL);
        }
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127); // the parent died before the death signal was armed
        execv(file.c_str(), argv.data());
        const int error = errno;
        [[maybe_unused]] ssize_t written = ::write(reportWriter.get(), &error, sizeof error);
        _exit(127);
    }
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) {
        errno = forkError;
        return -1;
    }

    reportWriter.reset();
    int execError = 0;
    ssize_t got;
    while ((got = ::read(reportReader.get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof execError)) {
        waitForChild(child);
        errno = execError;
        return -1;
    }
    return child;
}

} // namespace

std::int32_t runProcess(const std::vector<String>& arguments)
{
    if (arguments.empty())
        throw std::out_of_range("runProcess: no program given");
    const pid_t child = spawnChild(arguments);
    const int status = child > 0 ? waitForChild(child) : -1;
    if (status < 0) {
        String reason = lastErrorText();
        StringBuilder message("Could not spawn process: ");
        message << arguments[0] << " Reason: " << reason;
        throw ProcessException(message.toString());
    }
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

ChildProcess::~ChildProcess()
{
    terminate();
}

void ChildProcess::launch(const std::vector<String>& arguments)
{
    if (arguments.empty())
        throw std::out_of_range("ChildProcess::launch: no program given");
    terminate();
    const pid_t child = spawnChild(arguments);
    std::lock_guard lock(mutex_);
    exitStatus_.reset();
    processHandle_ = child;
    signalTarget_.store(child > 0 ? child : 0);
    if (child < 0) {
        String reason = lastErrorText();
        StringBuilder message("Could not launch process: ");
        message << reason;
        throw IOException(message.toString());
    }
}

void ChildProcess::terminate() noexcept
{
    kill();
    std::lock_guard lock(mutex_);
    processHandle_ = 0;
}

void ChildProcess::releaseSignalTarget() noexcept
{
    // A signalKill between its claim and its signal holds the word for the length of one system
    // call: the id it signals stays the child's (running or a zombie) until the word is back.
    for (std::int32_t expected = processHandle_;
         !signalTarget_.compare_exchange_weak(expected, 0) && expected != 0; expected = processHandle_)
        std::this_thread::yield();
}

bool ChildProcess::reap(bool block) noexcept
{
    if (processHandle_ <= 0)
        return false;
    if (!block) {
        // Only a child that has ended (a zombie, whose id is not reused until it is reaped) is
        // taken from signalKill before the reap; a running one is left as it is.
        siginfo_t info{};
        int looked;
        while ((looked = waitid(P_PID, static_cast<id_t>(processHandle_), &info,
                                WEXITED | WNOHANG | WNOWAIT)) < 0 &&
               errno == EINTR) {
        }
        if (looked == 0 && info.si_pid == 0)
            return false;
    }
    releaseSignalTarget();
    int status = 0;
    pid_t got;
    while ((got = waitpid(processHandle_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
    }
    if (got == 0) {
        // Not reapable after all (only when another waiter took it between the look and here).
        signalTarget_.store(processHandle_);
        return false;
    }
    // got < 0: reaped elsewhere (no child of that id any more); nothing more to learn.
    exitStatus_ = got < 0 ? -1 : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    processHandle_ = 0;
    return true;
}

std::optional<std::int32_t> ChildProcess::waitForExit(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Polled with a growing sleep: a child that ends at once is seen at once, a long wait costs
    // little.
    auto pause = std::chrono::microseconds(200);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (exitStatus_ || processHandle_ <= 0 || reap(false))
                return exitStatus_;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

std::optional<std::int32_t> ChildProcess::exitStatus()
{
    std::lock_guard lock(mutex_);
    if (!exitStatus_)
        reap(false);
    return exitStatus_;
}

void ChildProcess::kill() noexcept
{
    std::lock_guard lock(mutex_);
    if (processHandle_ <= 0)
        return;
    ::kill(processHandle_, SIGKILL);
    reap(true);
}

void ChildProcess::signalKill() noexcept
{
    // Claimed (the id negated) for the signal: a reap waits until the word is back, so the id is
    // still the child's when the signal goes. A second signaller meanwhile leaves it to the first.
    std::int32_t target = signalTarget_.load();
    if (target <= 0 || !signalTarget_.compare_exchange_strong(target, -target))
        return;
    ::kill(target, SIGKILL);
    std::int32_t claimed = -target;
    signalTarget_.compare_exchange_strong(claimed, target);
}

std::int32_t ChildProcess::processId()
{
    std::lock_guard lock(mutex_);
    return processHandle_ > 0 ? processHandle_ : 0;
}

String ownerTag(std::int32_t processId)
{
    StringBuilder tag("pid");
    tag.appendInt(processId);
    return tag.toString();
}

} // namespace base::core
