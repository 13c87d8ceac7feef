// The plug-in host program's command line, run as the program: what it prints and its exit code
// for each kind of call (-1 reaches the shell as 255).
#include "base/testsupport/CommandOutput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const std::string usage = "\nUsage:\n  plugin-host <action> <vstpath>\n\n"
                          "  <action>  is one of list|info|info-file|test|test-local|host\n"
                          "  <vstpath> is either ...\n"
                          "  ... the path to a VST directory for the action debug and list.\n"
                          "  ... the path to a VST file for the actions info and host.\n\nExamples:\n"
                          "  plugin-host debug /path/to/vstdir\n  plugin-host list /path/to/vstdir\n"
                          "  plugin-host info /path/to/vstfile\n"
                          "  plugin-host info-file /path/to/info-file /path/to/vstfile\n"
                          "  plugin-host host inputpipe outputpipe\n\n";
const std::string missing = "Error: file does not exists.\n";
const std::string unknown = "plugin-host: unknown action; allowed values are [debug|list|info|host].\n";

// The program's standard output and its exit code.
std::string run(const std::string& arguments)
{
    return base::testsupport::commandOutput(std::string(TENVOL_PLUGIN_HOST) + " " + arguments +
                                            "; echo \"exit $?\"");
}

class PluginHostCommandLine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tenvol-host-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::ofstream(folder_ / "Synth.so") << "library";
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string existing() const { return (folder_ / "Synth.so").string(); }

    fs::path folder_;
};

TEST_F(PluginHostCommandLine, WrongCallsPrintTheUsageAndFail)
{
    const std::string file = existing();
    const struct
    {
        std::string arguments;
        std::string output;
    } cases[] = {
        {"", usage + "exit 255\n"},
        {"list", usage + "exit 255\n"},
        {"list /no/such/folder", missing + usage + "exit 255\n"},
        // Five entries are no host mode: the last number is taken as a path.
        {"host 48000 1024 1", missing + usage + "exit 255\n"},
        {"debug " + folder_.string(), unknown + usage + "exit 255\n"},
        {"List " + folder_.string(), unknown + usage + "exit 255\n"},
        {"INFO " + file, unknown + usage + "exit 255\n"},
        // Host mode with a number that no host can serve.
        {"host abc 1024 1 1", usage + "exit 255\n"},
        {"host 48000 1024 1 0", usage + "exit 255\n"},
        {"host 48000 -1024 1 1", usage + "exit 255\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.arguments), c.output) << c.arguments;
}

// With three entries the output file would be the library: it is refused before anything is
// opened, and the library keeps its bytes.
TEST_F(PluginHostCommandLine, InfoFileWithoutAnOutputFileLeavesTheLibraryAlone)
{
    const std::string output = run("info-file " + existing());
    EXPECT_EQ(output,
              "plugin-host: info-file needs an output file and a plug-in file.\n" + usage + "exit 255\n");
    std::ifstream library(existing());
    std::string bytes;
    std::getline(library, bytes);
    EXPECT_EQ(bytes, "library");
}

TEST_F(PluginHostCommandLine, HostModeWithoutAnEngineReportsThePipeAndFails)
{
    // No engine made the pipes of connection 1 for this shell's parent.
    const std::string output = run("host 48000 1024 1 1");
    EXPECT_NE(output.find("Exception throw: Could open named pipe handle on client: "), std::string::npos)
        << output;
    EXPECT_NE(output.find("exit 255\n"), std::string::npos) << output;
}

} // namespace
