/*
 * Checks the registry's text form at two levels. The first two tests hand text straight to
 * parseRegistryText, one for lookups in a good store and one for the exact message of each refused
 * line. The last writes the same good store to a hive file in a temporary folder and goes through
 * RegistryKey::open, which adds the cases of a missing and an unreadable file.
 */
#include "base/core/Registry.h"

#include "base/core/Exception.h"
#include "base/testsupport/DialogStandIn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace base::core {
namespace {

// Mixes line endings, indentation, both comment signs and two spellings of the same ancestors. The
// literal is broken after \x9F because a hex escape takes in every hex digit that follows, and the
// next letter is an "e".
const char* const store = "; the stand-in registry\n"
                          "[SOFTWARE\\ASIO\\Driver One]\r\n"
                          "\"CLSID\"=\"{0B6DC3A8-0000-4C1A-B3C2-000000000001}\"\n"
                          "\"Description\"=\"Stra\xC3\x9F"
                          "e \\\"A\\\" \\\\ B\"\n"
                          "\n"
                          "  [software\\asio\\Driver Two]\n"
                          "@=\"default\"\n"
                          "\"Channels\"=dword:0000001F\n"
                          "\"channels\"=dword:ffffffff\n"
                          "# a comment\n"
                          "[SOFTWARE\\JavaSoft]\n";

TEST(Registry, KeysSubkeysAndValues)
{
    const auto parsed = parseRegistryText(store, String("test.reg"));
    std::optional<RegistryKey> asio = openRegistryKey(parsed, String("Software\\Asio"));
    ASSERT_TRUE(asio); // implied by its subkeys
    // The spelling comes from the first header, not from the path asked for or the lower-case
    // second header.
    EXPECT_EQ(asio->path().toUtf8(), "SOFTWARE\\ASIO");
    const std::vector<String> subkeys = asio->subkeyNames();
    ASSERT_EQ(subkeys.size(), 2u);
    EXPECT_EQ(subkeys[0].toUtf8(), "Driver One");
    EXPECT_EQ(subkeys[1].toUtf8(), "Driver Two");
    EXPECT_TRUE(asio->valueNames().empty());

    std::optional<RegistryKey> one = asio->openSubkey(String("driver one"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->readString(String("description"))->toUtf8(), "Stra\xC3\x9F"
                                                                "e \"A\" \\ B");
    EXPECT_FALSE(one->readDword(String("Description"))); // a text, not a number
    EXPECT_FALSE(one->value(String("Missing")));

    // The outer backslashes are dropped before the lookup.
    std::optional<RegistryKey> two = openRegistryKey(parsed, String("\\SOFTWARE\\ASIO\\Driver Two\\"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->readString(String(""))->toUtf8(), "default");
    EXPECT_EQ(two->readDword(String("CHANNELS")), 0xffffffffu); // the later line wins
    // The default value and "Channels"; the line with "channels" replaced a value and added none.
    EXPECT_EQ(two->valueNames().size(), 2u);

    EXPECT_TRUE(openRegistryKey(parsed, String("SOFTWARE\\JavaSoft")));
    EXPECT_FALSE(openRegistryKey(parsed, String("SOFTWARE\\JavaSoft\\Java Runtime Environment")));
    // "SOFTWARE" and "software" fold to one key, so the root has a single subkey.
    EXPECT_EQ(openRegistryKey(parsed, String(""))->subkeyNames().size(), 1u); // the root
}

TEST(Registry, MalformedTextNamesFileAndLine)
{
    const struct
    {
        const char* text;
        // The part after the file name; the check below puts the fixed beginning in front and
        // compares the whole message.
        const char* message;
    } cases[] = {
        {"\"A\"=\"b\"\n", "line 1: value outside a key"},
        {"[K\n", "line 1: a key's name must end with ]"},
        {"[K]\n[\\]\n", "line 2: empty key name"},
        {"[K]\n\"A\"=\"b\n", "line 2: unterminated quoted text"},
        {"[K]\n\"A\"=\"b\\n\"\n", "line 2: unknown escape in a quoted text"},
        {"[K]\n\"A\" \"b\"\n", "line 2: expected = after the value's name"},
        {"[K]\n\"A\"=dword:123456789\n", "line 2: a dword needs one to eight hexadecimal digits"},
        {"[K]\n\"A\"=dword:\n", "line 2: a dword needs one to eight hexadecimal digits"},
        {"[K]\n\"A\"=\"b\" x\n", "line 2: text after the value"},
        {"[K]\n\"A\"=\"\xE9\"\n", "line 2: text that is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parseRegistryText(c.text, String("x.reg"));
            // Reached only when the parser accepts the text.
            ADD_FAILURE() << "no exception";
        } catch (const IOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), std::string("Malformed registry file x.reg ") + c.message);
        }
    }
}

TEST(Registry, HiveFilesLiveUnderTheConfigFolder)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs in parallel processes out of each other's folder.
    const fs::path folder = fs::temp_directory_path() / ("tenvol-registry-test-" + std::to_string(getpid()));
    fs::create_directories(folder / "tenvol/registry");
    testsupport::ScopedEnvironment config("XDG_CONFIG_HOME", folder.string());
    EXPECT_EQ(registryHiveFile(RegistryHive::LocalMachine).toUtf8(),
              (folder / "tenvol/registry/HKEY_LOCAL_MACHINE.reg").string());

    // No file: no keys, no error.
    EXPECT_FALSE(RegistryKey::open(RegistryHive::LocalMachine, String("SOFTWARE")));

    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before open reads it.
    std::ofstream(folder / "tenvol/registry/HKEY_LOCAL_MACHINE.reg") << store;
    std::optional<RegistryKey> two =
        RegistryKey::open(RegistryHive::LocalMachine, String("SOFTWARE\\ASIO\\Driver Two"));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->readDword(String("Channels")), 0xffffffffu);
    // Only the local machine's hive has a file so far.
    EXPECT_FALSE(RegistryKey::open(RegistryHive::CurrentUser, String("SOFTWARE")));

    // A folder where the file should be cannot be read.
    fs::create_directories(folder / "tenvol/registry/HKEY_CLASSES_ROOT.reg");
    EXPECT_THROW(RegistryKey::open(RegistryHive::ClassesRoot, String("CLSID")), IOException);
    fs::remove_all(folder);
}

} // namespace
} // namespace base::core
