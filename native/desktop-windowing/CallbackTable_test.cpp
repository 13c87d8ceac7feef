// The callback table's look-ups in a virtual machine of their own whose stubs lack one member:
// init ends that process.
#include "native/desktop-windowing/CallbackTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace windowing {
namespace {

struct PeerRun
{
    int exitCode = -1;
    std::string output; // standard output and error
};

PeerRun runPeer(const std::string& variant)
{
    PeerRun run;
    const std::string command = std::string(TENVOL_NATIVE_PEER) + " windowing-init " + variant + " 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
            run.output.append(buffer.data(), n);
        const int status = pclose(pipe);
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

TEST(CallbackTableInit, AMissingMemberEndsTheProcessWithItsLineAndExitCode1)
{
    const struct
    {
        const char* variant;
        const char* line;
    } cases[] = {
        // No routine calls the DPI callback, yet init requires it.
        {"without-handleDpiChanged", "Could not find method handleDpiChanged with signature (IIIIII)I\n"},
        {"without-mWindowId", "Could not find field mWindowId with signature J\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const PeerRun run = runPeer(c.variant);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        // The virtual machine's own error about the look-up comes first.
        EXPECT_NE(run.output.find("java.lang.NoSuch"), std::string::npos) << run.output;
    }
}

} // namespace
} // namespace windowing
