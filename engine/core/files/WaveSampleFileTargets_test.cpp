// What a render does to the entry at its path: a new file is made and kept only when the render
// closes it; what was there before is replaced only when it is a regular file and only at close,
// and anything else (a link, a pipe, a device, a folder) is refused and left alone.
#include "engine/core/files/WaveSampleFile.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace engine {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a comparison with known text fails
// instead of throwing.
std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the text is flushed and the file closed by the end of the
// statement, before a writer looks at the path.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Names are gathered without following links and without descending into folders. Comparing the
// whole set also catches a temporary file that a render left behind under another name.
std::set<std::string> entriesOf(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// One kind of entry at the output path, with a way to make it and the state expected after each of
// the two endings of a render.
struct Target
{
    const char* name;
    // Makes what stands at folder/"out.wav" before the render; false when this host cannot.
    std::function<bool(const fs::path& folder)> make;
    // True when open itself must throw; the render then gets no further, and both endings have to
    // leave the entry as it was.
    bool refused;
    // What the folder holds after a render that failed and after one that closed its file.
    std::function<void(const fs::path& folder)> afterFailure;
    std::function<void(const fs::path& folder)> afterSuccess;
};

// symlink_status looks at the entry itself, so a link to a good file does not pass as a regular
// file. The size is the 80-byte header plus 2 channels of 2 bytes, 84 in all, an even count
// without a pad byte.
void expectWav(const fs::path& path)
{
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    const std::string bytes = contentOf(path);
    ASSERT_EQ(bytes.size(), std::size_t(WaveSampleFile::headerBytes + 4)); // one 16-bit stereo frame
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
}

TEST(WaveFileWriterTargets, ARenderWritesOnlyWhatItCreates)
{
    // Serves both endings, as a refused open never reaches the samples. The text behind the link
    // shows that nothing was written through it, and the set of names that nothing was added
    // beside it.
    const auto unchanged = [](const fs::path& folder) {
        EXPECT_EQ(contentOf(folder / "target"), "kept");
        EXPECT_TRUE(fs::is_symlink(folder / "out.wav"));
        EXPECT_EQ(entriesOf(folder), (std::set<std::string>{"out.wav", "target"}));
    };
    const Target targets[] = {
        {"nothing there", [](const fs::path&) { return true; }, false,
         [](const fs::path& folder) { EXPECT_EQ(entriesOf(folder), std::set<std::string>{}); },
         [](const fs::path& folder) {
             expectWav(folder / "out.wav");
             EXPECT_EQ(entriesOf(folder), std::set<std::string>{"out.wav"});
         }},
        {"a regular file, replaced only at close",
         [](const fs::path& folder) {
             writeText(folder / "out.wav", "old take");
             return true;
         },
         false,
         [](const fs::path& folder) {
             // The old text must survive a render that did not close, and no second name may
             // remain from the attempt.
             EXPECT_EQ(contentOf(folder / "out.wav"), "old take");
             EXPECT_EQ(entriesOf(folder), std::set<std::string>{"out.wav"});
         },
         [](const fs::path& folder) {
             expectWav(folder / "out.wav");
             EXPECT_EQ(entriesOf(folder), std::set<std::string>{"out.wav"});
         }},
        {"a symbolic link to a file",
         [](const fs::path& folder) {
             writeText(folder / "target", "kept");
             fs::create_symlink("target", folder / "out.wav");
             return true;
         },
         true, unchanged, unchanged},
        {"a dangling symbolic link",
         [](const fs::path& folder) {
             // Opening this path for writing in the ordinary way would follow the link and create
             // "absent"; the expected set of names rules that out.
             fs::create_symlink("absent", folder / "out.wav");
             return true;
         },
         true, [](const fs::path& folder) { EXPECT_EQ(entriesOf(folder), std::set<std::string>{"out.wav"}); },
         [](const fs::path& folder) { EXPECT_EQ(entriesOf(folder), std::set<std::string>{"out.wav"}); }},
        {"a named pipe with a reader",
         [](const fs::path& folder) { return ::mkfifo((folder / "out.wav").c_str(), 0600) == 0; }, true,
         [](const fs::path& folder) { EXPECT_TRUE(fs::is_fifo(folder / "out.wav")); },
         [](const fs::path& folder) { EXPECT_TRUE(fs::is_fifo(folder / "out.wav")); }},
        {"a device node",
         [](const fs::path& folder) {
             // Making a device node commonly needs privileges, so a failure here means that the
             // case is skipped, not that the test fails.
             return ::mknod((folder / "out.wav").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         },
         true, [](const fs::path& folder) { EXPECT_TRUE(fs::is_character_file(folder / "out.wav")); },
         [](const fs::path& folder) { EXPECT_TRUE(fs::is_character_file(folder / "out.wav")); }},
        {"a folder",
         [](const fs::path& folder) {
             fs::create_directory(folder / "out.wav");
             return true;
         },
         true, [](const fs::path& folder) { EXPECT_TRUE(fs::is_directory(folder / "out.wav")); },
         [](const fs::path& folder) { EXPECT_TRUE(fs::is_directory(folder / "out.wav")); }},
    };
    const fs::path root = fs::path(::testing::TempDir()) / "wave-file-writer-targets";
    const float frame[2] = {0.25f, -0.25f};
    for (const Target& target : targets) {
        // Each entry is made twice, as the two endings leave different things behind: without
        // close the destructor discards the file, with close it is put at its path.
        for (const bool closes : {false, true}) {
            SCOPED_TRACE(std::string(target.name) + (closes ? ", closed" : ", failed"));
            // Starting from an empty folder keeps the entry of the previous run from changing what
            // the exact name sets see.
            fs::remove_all(root);
            fs::create_directories(root);
            if (!target.make(root)) {
                std::cout << "skipped: " << target.name << " cannot be made here\n";
                continue;
            }
            // A reader keeps a writer's open of the pipe from waiting.
            const int reader = ::open((root / "out.wav").c_str(), O_RDONLY | O_NONBLOCK);
            const base::core::String path = base::core::String::fromUtf8((root / "out.wav").c_str());
            {
                // The inner scope matters: the writer has to be destroyed before the folder is
                // examined, because its destructor is what removes an unclosed file.
                WaveSampleFile writer;
                try {
                    writer.setFormat({0, PCM16, 2, 44100});
                    writer.open(path, 0, WaveSampleFile::write);
                    // Reached only when open did not throw, so this line catches a refusal that
                    // did not happen, while the handler below catches one that was not expected.
                    EXPECT_FALSE(target.refused);
                    EXPECT_TRUE(writer.writeInterleaved(frame, 1));
                    if (closes)
                        writer.close();
                } catch (const base::core::IOException& refusal) {
                    EXPECT_TRUE(target.refused) << refusal.getMessage().toUtf8();
                    EXPECT_EQ(refusal.getMessage().toUtf8(), "Could not create file \"" +
                                                                 (root / "out.wav").string() +
                                                                 "\": not a regular file");
                }
            } // a writer that is not closed discards its file, as a failed render does
            // The open above gives -1 where nothing stands at the path or a link dangles, and
            // there is then nothing to close.
            if (reader >= 0)
                ::close(reader);
            (closes ? target.afterSuccess : target.afterFailure)(root);
        }
    }
    fs::remove_all(root);
}

// Both refusals must carry the full path and the system's error text, and neither may leave an
// entry behind.
TEST(WaveFileWriterTargets, AMissingFolderOrBadFormatIsRefusedWithThePath)
{
    const fs::path root = fs::path(::testing::TempDir()) / "wave-file-writer-refusals";
    fs::remove_all(root);
    fs::create_directories(root);
    struct Case
    {
        const char* name;
        fs::path path;
        SampleFormat format;
        // The percent sign marks where the quoted path goes; it is filled in per case because the
        // folder differs between hosts.
        const char* message;
    } cases[] = {
        {"missing folder", root / "absent" / "out.wav", PCM16,
         "Could not create file \"%\": No such file or directory"},
        {"format not written", root / "out.wav", PCM32,
         "Unsupported sample format for \"%\": Invalid argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveSampleFile writer;
        std::string expected = c.message;
        // Only the first percent sign is replaced, and both messages have exactly one. A message
        // without one would make replace throw out_of_range.
        expected.replace(expected.find('%'), 1, c.path.string());
        try {
            writer.setFormat({0, c.format, 2, 44100});
            writer.open(base::core::String::fromUtf8(c.path.c_str()), 0, WaveSampleFile::write);
            // An open that succeeds throws nothing, so without this line the missing refusal would
            // go by unnoticed.
            ADD_FAILURE() << "opened";
        } catch (const base::core::IOException& refusal) {
            EXPECT_EQ(refusal.getMessage().toUtf8(), expected);
        }
        EXPECT_FALSE(writer.isOpen());
        // For the missing folder this shows that "absent" was not created to make room; for the
        // 32-bit format it shows that the refusal leaves no empty file. PCM32 can be read but not
        // written.
        EXPECT_EQ(entriesOf(root), std::set<std::string>{});
    }
    fs::remove_all(root);
}

} // namespace
} // namespace engine
