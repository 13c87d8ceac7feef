// The host program's tool actions on real plug-ins of Debian's packages: the listing of their
// folders, their metadata, and the tester in both kinds over links to them. A missing package
// skips its rows.
#include "base/testsupport/CommandOutput.h"
#include "base/testsupport/DamagedLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& arguments)
{
    return base::testsupport::commandOutput(std::string(TENVOL_PLUGIN_HOST) + " " + arguments +
                                            " 2>/dev/null; echo \"exit $?\"");
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The ".so" files the packages install, as dpkg names them.
std::vector<std::string> packageLibraries()
{
    std::vector<std::string> found;
    for (const std::string& line : lines(
             base::testsupport::commandOutput("dpkg -L amsynth lsp-plugins-vst dpf-plugins-vst 2>/dev/null")))
        if (line.size() > 3 && line.compare(line.size() - 3, 3, ".so") == 0 && fs::is_regular_file(line))
            found.push_back(line);
    return found;
}

std::string summary(const std::string& output)
{
    const std::size_t at = output.rfind("Passed plugins:\n");
    return at == std::string::npos ? output : output.substr(at);
}

TEST(RealPluginTools, ListNamesEveryLibraryThePackagesPutInItsFolders)
{
    const std::vector<std::string> libraries = packageLibraries();
    if (libraries.empty())
        GTEST_SKIP() << "none of amsynth, lsp-plugins-vst, dpf-plugins-vst is installed";
    std::set<std::string> folders;
    for (const std::string& library : libraries)
        folders.insert(fs::path(library).parent_path().string());
    std::set<std::string> listed;
    for (const std::string& folder : folders)
        for (const std::string& line : lines(run("list " + folder)))
            listed.insert(line);
    for (const std::string& library : libraries)
        EXPECT_TRUE(listed.count(library)) << library;
}

TEST(RealPluginTools, InfoTellsInstrumentsFromEffectsAndRefusesTheSharedLibrary)
{
    const struct
    {
        const char* path;
        const char* ending;
    } cases[] = {
        {TENVOL_AMSYNTH, "DeviceTypes:note_to_audio\nexit 0\n"},
        {TENVOL_DPF_KARS, "DeviceTypes:note_to_audio\nexit 0\n"},
        {TENVOL_LSP_LIMITER, "DeviceTypes:audio_to_audio\nexit 0\n"},
        {TENVOL_LSP_SHARED, ""},
    };
    for (const auto& c : cases) {
        if (!*c.path)
            continue;
        const std::string output = run(std::string("info ") + c.path);
        const std::string ending = *c.ending
                                       ? std::string(c.ending)
                                       : "\nException Thrown:Couldn't find main function for VST plug-in " +
                                             std::string(c.path) + "\nexit 255\n";
        ASSERT_GE(output.size(), ending.size()) << output;
        EXPECT_EQ(output.substr(output.size() - ending.size()), ending) << c.path;
    }
}

// Links to the libraries in a folder of the test's own: the banks the tester saves land beside the
// links, never in a package's folder.
class RealPluginTester : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tenvol-real-tester-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    int link(const std::vector<std::string>& libraries)
    {
        int linked = 0;
        for (const std::string& library : libraries)
            if (!library.empty() && fs::is_regular_file(library)) {
                fs::create_symlink(library, folder_ / fs::path(library).filename());
                ++linked;
            }
        return linked;
    }
    void expectBothKindsPass(int count)
    {
        // lsp's libraries unload their shared library before the in-process run's leak check, which
        // then cannot name (nor suppress) what they leak: the test plug-ins' rows check this action.
        const std::string local = base::testsupport::commandOutput(
            "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 " + std::string(TENVOL_PLUGIN_HOST) + " test-local " +
            folder_.string() + " 2>/dev/null; echo \"exit $?\"");
        const std::string sandboxed = run("test " + folder_.string());
        const std::string passed = "\n\nPassed : " + std::to_string(count) + " Failed: 0\nexit 0\n";
        EXPECT_NE(summary(local).find(passed), std::string::npos) << summary(local);
        EXPECT_EQ(summary(local), summary(sandboxed));
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().extension() == ".fxb") {
                EXPECT_FALSE(fs::is_symlink(entry.path())) << entry.path();
            }
        }
    }

    fs::path folder_;
};

TEST_F(RealPluginTester, OneLibraryOfEachPackagePassesInBothKinds)
{
    // amsynth's thousands of programs take minutes at the tester's pace: it runs in the slow suite.
    const int count = link({TENVOL_DPF_KARS, TENVOL_LSP_LIMITER});
    if (count == 0)
        GTEST_SKIP() << "neither dpf-plugins-vst nor lsp-plugins-vst is installed";
    expectBothKindsPass(count);
    EXPECT_TRUE(fs::exists(folder_ / (fs::path(TENVOL_LSP_LIMITER).stem().string() + "-test.fxb")) ||
                !*TENVOL_LSP_LIMITER);
}

// A real library cut short beside a sound one, in the folder the tools are run from: info refuses
// the cut one, and both testers fail it with the reason, test the sound one, and end with their
// summary.
TEST_F(RealPluginTester, ACutLibraryFailsWithItsReasonAndTheFolderIsTested)
{
    const std::string original = *TENVOL_DPF_KARS ? TENVOL_DPF_KARS : TENVOL_LSP_LIMITER;
    if (original.empty() || !fs::exists(original))
        GTEST_SKIP() << "neither dpf-plugins-vst nor lsp-plugins-vst is installed";
    ASSERT_EQ(link({original}), 1);
    const fs::path cut = folder_ / "cut.so";
    fs::copy_file(original, cut);
    fs::resize_file(cut, 4096);
    const std::string reason = "ImageLoad for VST plug-in " + cut.string() + " failed: its loadable segment ";
    const std::string inFolder = "cd " + folder_.string() + " && ";
    const std::string info = base::testsupport::commandOutput(inFolder + TENVOL_PLUGIN_HOST +
                                                              " info cut.so 2>/dev/null; echo \"exit $?\"");
    EXPECT_NE(info.find("Exception Thrown:" + reason), std::string::npos) << info;
    EXPECT_NE(info.find("past the end of the file (4096 bytes).\nexit 255\n"), std::string::npos) << info;
    for (const char* action : {" test-local .", " test ."}) {
        const std::string output =
            base::testsupport::commandOutput(inFolder + "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 " +
                                             TENVOL_PLUGIN_HOST + action + " 2>/dev/null; echo \"exit $?\"");
        const std::string tail = summary(output);
        EXPECT_NE(tail.find("Passed plugins:\n\n    " + (folder_ / fs::path(original).filename()).string()),
                  std::string::npos)
            << action << "\n"
            << tail;
        EXPECT_NE(tail.find("Failed plugins:\n\n    " + cut.string() + ":"), std::string::npos) << tail;
        EXPECT_NE(tail.find(reason), std::string::npos) << tail;
        EXPECT_NE(tail.find("\nPassed : 1 Failed: 1\nexit 1\n"), std::string::npos) << tail;
    }
}

// Copies of MVerb with one program header damaged in each way the loader would trust into a
// fault, beside the sound library: info refuses each with the file and what is wrong, and both
// testers fail each with that reason, test the sound one, and end with their summary (neither
// dies on a damaged library, so the ones after it are tested too).
TEST_F(RealPluginTester, LibrariesWithDamagedProgramHeadersFailWithTheirReasonAndTheFolderIsTested)
{
    if (!*TENVOL_DPF_MVERB || !fs::exists(TENVOL_DPF_MVERB))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    ASSERT_EQ(link({TENVOL_DPF_MVERB}), 1);
    std::vector<std::pair<std::string, std::string>> damaged; // path, what its refusal says
    for (std::size_t i = 0; i < base::testsupport::headerDamages.size(); ++i) {
        const base::testsupport::HeaderDamage& damage = base::testsupport::headerDamages[i];
        const fs::path copy = folder_ / ("damaged-" + std::to_string(i) + ".so");
        ASSERT_TRUE(base::testsupport::writeDamagedCopy(TENVOL_DPF_MVERB, copy, damage)) << damage.name;
        damaged.emplace_back(copy.string(), damage.fault);
        const std::string info = run("info " + copy.string());
        const std::size_t at =
            info.find("Exception Thrown:ImageLoad for VST plug-in " + copy.string() + " failed: its ");
        EXPECT_NE(at, std::string::npos) << damage.name << "\n" << info;
        EXPECT_NE(info.find(damage.fault, at), std::string::npos) << damage.name << "\n" << info;
        EXPECT_EQ(info.substr(std::max<std::size_t>(info.size(), 11) - 11), ".\nexit 255\n") << info;
    }
    for (const char* action : {"test-local ", "test "}) {
        const std::string tail = summary(base::testsupport::commandOutput(
            "ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0 " + std::string(TENVOL_PLUGIN_HOST) + " " + action +
            folder_.string() + " 2>/dev/null; echo \"exit $?\""));
        EXPECT_NE(tail.find("Passed plugins:\n\n    " + (folder_ / "MVerb-vst.so").string() + "\n"),
                  std::string::npos)
            << action << "\n"
            << tail;
        for (const auto& [path, fault] : damaged) {
            const std::size_t at = tail.find("\n    " + path + ":");
            EXPECT_NE(at, std::string::npos) << action << path << "\n" << tail;
            EXPECT_NE(tail.find(fault, at), std::string::npos) << action << path << "\n" << tail;
        }
        EXPECT_NE(tail.find("\nPassed : 1 Failed: 7\nexit 7\n"), std::string::npos) << action << "\n" << tail;
    }
}

using RealPluginTesterSlow = RealPluginTester;

TEST_F(RealPluginTesterSlow, AllThePackagesLibrariesPassInBothKinds)
{
    std::vector<std::string> libraries = packageLibraries();
    // The shared library of lsp's set is no plug-in, and amsynth's DSSI form no VST.
    libraries.erase(std::remove_if(libraries.begin(), libraries.end(),
                                   [](const std::string& path) {
                                       return path == TENVOL_LSP_SHARED ||
                                              path.find("/vst/") == std::string::npos;
                                   }),
                    libraries.end());
    const int count = link(libraries);
    if (count == 0)
        GTEST_SKIP() << "none of the packages is installed";
    expectBothKindsPass(count);
}

} // namespace
