#pragma once

namespace base::core {
struct CrashSignal;
}

namespace engine {

// The engine process's crash report: installed once at start, before any other thread runs. A
// fatal signal then writes "EngineCrash.dmp" (the report with the signal, the addresses and the
// crashing thread's stack) and "EngineCrash.info" (the short report) into the current directory,
// prints them on standard output, and ends the process by the signal's default action, which
// leaves a core dump where the system keeps one. Fatal assertion reports end the same way.
void installCrashDump();

// The crash handler's report of one fatal signal; async-signal-safe. When "EngineCrash.dmp"
// cannot be created it writes and prints nothing. Otherwise it prints "Crash dump created." or,
// when writing the dump failed, "Failed to create crash dump.", writes the short report
//     Unhandled Exception
//     ExceptionCode:0x0000000b          (the signal number, 8 hexadecimal digits)
//     ExceptionAddress:0x00005555deadbeef (the crashing instruction, 16 hexadecimal digits)
// to "EngineCrash.info" and prints it with a line end.
void writeCrashDump(const base::core::CrashSignal& signal) noexcept;

// Ends the process through the crash report (SIGABRT): the end of a fatal assertion report.
[[noreturn]] void raiseAssertionFailure();

} // namespace engine
