#pragma once

#include <cstddef>
#include <cstdint>

namespace base::core {

// What a crash reporter learns of the fatal signal that ends the process.
struct CrashSignal
{
    std::int32_t number;              // the signal number (11 for SIGSEGV)
    const char* name;                 // "SIGSEGV", or "SIG?" for a number without a name here
    std::uint64_t faultAddress;       // the address a fault names (the bad access of SIGSEGV and
                                      // SIGBUS, the faulting instruction of SIGILL and SIGFPE);
                                      // 0 for a signal sent by kill, raise or abort
    std::uint64_t instructionAddress; // where the crashing thread was executing
};

// Fatal-signal handling for the programs that report their own crashes (the engine and the plug-in
// host programs). The library never installs it by itself: the Java native libraries live inside
// the Java VM, which owns the process's signals.
class CrashHandler
{
public:
    using Reporter = void (*)(const CrashSignal& signal);

    CrashHandler() = delete;

    // Makes SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS run the reporter before
    // they end the process. The reporter runs once per process: a fatal signal on another thread
    // meanwhile waits for the process to end, and a fault inside the reporter ends it at once.
    // Afterwards the signal's default action ends the process, leaving a core dump where the
    // system keeps one. The installing thread gets an alternate signal stack, so that its stack
    // overflowing is reported too; on other threads a stack overflow ends the process unreported.
    // The reporter must be async-signal-safe: no allocation, no stdio, no lock; CrashOutput is.
    // Call once at start, before other threads run.
    static void install(Reporter reporter);
};

// Output for crash reporters, safe inside a signal handler: plain system writes, no allocation,
// no stdio, no lock.
class CrashOutput
{
public:
    // Creates the file (or empties an existing one); isOpen() tells whether that worked.
    explicit CrashOutput(const char* path) noexcept;
    // Closes the file it created.
    ~CrashOutput();
    CrashOutput(const CrashOutput&) = delete;
    CrashOutput& operator=(const CrashOutput&) = delete;

    // The process's standard output (left open).
    static CrashOutput standardOutput() noexcept;

    bool isOpen() const noexcept { return descriptor_ >= 0; }
    // Whether the output is open and every write so far went through completely.
    bool ok() const noexcept { return isOpen() && ok_; }
    void write(const char* text) noexcept;
    void write(const char* bytes, std::size_t size) noexcept;
    // The calling thread's stack, one frame per line, innermost first.
    void writeBacktrace() noexcept;

private:
    explicit CrashOutput(int descriptor, bool owned) noexcept;

    int descriptor_;
    bool owned_;
    bool ok_ = true;
};

} // namespace base::core
