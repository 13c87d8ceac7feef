// Fatal signals through sigaction with SA_SIGINFO on an alternate stack; reports written with
// open and write, the stack through glibc's backtrace, whose library is loaded at installation so
// that the handler loads nothing.
#include "base/core/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

namespace base::core {

namespace {

struct FatalSignal
{
    int number;
    const char* name;
};

constexpr FatalSignal fatalSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},   {SIGFPE, "SIGFPE"}, {SIGILL, "SIGILL"},
    {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
};

constexpr int maxFrames = 64;

std::atomic<CrashHandler::Reporter> installedReporter{nullptr};
std::atomic<bool> reporting{false};
alignas(16) char alternateStack[64 * 1024];

const char* signalName(int number) noexcept
{
    for (const FatalSignal& signal : fatalSignals) {
        if (signal.number == number)
            return signal.name;
    }
    return "SIG?";
}

std::uint64_t instructionAddress(const void* context) noexcept
{
    const auto* machine = &static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(machine->gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<std::uint32_t>(machine->gregs[REG_EIP]);
#else
    (void)machine;
    return 0;
#endif
}

// The address a fault names; 0 for a signal sent by a process (kill, raise, abort), whose record
// carries the sender there instead.
std::uint64_t faultAddress(int number, const siginfo_t* info) noexcept
{
    const bool fault =
        number == SIGSEGV || number == SIGBUS || number == SIGILL || number == SIGFPE || number == SIGTRAP;
    return info && fault && info->si_code > 0 ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
}

// On 32-bit x86 the handler may enter with a stack aligned to 4 bytes only (user-mode emulators
// deliver signals that way), while the compiler's code assumes 16: realign it on entry.
#if defined(__i386__)
[[gnu::force_align_arg_pointer]]
#endif
void handleFatalSignal(int number, siginfo_t* info, void* context)
{
    if (reporting.exchange(true, std::memory_order_acq_rel)) {
        // Another thread is reporting and ends the process when it is done.
        for (;;)
            pause();
    }
    const int savedErrno = errno;
    if (CrashHandler::Reporter reporter = installedReporter.load(std::memory_order_acquire)) {
        const CrashSignal signal{number, signalName(number), faultAddress(number, info),
                                 context ? instructionAddress(context) : 0};
        reporter(signal);
    }
    errno = savedErrno;
    // The default action ends the process once the handler returns: the signal is blocked while
    // it runs, so the raised one waits until then, and a fault re-executed on return faults again.
    struct sigaction defaultAction
    {
    };
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(number, &defaultAction, nullptr);
    raise(number);
}

} // namespace

void CrashHandler::install(Reporter reporter)
{
    // Loads the unwinder's library now: the first backtrace call would allocate.
    void* frames[maxFrames];
    backtrace(frames, maxFrames);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    installedReporter.store(reporter, std::memory_order_release);
    struct sigaction action
    {
    };
    action.sa_sigaction = handleFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Every fatal signal waits while the handler runs on this thread; one raised synchronously by
    // a fault inside the reporter therefore ends the process at once.
    sigemptyset(&action.sa_mask);
    for (const FatalSignal& signal : fatalSignals)
        sigaddset(&action.sa_mask, signal.number);
    for (const FatalSignal& signal : fatalSignals)
        sigaction(signal.number, &action, nullptr);
}

CrashOutput::CrashOutput(const char* path) noexcept
    : CrashOutput(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666), true)
{
}

CrashOutput::CrashOutput(int descriptor, bool owned) noexcept : descriptor_(descriptor), owned_(owned) {}

CrashOutput::~CrashOutput()
{
    if (owned_ && descriptor_ >= 0)
        close(descriptor_);
}

CrashOutput CrashOutput::standardOutput() noexcept
{
    return CrashOutput(STDOUT_FILENO, false);
}

void CrashOutput::write(const char* text) noexcept
{
    write(text, std::strlen(text));
}

void CrashOutput::write(const char* bytes, std::size_t size) noexcept
{
    if (!isOpen())
        return;
    while (size > 0) {
        const ssize_t written = ::write(descriptor_, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            ok_ = false;
            return;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void CrashOutput::writeBacktrace() noexcept
{
    if (!isOpen())
        return;
    void* frames[maxFrames];
    const int count = backtrace(frames, maxFrames);
    backtrace_symbols_fd(frames, count, descriptor_);
}

} // namespace base::core
