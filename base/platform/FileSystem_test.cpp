/*
 * Checks the path rules and the local file system against the real system. The path tests mostly
 * compare strings, driven by tables of cases; the file tests work in a temporary folder that is
 * made before each test and removed after it. Most of them address files by portable path and keep
 * the native path beside it, because error messages show the native one. The file system object is
 * one shared instance, so what a test changes is on disk, or in the process's working folder, and
 * has to be put back there.
 */
#include "base/core/LocalFileSystem.h"

#include "base/core/Exception.h"
#include "base/core/Path.h"
#include "base/core/UTF16LEEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace base::core {
namespace {

namespace fs = std::filesystem;

// The path rules: a portable path is the native absolute path without its leading "/".
struct PathCase
{
    // Picks the function to call in apply; the table and that chain of comparisons must use the
    // same spelling.
    const char* operation;
    const char* path;
    const char* name; // appendPath only
    const char* expected;
};

// Runs one table row and gives the result as UTF-8, so a mismatch prints as readable text.
std::string apply(const PathCase& c)
{
    // Made a std::string so that == below compares the text and not two pointers.
    const std::string operation = c.operation;
    const FileSystem& fileSystem = LocalFileSystem::instance();
    String result;
    if (operation == "toNativePath")
        result = fileSystem.toNativePath(c.path);
    else if (operation == "fromNativePath")
        result = FileSystem::fromNativePath(c.path);
    else if (operation == "parentPath")
        result = parentPath(c.path);
    else if (operation == "fileName")
        result = fileName(c.path);
    else if (operation == "appendPath")
        result = appendPath(c.path, c.name);
    else if (operation == "removeFileExtension")
        result = removeFileExtension(c.path);
    return result.toUtf8();
}

TEST(Paths, FollowThePortableRule)
{
    // toNativePath puts a "/" before each element: "C//x" splits into "C", "" and "x" and gives
    // "/C//x", while the empty path has no elements and gives "". For removeFileExtension only a
    // dot in the last element counts, and only the last such dot: "C/Plug.ins/Synth" stays whole
    // and "Synth.tar.gz" loses just ".gz".
    const PathCase cases[] = {
        {"toNativePath", "C/dir/name", "", "/C/dir/name"},
        {"toNativePath", "C", "", "/C"},
        {"toNativePath", "", "", ""},
        {"toNativePath", "C/dir/", "", "/C/dir"}, // a trailing "/" adds no element
        {"toNativePath", "C//x", "", "/C//x"},    // "//" is an empty element
        {"toNativePath", "/x", "", "//x"},
        {"toNativePath", "home/a b/c:d\\e", "", "/home/a b/c:d\\e"}, // ":" and "\" are plain characters here
        {"fromNativePath", "/C/dir/name", "", "C/dir/name"},
        {"fromNativePath", "/home/a/b", "", "home/a/b"},
        {"fromNativePath", "/", "", ""},
        {"fromNativePath", "/home/a/", "", "home/a/"},
        {"fromNativePath", "/c:d\\e", "", "c:d\\e"},
        {"parentPath", "C/dir/name", "", "C/dir"},
        {"parentPath", "C/dir/", "", "C/dir"},
        {"parentPath", "/x", "", ""},
        {"parentPath", "name", "", ""},
        {"parentPath", "", "", ""},
        {"fileName", "C/dir/name", "", "name"},
        {"fileName", "name", "", "name"},
        {"fileName", "C/dir/", "", ""},
        {"appendPath", "", "name", "name"},
        {"appendPath", "C/dir", "", "C/dir"},
        {"appendPath", "C/dir", "x", "C/dir/x"},
        {"appendPath", "C/dir/", "x", "C/dir//x"}, // nothing is collapsed
        {"removeFileExtension", "C/Plugins/Synth.so", "", "C/Plugins/Synth"},
        {"removeFileExtension", "C/Plug.ins/Synth", "", "C/Plug.ins/Synth"},
        {"removeFileExtension", "C/Plugins/.so", "", "C/Plugins/"},
        {"removeFileExtension", "Synth.tar.gz", "", "Synth.tar"},
        {"removeFileExtension", "Synth", "", "Synth"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(apply(c), c.expected) << c.operation << "(\"" << c.path << "\", \"" << c.name << "\")";
}

TEST(Paths, NativeRoundTrip)
{
    const FileSystem& fileSystem = LocalFileSystem::instance();
    // None of these ends in "/": a trailing one would not come back, since "/home/a/" becomes
    // "home/a/" and then "/home/a".
    for (const char* native : {"/home/a/b", "/C/dir/name", "/tmp/gr\xC3\xBC\xC3\x9F/\xE2\x82\xAC"})
        EXPECT_EQ(fileSystem.toNativePath(FileSystem::fromNativePath(native)), String(native));
}

// What a user types is taken from the working folder, never from "/".
TEST(Paths, RelativeNativePathsStartAtTheWorkingFolder)
{
    // The working folder belongs to the whole process, so it is remembered here and restored at
    // the end for the tests that follow.
    const fs::path before = fs::current_path();
    const fs::path folder = fs::temp_directory_path() / ("tenvol-relative-" + std::to_string(getpid()));
    fs::create_directories(folder / "sub");
    fs::current_path(folder);
    // The portable form of the working folder, its native path without the leading "/", with which
    // the relative results must begin.
    const std::string base = folder.string().substr(1);
    const struct
    {
        const char* native;
        std::string expected;
    } cases[] = {
        {".", base},
        {"./", base},
        {"sub", base + "/sub"},
        {"./sub/./x.so", base + "/sub/x.so"},
        {"sub//x.so", base + "/sub/x.so"},
        {"../x", base + "/../x"}, // the system follows ".."
        {"", ""},                 // nothing given stays nothing
    };
    // In "./sub/./x.so" the elements are ".", "sub", "." and "x.so"; the two dots are dropped and
    // the others are appended to the base.
    for (const auto& c : cases)
        EXPECT_EQ(FileSystem::fromNativePath(c.native).toUtf8(), c.expected) << c.native;
    // Goes the whole way round: the relative name becomes portable, then native again, and must
    // still reach the folder made above.
    EXPECT_TRUE(LocalFileSystem::instance().isDirectory(FileSystem::fromNativePath("sub")));
    // With "/" as the working folder the base is empty, so no separator may be put before the
    // first element: "tmp" and not "/tmp". It also moves the process out of the folder that is
    // removed below.
    fs::current_path("/");
    EXPECT_EQ(FileSystem::fromNativePath("tmp").toUtf8(), "tmp");
    EXPECT_EQ(FileSystem::fromNativePath(".").toUtf8(), "");
    fs::current_path(before);
    fs::remove_all(folder);
}

TEST(Paths, TheFileSystemObjectIsNeverDeleted)
{
    LocalFileSystem& fileSystem = LocalFileSystem::instance();
    {
        // Letting go of the last smart pointer must not destroy the shared instance, which other
        // code goes on using.
        SmartPtr<FileSystem> held(&fileSystem);
    }
    EXPECT_EQ(&LocalFileSystem::instance(), &fileSystem);
    // Uses the object after the pointer is gone, since an unchanged address alone would not show
    // that it still works.
    EXPECT_TRUE(fileSystem.isDirectory("tmp"));
}

// A fresh temporary folder per test, named by its portable path.
class LocalFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at once apart; whatever an earlier run left
        // under that name is removed before the folder is made.
        native_ = fs::temp_directory_path() / ("tenvol-files-test-" + std::to_string(getpid()));
        fs::remove_all(native_);
        fs::create_directories(native_);
        // Converted by the code under test, so the tests in this class also rely on fromNativePath
        // being right for absolute paths.
        root_ = FileSystem::fromNativePath(native_.c_str());
    }
    void TearDown() override { fs::remove_all(native_); }

    String path(const char* relative) const { return appendPath(root_, relative); }
    // The same file as path(relative), spelled the way error messages show it.
    std::string native(const char* relative) const { return (native_ / relative).string(); }

    // Turns an expected failure into a string to compare. An action that does not throw gives "no
    // exception", so the mismatch explains itself; exceptions other than IOException pass through
    // and fail the test.
    static std::string messageOf(const std::function<void()>& action)
    {
        try {
            action();
        } catch (const IOException& e) {
            return e.getMessage().toUtf8();
        }
        return "no exception";
    }

    static std::string readAll(const SmartPtr<InputStream>& stream)
    {
        std::string text;
        char buffer[7]; // odd and small, so reads come back in pieces
        // A read of 0 bytes means the end. Shorter reads before it are normal, so only the bytes
        // actually received are appended.
        while (const std::uint64_t got = stream->read(buffer, sizeof buffer))
            text.append(buffer, got);
        return text;
    }

    LocalFileSystem& files_ = LocalFileSystem::instance();
    fs::path native_;
    String root_;
};

TEST_F(LocalFiles, TextFilesRoundTrip)
{
    const String file = path("text.txt");
    // Holds characters of one, two, three and four UTF-8 bytes, the last being beyond the 16-bit
    // range.
    const String text("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80\nline two");
    files_.writeTextFile(file, text);
    EXPECT_TRUE(files_.isFile(file));
    // The size is in bytes, not characters, so it is compared with the length of the UTF-8 form.
    EXPECT_EQ(files_.fileSize(file), static_cast<std::int64_t>(text.toUtf8().size()));
    EXPECT_EQ(readAll(files_.openForReading(file)), text.toUtf8());

    files_.writeTextFile(file, "short"); // replaces the content
    EXPECT_EQ(readAll(files_.openForReading(file)), "short");

    files_.writeTextFile(file, "ab", &UTF16LEEncoding::instance());
    // Two bytes for each letter, low byte first, and no byte order mark in front. The length is
    // given because the expected text contains zero bytes, which would end a plain literal early.
    EXPECT_EQ(readAll(files_.openForReading(file)), std::string("a\0b\0", 4));
    // The reader has to be told the encoding as well; readLine decodes with the one given at
    // opening.
    EXPECT_EQ(files_.openForReading(file, &UTF16LEEncoding::instance())->readLine(), String("ab"));
}

TEST_F(LocalFiles, WritingGoesThroughABufferUntilClosed)
{
    const String file = path("buffered.bin");
    SmartPtr<OutputStream> out = files_.openForWriting(file);
    std::string big(5000, 'x');
    out->write("abc", 3);
    // The size comes from the system, which does not know of bytes still held in the process.
    EXPECT_EQ(files_.fileSize(file), 0) << "three bytes wait in the buffer";
    out->write(big.data(), big.size());
    // Closing must pass on whatever is still buffered: 3 + 5000 = 5003 bytes.
    out->close();
    EXPECT_EQ(files_.fileSize(file), 5003);
}

TEST_F(LocalFiles, FoldersAreListedCreatedAndDeleted)
{
    files_.writeTextFile(path("a"), "");
    files_.createDirectory(path("b"));
    // mkdir reports that the name exists, which is accepted only because a folder is there; a file
    // of that name is an error, as a later test shows.
    files_.createDirectory(path("b")); // exists already: fine

    std::vector<String> names = files_.listDirectory(root_);
    // The system lists entries in no promised order, so they are sorted before comparing. The
    // expected list also shows that "." and ".." are left out.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<String>{"a", "b"}));

    // The paths are appended to what the vector already holds, so the first entry must survive and
    // the sort below starts after it.
    std::vector<String> paths = {"kept"};
    files_.listDirectoryPaths(root_, paths);
    std::sort(paths.begin() + 1, paths.end());
    EXPECT_EQ(paths, (std::vector<String>{"kept", path("a"), path("b")}));

    // A folder that cannot be opened gives an empty list, not an exception; callers that must tell
    // missing from empty have to ask exists or isDirectory.
    EXPECT_TRUE(files_.listDirectory(path("missing")).empty());
    EXPECT_TRUE(files_.listDirectory(path("a")).empty()) << "a file lists nothing";

    EXPECT_TRUE(files_.isDirectory(path("b")));
    EXPECT_FALSE(files_.isFile(path("b")));
    // A folder counts as 0 whatever size the system keeps for it.
    EXPECT_EQ(files_.fileSize(path("b")), 0);
    files_.deleteDirectory(path("b"));
    EXPECT_FALSE(files_.exists(path("b")));
    files_.deleteFile(path("a"));
    EXPECT_FALSE(files_.exists(path("a")));
}

TEST_F(LocalFiles, CreateDirectoriesMakesEveryMissingAncestor)
{
    // The first ancestor exists already, so createDirectories has to go on from it and make only
    // the levels below.
    files_.createDirectory(path("x"));
    const String deep = path("x/y/z/1/2/3");
    files_.createDirectories(deep);
    EXPECT_TRUE(files_.isDirectory(path("x/y")));
    EXPECT_TRUE(files_.isDirectory(deep));
    files_.createDirectories(deep); // nothing to do
    // The empty path has nothing to create and must not throw.
    files_.createDirectories("");

    // a file in the way: the ancestors made before it stay
    files_.writeTextFile(path("x/y/file"), "");
    // The message names the element that stopped the work, "x/y/file", and not the deeper path
    // that was asked for.
    EXPECT_EQ(messageOf([&] { files_.createDirectories(path("x/y/file/sub/deeper")); }),
              "Could not create directory " + native("x/y/file") + ": File exists");
}

TEST_F(LocalFiles, BadRequestsGiveTheMessageWithTheSystemsText)
{
    files_.writeTextFile(path("file"), "content");
    files_.createDirectory(path("folder"));
    // Makes the folder non-empty, which is what lets the deleteDirectory case below fail.
    files_.writeTextFile(path("folder/inside"), "");

    const struct
    {
        // The actions run in the loop below, not while the table is built. They share one folder
        // on disk, but each is meant to fail and change nothing, so their order does not matter.
        std::function<void()> action;
        std::string message;
    } cases[] = {
        {[&] { files_.fileSize(path("missing")); },
         "Could not determine size of file " + native("missing") + ": No such file or directory"},
        {[&] { files_.deleteFile(path("missing")); },
         "Could not delete file " + native("missing") + ": No such file or directory"},
        {[&] { files_.deleteFile(path("folder")); },
         "Could not delete file " + native("folder") + ": Is a directory"},
        {[&] { files_.createDirectory(path("file")); },
         "Could not create directory " + native("file") + ": File exists"},
        {[&] { files_.createDirectory(path("missing/sub")); },
         "Could not create directory " + native("missing/sub") + ": No such file or directory"},
        {[&] { files_.deleteDirectory(path("folder")); },
         "Could not delete directory " + native("folder") + ": Directory not empty"},
        {[&] { files_.deleteDirectory(path("file")); },
         "Could not delete directory " + native("file") + ": Not a directory"},
        {[&] { files_.openForReading(path("missing")); },
         "Could not open file \"" + native("missing") + "\" for reading: No such file or directory"},
        {[&] { files_.openForReading(path("folder")); },
         "Could not open file \"" + native("folder") + "\" for reading: Is a directory"},
        {[&] { files_.openForWriting(path("missing/new")); },
         "Could not open file \"" + native("missing/new") + "\" for writing: No such file or directory"},
        {[&] { files_.writeTextFile(path("folder"), "x"); },
         "Could not open file \"" + native("folder") + "\" for writing: Is a directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageOf(c.action), c.message);

    // The three queries answer false for a missing path, where fileSize and deleteFile throw.
    EXPECT_FALSE(files_.exists(path("missing")));
    EXPECT_FALSE(files_.isFile(path("missing")));
    EXPECT_FALSE(files_.isDirectory(path("missing")));
    // Several cases aimed a folder operation at this file, so its content is read once more at the
    // end.
    EXPECT_EQ(readAll(files_.openForReading(path("file"))), "content") << "nothing was harmed";
}

} // namespace
} // namespace base::core
