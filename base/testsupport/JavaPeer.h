#pragma once

// Compiling and running the Java peers of the base library's tests (base/peer/*.java) with the
// JDK found when the build was configured (TENVOL_JAVAC and TENVOL_JAVA; without them the tests
// skip). javac runs once per test program, into a temporary folder.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace base::testsupport {

class JavaPeer
{
public:
    // Compiles the sources into a fresh temporary folder; false when javac fails.
    bool compile(const std::vector<std::string>& sources)
    {
#if defined(TENVOL_JAVAC) && defined(TENVOL_JAVA)
        directory_ =
            std::filesystem::temp_directory_path() / ("tenvol-java-peer-" + std::to_string(getpid()));
        std::filesystem::create_directories(directory_);
        std::string command = std::string(TENVOL_JAVAC) + " -d " + quoted(directory_.string());
        for (const std::string& source : sources)
            command += " " + quoted(source);
        command += " 2>&1";
        return std::system(command.c_str()) == 0;
#else
        (void)sources;
        return false;
#endif
    }

    ~JavaPeer()
    {
        std::error_code ignored;
        if (!directory_.empty())
            std::filesystem::remove_all(directory_, ignored);
    }

    static constexpr bool available()
    {
#if defined(TENVOL_JAVAC) && defined(TENVOL_JAVA)
        return true;
#else
        return false;
#endif
    }

    // The argument vector that runs mainClass with the compiled classes on the class path.
    std::vector<std::string> command(const std::string& mainClass) const
    {
#ifdef TENVOL_JAVA
        return {TENVOL_JAVA, "-cp", directory_.string(), mainClass};
#else
        (void)mainClass;
        return {};
#endif
    }

    const std::filesystem::path& directory() const noexcept
    {
        return directory_;
    }

    static std::string quoted(const std::string& text)
    {
        return "'" + text + "'";
    }

private:
    std::filesystem::path directory_;
};

} // namespace base::testsupport
