// The host program's tool actions run as the program on the test plug-ins: listing, metadata,
// and the tester in both kinds, against the expected texts in fixtures/.
#include "pluginhost/PluginPrinters.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include "base/core/StdStringOutputStream.h"
#include "base/testsupport/CommandOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using base::core::SmartPtr;
using base::core::String;

// Most checks here start the built program through a shell, capture its standard output with the
// exit code appended as a last line, and compare that with literals or with fixture texts whose
// placeholder is replaced by the real path. The printer tests instead call the printers in this
// process on instances and messages made by hand. Tests that need files work in a temporary
// folder, and the tester runs use copies made there, because a run saves a bank beside the
// library. This constant is the folder the test plug-ins are copied or loaded from.
const fs::path plugins = TENVOL_TESTPLUGIN_DIR;

// Standard output (standard error dropped unless asked for) and the exit code as "exit N".
std::string run(const std::string& arguments, const std::string& errors = "/dev/null")
{
    // The redirection belongs to the program alone, and the echo runs after it whatever its
    // result, so a run that fails still ends in a line such as "exit 255". The arguments go in
    // unquoted: the shell splits them at spaces into the program's entries.
    return base::testsupport::commandOutput(std::string(TENVOL_PLUGIN_HOST) + " " + arguments + " 2>" +
                                            errors + "; echo \"exit $?\"");
}

// The same with the working folder given.
std::string runIn(const fs::path& folder, const std::string& arguments)
{
    // The program starts after the cd, so a relative program path would be looked up from the new
    // folder. If the cd fails, the program is skipped and the printed code is that of the cd.
    return base::testsupport::commandOutput("cd '" + folder.string() + "' && " +
                                            std::string(TENVOL_PLUGIN_HOST) + " " + arguments +
                                            " 2>/dev/null; echo \"exit $?\"");
}

std::string readFile(const fs::path& path)
{
    // A file that cannot be opened gives an empty string and no exception, so a missing output or
    // fixture shows up as a mismatch in the comparison.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string fixture(const char* name, const std::string& placeholder, const std::string& value)
{
    std::string text = readFile(fs::path(TENVOL_SOURCE_DIR) / "pluginhost/fixtures" / name);
    // Replaces each occurrence of the placeholder. The search starts from the beginning again
    // after a replacement, so the value must not contain the placeholder, or the loop would not
    // end.
    for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
        text.replace(at, placeholder.size(), value);
    return text;
}

// Splits at newlines. The final newline adds no empty entry, but blank lines inside count:
// "a\n\nb\n" gives three entries. The line counts below rely on this.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// A folder of its own for each test.
class ToolFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tenvol-host-tools-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override
    {
        // With an error code the removal reports failure without throwing. Symbolic links are
        // removed as links and not followed, so the link back up made by the listing test does no
        // harm here.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // Makes a one-byte file along with its parent folders. That is enough for the listing, which
    // goes by the name and does not need a library that loads.
    fs::path touch(const std::string& relative)
    {
        const fs::path path = folder_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    // Copies a test plug-in into the folder, under another name if one is given. The copy throws
    // if the target is already there or its parent folder is missing, so subfolders have to be
    // made first.
    fs::path copyPlugin(const std::string& name, const std::string& as = "")
    {
        const fs::path target = folder_ / (as.empty() ? name : as);
        fs::copy_file(plugins / name, target);
        return target;
    }

    fs::path folder_;
};

using PluginListing = ToolFolder;

TEST_F(PluginListing, NamesEveryLibraryOfAFileOrATreeOnce)
{
    const fs::path synth = touch("Synth.so");
    touch("Synth.SO");
    touch("readme.txt");
    touch("A/a.so");
    touch("A/deeper/d.so");
    touch(".hidden/h.so");
    touch("B/b.so.txt");
    // A link back up would walk for ever; a link across is walked like a folder of its own.
    fs::create_directory_symlink(folder_, folder_ / "B/up");
    // The same two libraries are now reachable by two paths, and both are expected: A/a.so and
    // also B/across/a.so.
    fs::create_directory_symlink(folder_ / "A", folder_ / "B/across");

    EXPECT_EQ(run("list " + synth.string()), synth.string() + "\nexit 0\n");
    // The suffix is compared with its case: the file exists, so this is no error, but nothing is
    // listed and the exit code is 0.
    EXPECT_EQ(run("list " + (folder_ / "Synth.SO").string()), "exit 0\n");

    std::vector<std::string> listed = lines(run("list " + folder_.string()));
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back(), "exit 0");
    listed.pop_back();
    // Depth first: a folder's libraries come together.
    const auto a = std::find(listed.begin(), listed.end(), (folder_ / "A/a.so").string());
    const auto d = std::find(listed.begin(), listed.end(), (folder_ / "A/deeper/d.so").string());
    ASSERT_TRUE(a != listed.end() && d != listed.end());
    // A folder's own files and its subfolders may come in either order, so a.so can stand just
    // before or just after d.so. The distance has to be taken before the sort below, which moves
    // the entries.
    EXPECT_EQ(std::abs(a - d), 1);
    // The order in which a folder's entries are read is not fixed, so both lists are sorted.
    // Comparing whole lists also catches a library listed twice.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const char* name :
         {"Synth.so", "A/a.so", "A/deeper/d.so", ".hidden/h.so", "B/across/a.so", "B/across/deeper/d.so"})
        expected.push_back((folder_ / name).string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

TEST_F(PluginListing, InfoPrintsOneBlockPerPlugInAndEndsWithItsCode)
{
    for (const auto& [library, expected] : {std::pair{plugins / "tvt-gain.so", "info-gain.txt"},
                                            std::pair{plugins / "tvt-shell.so", "info-shell.txt"}})
        EXPECT_EQ(run("info " + library.string()), fixture(expected, "@LIBRARY@", library.string()));

    const std::string text = (plugins / "tvt-text.so").string();
    // The exception text is expected on standard output, since run() drops standard error. The
    // library is found but cannot be loaded, and the code -1 arrives as 255.
    EXPECT_EQ(run("info " + text), "Printing plug-in meta data for " + text +
                                       " ...\n\nException Thrown:ImageLoad for VST plug-in " + text +
                                       " failed.\nexit 255\n");
    const std::string noEntry = (plugins / "tvt-noentry.so").string();
    EXPECT_NE(run("info " + noEntry)
                  .find("\nException Thrown:Couldn't find main function for VST plug-in " + noEntry +
                        "\nexit 255\n"),
              std::string::npos);
}

TEST_F(PluginListing, InfoFileWritesExactlyWhatInfoPrints)
{
    const fs::path library = plugins / "tvt-shell.so";
    const fs::path output = folder_ / "info.txt";
    std::ofstream(output) << "left from before, longer than nothing";
    // The entry between the output file and the library has no effect; the library is the last
    // entry. Standard output stays empty apart from the exit line, because the text goes to the
    // file.
    EXPECT_EQ(run("info-file " + output.string() + " ignored " + library.string()), "exit 0\n");
    // The fixture was written for the output of run() and ends in the exit line, which the file
    // lacks, so it is added before comparing. Equality also shows that the old contents are gone.
    EXPECT_EQ(readFile(output) + "exit 0\n", fixture("info-shell.txt", "@LIBRARY@", library.string()));
}

// Paths as a user types them in a plug-in folder, or in the folder above it: taken from the working
// folder, never from "/".
TEST_F(PluginListing, RelativePathsAreTakenFromTheWorkingFolder)
{
    fs::create_directories(folder_ / "plugs");
    copyPlugin("tvt-gain.so", "plugs/tvt-gain.so");
    const std::string library = (folder_ / "plugs/tvt-gain.so").string();
    const auto inPlugs = [&](const std::string& arguments) { return runIn(folder_ / "plugs", arguments); };
    const auto inFolder = [&](const std::string& arguments) { return runIn(folder_, arguments); };

    // The listing prints absolute paths with the dot and the trailing slash resolved, whereas the
    // metadata heading below repeats the path just as it was typed.
    EXPECT_EQ(inPlugs("list ."), library + "\nexit 0\n");
    EXPECT_EQ(inFolder("list ./plugs/"), library + "\nexit 0\n");
    EXPECT_EQ(inPlugs("info tvt-gain.so"), fixture("info-gain.txt", "@LIBRARY@", "tvt-gain.so"));
    EXPECT_EQ(inFolder("info-file info.txt x plugs/tvt-gain.so"), "exit 0\n");
    EXPECT_EQ(readFile(folder_ / "info.txt") + "exit 0\n",
              fixture("info-gain.txt", "@LIBRARY@", "plugs/tvt-gain.so"));
    // The first run leaves a bank in the folder, but that is no library, so the second run still
    // counts one.
    for (const char* action : {"test .", "test-local ."}) {
        const std::string output = inPlugs(action);
        const std::size_t at = output.rfind("Passed plugins:\n");
        ASSERT_NE(at, std::string::npos) << output;
        EXPECT_EQ(output.substr(at),
                  "Passed plugins:\n\n    " + library + "\n\n\nPassed : 1 Failed: 0\nexit 0\n")
            << action;
    }
}

// The printers on an instance whose answers the test sets.
class DeviceTypeInstance final : public pluginhost::testing::FakePluginInstance
{
public:
    using FakePluginInstance::FakePluginInstance;
    // Answers from the set below, so a test can choose any combination of types, including none.
    bool supportsDeviceType(std::int32_t type) override { return supported.count(type) > 0; }
    base::core::String getCategory() override
    {
        // Throws in the middle of the metadata, to show what the printer does when a plug-in call
        // fails partway.
        if (throwAtCategory)
            throw std::runtime_error("category");
        return FakePluginInstance::getCategory();
    }
    std::set<std::int32_t> supported;
    bool throwAtCategory = false;
};

std::string lastLine(const std::string& text)
{
    const std::vector<std::string> all = lines(text);
    return all.empty() ? "" : all.back();
}

TEST(PluginPrinters, OneDeviceTypeInTheRuleOrderAndAStopAtAFailure)
{
    auto host = SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost(44100, 256));
    // Several types may be supported but one is printed. Type 1 goes before 0, 0 before 2 and 3,
    // and 2 before 3: {0, 1} gives note_to_audio, while {0, 2, 3} gives audio_to_audio. An empty
    // set prints audio_to_audio as well.
    const struct
    {
        std::set<std::int32_t> supported;
        const char* printed;
    } cases[] = {
        {{0, 1}, "DeviceTypes:note_to_audio"}, {{0, 2, 3}, "DeviceTypes:audio_to_audio"},
        {{2, 3}, "DeviceTypes:note_to_note"},  {{3}, "DeviceTypes:audio_to_note"},
        {{}, "DeviceTypes:audio_to_audio"},
    };
    for (const auto& c : cases) {
        auto instance = SmartPtr<DeviceTypeInstance>::fromNew(new DeviceTypeInstance(*host, 1));
        instance->supported = c.supported;
        std::string text;
        base::core::StdStringOutputStream out(text);
        EXPECT_TRUE(pluginhost::printPluginMetaData(*instance, out, nullptr));
        EXPECT_EQ(lastLine(text), c.printed);
        // The count is the same for one, several or no supported types, so a second device type
        // line would be noticed.
        EXPECT_EQ(lines(text).size(), 13u);
    }
    auto failing = SmartPtr<DeviceTypeInstance>::fromNew(new DeviceTypeInstance(*host, 2));
    failing->throwAtCategory = true;
    std::string text;
    base::core::StdStringOutputStream out(text);
    const String name = String::fromUtf8("Member");
    // The exception stays inside the printer and comes back as false, with five lines in the text
    // in place of thirteen. The name passed in is the one printed on the name line.
    EXPECT_FALSE(pluginhost::printPluginMetaData(*failing, out, &name));
    EXPECT_EQ(lines(text).size(), 5u);
    EXPECT_EQ(lines(text)[2], "Name:Member");
}

TEST(PluginPrinters, ParametersProgramsRepliesAndNotifications)
{
    auto plain = SmartPtr<pluginhost::ParameterInfo>::fromNew(new pluginhost::ParameterInfo);
    plain->name = String::fromUtf8("Gain");
    plain->shortName = String::fromUtf8("G");
    plain->unit = String::fromUtf8("dB");
    plain->value = 0.25f;
    plain->category = String::fromUtf8("Levels");
    // A copy of the first parameter, so the changes below leave the plain one as it was and the
    // two printed blocks differ only by them.
    auto both = SmartPtr<pluginhost::ParameterInfo>::fromNew(new pluginhost::ParameterInfo(*plain));
    both->usesIntegerRange = true;
    both->isSwitch = true;
    both->minimum = -2;
    both->maximum = 4;
    both->value = 1.0f;
    auto state = SmartPtr<pluginhost::PluginInstanceState>::fromNew(new pluginhost::PluginInstanceState);
    state->parameters = {plain, both};
    state->programs = {
        SmartPtr<pluginhost::Program>::fromNew(new pluginhost::Program(String::fromUtf8("One"))),
        SmartPtr<pluginhost::Program>::fromNew(new pluginhost::Program(String::fromUtf8("Two")))};
    // The 64 has no line in the expected text. The two flag lines, the integer range and the
    // boolean, appear just for the parameter that sets them, and both can appear together.
    const pluginhost::CreatePluginInstanceReply reply(7, true, 2, 1, 64, state);

    std::string text;
    base::core::StdStringOutputStream out(text);
    pluginhost::printCreatePluginInstanceReply(reply, out);
    EXPECT_EQ(text,
              "Create plugin instance reply\nInstance id: 7\nAudio in channels: 2\nAudio out channels: 1\n"
              "Has GUI: true\n\nParameters:\n"
              "Name: Gain\nShort Name: G\nUnit: dB\nValue: 0.25\nCategory: Levels\n"
              "Name: Gain\nShort Name: G\nUnit: dB\nValue: 1.0\nCategory: Levels\n"
              "Is integer with range: -2 ... 4\nIs boolean\n"
              "\nPrograms:\nOne\nTwo\n");

    // The stream appends to this string, so emptying it lets the same stream serve for the
    // notifications.
    text.clear();
    // The null arguments are not needed for printing. A value or display change prints the
    // instance and the new value or text, without the parameter index 3; the begin and end of an
    // edit do print the index.
    pluginhost::printUpdateParameterNotification(
        pluginhost::UpdateParameterNotification(nullptr, 12, nullptr, 3, 0.5f), out);
    pluginhost::printUpdateParameterDisplayNotification(
        pluginhost::UpdateParameterDisplayNotification(nullptr, 12, nullptr, 3, String::fromUtf8("Gain"),
                                                       String::fromUtf8("-6 dB")),
        out);
    pluginhost::printBeginOrEndEditParameterNotification(
        pluginhost::BeginOrEndEditParameterNotification(nullptr, 12, 3, true), out);
    pluginhost::printBeginOrEndEditParameterNotification(
        pluginhost::BeginOrEndEditParameterNotification(nullptr, 12, 4, false), out);
    const std::string header = "PluginHostNotification for instance = 12\n";
    EXPECT_EQ(text, header + "value: 0.5\n" + header + "display: -6 dB\n" + header +
                        "Begin Edit Parameter 3\n" + header + "End Edit Parameter 4\n");
}

using PluginTester = ToolFolder;

TEST_F(PluginTester, AnEmptyFolderPrintsOnlyTheSummary)
{
    // The whole output is compared, not just the summary, so neither kind may log anything when
    // there is no library to test.
    for (const char* action : {"test", "test-local"})
        EXPECT_EQ(run(std::string(action) + " " + folder_.string()),
                  "Passed plugins:\n\n\n\nPassed : 0 Failed: 0\nexit 0\n")
            << action;
}

// Only the summary and what follows it: the log lines of threads interleave.
std::string summary(const std::string& output)
{
    // Searches from the end, so an earlier match in the log does not matter. Without a summary the
    // full output is returned, and a failed comparison then shows what happened.
    const std::size_t at = output.rfind("Passed plugins:\n");
    return at == std::string::npos ? output : output.substr(at);
}

TEST_F(PluginTester, BothKindsFailAnOverrunAndPassTheRestAlike)
{
    copyPlugin("tvt-gain.so");
    copyPlugin("tvt-overrun.so");
    // One expected text serves both kinds, so the sandboxed run has to report the overrun in the
    // same words as the run in this process.
    const std::string expected = fixture("test-gain-overrun.txt", "@FOLDER@", folder_.string());
    const std::string local = run("test-local " + folder_.string());
    EXPECT_EQ(summary(local), expected) << local;
    // The overrunning instance is still closed and destroyed.
    EXPECT_NE(local.find("Destroying plug-in instance\nPlugin instance destroyed\n"), std::string::npos);
    const std::string sandboxed = run("test " + folder_.string());
    EXPECT_EQ(summary(sandboxed), expected) << sandboxed;
    // Each run left its bank beside the library.
    EXPECT_TRUE(fs::is_regular_file(folder_ / "tvt-gain-test.fxb"));
    // The bank is named after the library's stem with "-test.fxb" added, and it is there even for
    // the library that fails.
    EXPECT_TRUE(fs::is_regular_file(folder_ / "tvt-overrun-test.fxb"));

    // More plug-ins, and the two kinds agree library by library.
    for (const char* name : {"tvt-chunk.so", "tvt-echo.so", "tvt-shell.so", "tvt-display.so", "tvt-text.so"})
        copyPlugin(name);
    // The two runs are compared with each other and not with a fixture. The set includes
    // tvt-text.so, so a library that fails to load must be reported alike too.
    EXPECT_EQ(summary(run("test-local " + folder_.string())), summary(run("test " + folder_.string())));
}

TEST_F(PluginTester, ANeighbourBankIsLoadedAtCreation)
{
    copyPlugin("tvt-gain.so", "Synth.so");
    const std::string first = run("test-local " + folder_.string());
    ASSERT_EQ(lastLine(first), "exit 0") << first;
    // No neighbour bank exists yet, so the name must be absent here; otherwise finding it later
    // would prove nothing.
    EXPECT_EQ(first.find("Loaded 1"), std::string::npos);
    // The bank the run saved, with a program renamed, as the neighbour of the next runs.
    std::string bank = readFile(folder_ / "Synth-test.fxb");
    const std::size_t name = bank.find("Program 1");
    ASSERT_NE(name, std::string::npos);
    // The new name has nine characters like the old one, hence the trailing space: the bank keeps
    // its size and the bytes after the name stay in place.
    bank.replace(name, 9, "Loaded 1 ");
    // The temporary stream is closed at the end of this statement, so the bank is complete on disk
    // before the program starts. Synth.fxb is the neighbour of Synth.so; a run saves to
    // Synth-test.fxb.
    std::ofstream(folder_ / "Synth.fxb", std::ios::binary) << bank;
    for (const char* action : {"test-local", "test"}) {
        const std::string output = run(std::string(action) + " " + folder_.string());
        EXPECT_EQ(lastLine(output), "exit 0") << output;
        EXPECT_NE(output.find("\nPrograms:\nProgram 0\nLoaded 1 \nProgram 2\n"), std::string::npos) << output;
    }
}

// The exit code counts the failed libraries up to the largest an exit code holds.
TEST_F(PluginTester, ManyFailuresExitWith255)
{
    // More failures than an exit code can hold. Cut down to eight bits, 300 would come out as 44,
    // and 256 would look like success; the expected code is therefore the limit 255, while the
    // summary still gives the full count.
    for (int i = 0; i < 300; ++i)
        fs::copy_file(plugins / "tvt-text.so", folder_ / ("text-" + std::to_string(i) + ".so"));
    const std::string output = run("test-local " + folder_.string());
    EXPECT_NE(output.find("\n\nPassed : 0 Failed: 300\nexit 255\n"), std::string::npos) << summary(output);
}

// The plug-in names its one program after the host process it runs in.
TEST_F(PluginTester, EachLibraryOfTheSandboxedRunHasAHostOfItsOwnNumberedFromOne)
{
    copyPlugin("tvt-connection.so", "a.so");
    copyPlugin("tvt-connection.so", "b.so");
    // Counts occurrences by searching on from one character after the last match. The patterns
    // below end in a newline, so "Connection 1" does not also match a longer number.
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    const std::string sandboxed = run("test " + folder_.string());
    EXPECT_EQ(lastLine(sandboxed), "exit 0") << sandboxed;
    // If both libraries shared one host, "Connection 1" would be counted twice and "Connection 2"
    // not at all.
    EXPECT_EQ(count(sandboxed, "\nPrograms:\nConnection 1\n"), 1u) << sandboxed;
    EXPECT_EQ(count(sandboxed, "\nPrograms:\nConnection 2\n"), 1u) << sandboxed;
    const std::string local = run("test-local " + folder_.string());
    EXPECT_EQ(count(local, "\nPrograms:\nIn process\n"), 2u) << local;
}

TEST_F(PluginTester, TheSandboxedRunOutlivesACrashingAndAHungPlugIn)
{
    copyPlugin("tvt-crash.so", "a-crash.so");
    copyPlugin("tvt-hang.so", "b-hang.so");
    copyPlugin("tvt-gain.so", "c-gain.so");
    // The file lies in the tested folder but is no library, so it does not change the counts.
    const fs::path errors = folder_ / "errors.txt";
    // Called through a relative path from another folder: the children are still this program.
    const std::string output = base::testsupport::commandOutput(
        "cd / && " + fs::relative(TENVOL_PLUGIN_HOST, "/").string() + " test " + folder_.string() + " 2>" +
        errors.string() + "; echo \"exit $?\"");
    const std::string tail = summary(output);
    // A passed library stands alone on its line, while a failed one is followed by a colon and
    // padding, so these patterns tell the two lists apart.
    EXPECT_NE(tail.find("    " + (folder_ / "c-gain.so").string() + "\n"), std::string::npos) << output;
    EXPECT_NE(tail.find("    " + (folder_ / "a-crash.so").string() + ":      "), std::string::npos) << output;
    EXPECT_NE(tail.find("    " + (folder_ / "b-hang.so").string() + ":      "), std::string::npos) << output;
    // The code is the number of failed libraries: the crashing and the hanging one, but not the
    // gain plug-in tested in the same run.
    EXPECT_EQ(lastLine(output), "exit 2");
    const std::string said = readFile(errors);
    EXPECT_NE(said.find("Remote plugin process died "), std::string::npos) << said;
    // The crashing plug-in's host dies in the render: the audio thread says so.
    EXPECT_NE(said.find("Error rendering audio: Communication lost with plugin host process\n"),
              std::string::npos)
        << said;
    // The hosts that ended normally said nothing.
    EXPECT_EQ(said.find("Lost connection on audio thread"), std::string::npos) << said;
}

} // namespace
