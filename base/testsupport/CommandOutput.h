#pragma once

// Test support: runs a shell command and returns what it wrote on its standard output (a test
// adds "2>&1" to the command for its errors too).

#include <cstdio>
#include <string>

namespace base::testsupport {

inline std::string commandOutput(const std::string& command)
{
    std::string text;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        ::pclose(pipe);
    }
    return text;
}

} // namespace base::testsupport
