/*
 * Checks the naming rules for recordings with a table of accepted and refused inputs, then checks
 * folder creation on a real temporary folder. The naming test needs no disk, as it only compares
 * text and reasons.
 */
#include "engine/core/recording/RecordingFileName.h"

#include "engine/core/files/WaveFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace engine {
namespace {

// Names inside the project's "recordings" folder, and the names that would leave it refused.
TEST(RecordingFileName, NamesStayInsideTheProjectsRecordingsFolder)
{
    struct Case
    {
        const char* directory;
        const char* base;
        std::int32_t number;
        const char* expected; // null: refused
    };
    // The sign of a number follows the separating dash, so -3 ends in "--3". Single dots and
    // spaces in a base name are kept as they are.
    const Case cases[] = {
        {"P", "Audio", 1, "P/recordings/Audio-1.wav"},
        {"P", "Audio", 2, "P/recordings/Audio-2.wav"},
        {"/home/u/song", "Bass take", -3, "/home/u/song/recordings/Bass take--3.wav"},
        {"", "Audio", 1, nullptr},
        {"P", "", 1, nullptr},
        {"P", "../Audio", 1, nullptr},
        {"P", "..", 1, nullptr},
        {"P", "a/b", 1, nullptr},
        {"P", "line\nbreak", 1, nullptr},
        {"P", "tab\t", 1, nullptr},
        {"P\x01", "Audio", 1, nullptr},
        {"P", "a.b", 1, "P/recordings/a.b-1.wav"},
    };
    for (const Case& c : cases) {
        std::string why;
        const auto name = makeRecordingFileName(c.directory, c.base, c.number, &why);
        // A refusal must also explain itself, so the else branch checks that the reason was filled
        // in.
        if (c.expected) {
            ASSERT_TRUE(name) << c.base << ": " << why;
            EXPECT_EQ(*name, c.expected);
        } else {
            EXPECT_FALSE(name) << c.directory << " " << c.base;
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(RecordingFileName, MissingFoldersAboveTheFileAreMade)
{
    testing::TempFolder temp("recording-folders");
    // Three levels, "a", "b" and "recordings", are absent at first, so making only the last one
    // would not be enough.
    const std::filesystem::path file = temp / "a" / "b" / "recordings" / "x-1.wav";
    ensureParentFolder(file.string());
    EXPECT_TRUE(std::filesystem::is_directory(file.parent_path()));
    ensureParentFolder(file.string()); // already there: nothing to do
    // A plain file now stands where a folder is needed, so "recordings" cannot be made below it
    // and the call has to throw.
    std::ofstream(temp / "plain") << "x";
    EXPECT_ANY_THROW(ensureParentFolder((temp / "plain" / "recordings" / "x-1.wav").string()));
}

} // namespace
} // namespace engine
