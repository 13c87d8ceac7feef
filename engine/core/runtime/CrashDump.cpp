/*
 * Turns a fatal signal into a dump file, a short info file and a line or two on standard output,
 * composing the text in fixed buffers on the stack. installCrashDump() connects both ways in:
 * signals go to writeCrashDump(), and fatal assertions go to raiseAssertionFailure(), whose abort
 * raises SIGABRT and so reaches the same report.
 */
#include "engine/core/runtime/CrashDump.h"

#include "base/core/Assertion.h"
#include "base/core/CrashHandler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace engine {

namespace {

// A report text built in place, without allocation, for use inside the signal handler.
class ReportText
{
public:
    ReportText& operator<<(const char* text) noexcept
    {
        // Text beyond the 256 bytes is dropped without notice. No terminator is stored, so readers
        // need size() along with data().
        while (*text && length_ < sizeof text_)
            text_[length_++] = *text++;
        return *this;
    }
    // "0x" and the value's low `digits` hexadecimal digits, lowercase.
    ReportText& hex(std::uint64_t value, int digits) noexcept
    {
        char number[19] = "0x";
        // Highest digit first: for 0x0b with 8 digits, i = 6 shifts by 4 and gives '0', i = 7
        // shifts by 0 and gives 'b'. The array has room for 16 digits at most.
        for (int i = 0; i < digits; ++i)
            number[2 + i] = "0123456789abcdef"[(value >> (4 * (digits - 1 - i))) & 0xF];
        number[2 + digits] = '\0';
        return *this << number;
    }
    const char* data() const noexcept { return text_; }
    std::size_t size() const noexcept { return length_; }

private:
    char text_[256];
    std::size_t length_ = 0;
};

void writeText(base::core::CrashOutput& output, const ReportText& text) noexcept
{
    output.write(text.data(), text.size());
}

} // namespace

void installCrashDump()
{
    base::core::CrashHandler::install(writeCrashDump);
    base::core::setAssertionFailureRaiser(raiseAssertionFailure);
}

void writeCrashDump(const base::core::CrashSignal& signal) noexcept
{
    ReportText report;
    report << "Unhandled Exception"
           << "\nExceptionCode:";
    report.hex(static_cast<std::uint32_t>(signal.number), 8) << "\nExceptionAddress:";
    report.hex(signal.instructionAddress, 16);

    base::core::CrashOutput standardOutput = base::core::CrashOutput::standardOutput();
    {
        base::core::CrashOutput dump("EngineCrash.dmp");
        if (!dump.isOpen())
            return;
        // A second buffer, so the signal details do not use up the short report's space and that
        // report can go unchanged to three outputs.
        ReportText details;
        details << "\nSignal:" << signal.name << "\nFaultAddress:";
        details.hex(signal.faultAddress, 16) << "\nBacktrace:\n";
        writeText(dump, report);
        writeText(dump, details);
        dump.writeBacktrace();
        standardOutput.write(dump.ok() ? "Crash dump created.\n" : "Failed to create crash dump.\n");
    }
    base::core::CrashOutput info("EngineCrash.info");
    writeText(info, report);
    writeText(standardOutput, report);
    standardOutput.write("\n");
}

void raiseAssertionFailure()
{
    std::abort();
}

} // namespace engine
