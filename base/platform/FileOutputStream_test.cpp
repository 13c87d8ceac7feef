/*
 * Exercises the output and input streams on real files in a temporary folder made anew for each
 * test. Written bytes are checked by reading the file back through a separate standard stream,
 * which shows when they leave the output stream's buffer. Failures are checked down to the exact
 * message, including the system's own text for the error, so the expected strings depend on
 * English Linux error texts.
 */
#include "base/core/FileOutputStream.h"

#include "base/core/Exception.h"
#include "base/core/FileInputStream.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace base::core {
namespace {

namespace fs = std::filesystem;

class FileStreams : public ::testing::Test
{
protected:
    // The process id keeps test programs running side by side out of each other's folder. An
    // earlier run may have left a folder of the same name, so it is removed first.
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("tenvol-streams-test-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const char* name) const { return (folder_ / name).string(); }
    // Opens the file on its own, so it sees only bytes that have left the tested stream's buffer.
    static std::string contentOf(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
};

TEST_F(FileStreams, WritesOpenEmptiesAndCloseHandsOver)
{
    const std::string file = path("out.bin");
    std::ofstream(file) << "old content that must go";
    {
        SmartPtr<FileOutputStream> out(new FileOutputStream(file.c_str()));
        EXPECT_EQ(contentOf(file), "old content that must go") << "constructing touches nothing";
        out->open();
        // Opening alone empties the file, before anything is written.
        EXPECT_EQ(contentOf(file), "");
        out->writeByte('a');
        out->write("bc", 2);
        // The most significant byte goes first: 0x01020304 becomes 01 02 03 04.
        out->writeInt32(0x01020304);
        out->flush();
        // 1 + 2 + 4 = 7 bytes, visible to another reader only because of the flush.
        EXPECT_EQ(contentOf(file), std::string("abc\x01\x02\x03\x04", 7));
        out->write("d", 1);
        out->close();
        out->close(); // nothing left to close
        // The literal is split because "d" is a hex digit: "\x04d" would be read as one escape.
        EXPECT_EQ(contentOf(file), std::string("abc\x01\x02\x03\x04"
                                               "d",
                                               8));
    }
    {
        SmartPtr<FileOutputStream> out(new FileOutputStream(file.c_str()));
        out->open();
        out->write("e", 1);
    } // destroyed open: closed without a word, the bytes are written
    EXPECT_EQ(contentOf(file), "e");
}

TEST_F(FileStreams, FailuresNameTheQuotedPath)
{
    const std::string missing = path("no-folder/out.bin");
    SmartPtr<FileOutputStream> out(new FileOutputStream(missing.c_str()));
    try {
        out->open();
        // FAIL returns from the test rather than throwing, so the handler below does not swallow
        // it.
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(),
                  "Could not open file \"" + missing + "\" for writing: No such file or directory");
    }
    try {
        // The failed open left no handle, so the write reports "Bad file descriptor" and not the
        // earlier reason.
        out->write("x", 1); // never opened
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Error writing to file \"" + missing + "\": Bad file descriptor");
    }

    // a full device: the bytes wait in the handle's buffer, so flush or close reports it
    SmartPtr<FileOutputStream> full(new FileOutputStream("/dev/full"));
    full->open();
    // A single byte fits in the buffer, so this succeeds although the device takes nothing.
    full->write("x", 1);
    try {
        full->flush();
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Could not flush file \"/dev/full\": No space left on device");
    }
}

TEST_F(FileStreams, InputReadsToTheEndAndThenGivesNothing)
{
    const std::string file = path("in.bin");
    std::ofstream(file, std::ios::binary) << "hello";
    SmartPtr<FileInputStream> in = FileInputStream::create(file.c_str());
    char buffer[16];
    EXPECT_EQ(in->readByte(), 'h');
    // readByte took the "h", so a request for 16 bytes gives the remaining 4.
    EXPECT_EQ(in->read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(std::string(buffer, 4), "ello");
    EXPECT_EQ(in->read(buffer, sizeof buffer), 0u);
    // Unlike read, readFully treats too few bytes as an error.
    EXPECT_THROW(in->readFully(buffer, 1), EOSException);
    in->close();
    in->close(); // a second close does nothing

    const std::string empty = path("empty.bin");
    // Opening creates the file; the temporary stream closes it at the end of the statement.
    std::ofstream(empty).flush();
    EXPECT_EQ(FileInputStream::create(empty.c_str())->read(buffer, sizeof buffer), 0u);
}

TEST_F(FileStreams, InputOpenFailuresGiveNoStream)
{
    // The folder needs its own case because fopen accepts it for reading, and create has to refuse
    // it separately.
    for (const std::string& bad : {path("missing.bin"), folder_.string()}) {
        SmartPtr<FileInputStream> in;
        try {
            in = FileInputStream::create(bad.c_str());
            ADD_FAILURE() << bad;
        } catch (const IOException& e) {
            const std::string reason =
                bad == folder_.string() ? "Is a directory" : "No such file or directory";
            EXPECT_EQ(e.getMessage().toUtf8(), "Could not open file \"" + bad + "\" for reading: " + reason);
        }
        // create threw before the assignment, so the pointer is still empty.
        EXPECT_FALSE(in);
    }
}

} // namespace
} // namespace base::core
