/*
 * Runs the mapping natives on real files in a temporary folder that each test makes and removes. A
 * test writes a file, maps it to get a handle, reads or writes memory at the handle's address, and
 * unmaps it. The failure cases check that the handle is 0, and that an exception is raised for a
 * null path but not for a path that cannot be mapped.
 */
#include "native/testsupport/JniTest.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace native {
namespace {

using testsupport::callStatic;
using testsupport::takeJavaException;

const std::string mappedFile = std::string(testsupport::nativePlatform) + "MemoryMappedFile";

class MemoryMappedFileTest : public testsupport::JniTest
{
protected:
    void SetUp() override
    {
        JniTest::SetUp();
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder);
        JniTest::TearDown();
    }

    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = (folder / name).string();
        // The stream is a temporary, closed at the end of this statement, so the content is in the
        // file before the path is returned for mapping.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // Takes a jstring rather than a std::string so that tests can pass null or a name with a NUL
    // inside.
    jlong map(jstring path, bool writable)
    {
        return callStatic<jlong>(env, mappedFile, "mapFile", "(Ljava/lang/String;Z)J", path,
                                 writable ? JNI_TRUE : JNI_FALSE);
    }
    jlong address(jlong handle) { return callStatic<jlong>(env, mappedFile, "getAddress", "(J)J", handle); }
    jlong length(jlong handle) { return callStatic<jlong>(env, mappedFile, "getLength", "(J)J", handle); }
    jboolean unmap(jlong handle) { return callStatic<jboolean>(env, mappedFile, "unmap", "(J)Z", handle); }

    // The process id in the name keeps test processes running at the same time from removing each
    // other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tenvol-native-mapped-" + std::to_string(getpid()));
};

TEST_F(MemoryMappedFileTest, MapsTheWholeFileReadOnly)
{
    const std::string content = "mapped content\n";
    const jlong handle = map(string(write("file", content)), false);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(length(handle), static_cast<jlong>(content.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(address(handle)), content.size()), content);
    EXPECT_TRUE(unmap(handle));
}

TEST_F(MemoryMappedFileTest, WritesThroughAWritableViewReachTheFile)
{
    const std::string path = write("file", "0123456789");
    const jlong handle = map(string(path), true);
    ASSERT_NE(handle, 0);
    // Overwrites the bytes at offsets 2 and 3, so "0123456789" becomes "01ab456789"; the file's
    // length stays the same.
    std::memcpy(reinterpret_cast<char*>(address(handle)) + 2, "ab", 2);
    EXPECT_TRUE(unmap(handle));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "01ab456789");
}

TEST_F(MemoryMappedFileTest, LengthsOfFourGibibytesAndMoreKeepAllTheirBits)
{
    // Sparse, mapped read-only and never touched.
    const std::string path = write("large", "");
    // 2^32 + 1 is 4294967297, which cut to 32 bits would be 1, so a length narrowed on its way to
    // Java shows.
    constexpr jlong size = (jlong{1} << 32) + 1;
    std::filesystem::resize_file(path, size);
    const jlong handle = map(string(path), false);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(length(handle), size);
    EXPECT_TRUE(unmap(handle));
}

TEST_F(MemoryMappedFileTest, WhatCannotBeMappedGivesZeroWithoutAnException)
{
    const std::string empty = write("empty", "");
    const struct
    {
        const char* what;
        std::string path;
        bool writable;
    } cases[] = {
        {"empty file", empty, false},
        {"missing file", (folder / "missing").string(), false},
        {"folder", folder.string(), false},
        {"folder for writing", folder.string(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(map(string(c.path), c.writable), 0) << c.what;
        // The handle 0 is the whole report of these failures; no Java exception may be left
        // pending beside it.
        EXPECT_FALSE(env->ExceptionCheck()) << c.what;
    }
}

TEST_F(MemoryMappedFileTest, ThePathEndsAtItsFirstNul)
{
    const std::string path = write("file", "x");
    std::u16string units(path.begin(), path.end());
    // The length 7 counts the NUL and the six characters of ".other". Without it the literal would
    // end at its NUL and add nothing.
    units += std::u16string(u"\0.other", 7);
    const jlong handle = map(testsupport::javaString(env, units), false);
    // Only the part before the NUL names an existing file, so a handle other than 0 shows that the
    // rest was ignored.
    EXPECT_NE(handle, 0);
    EXPECT_TRUE(unmap(handle));
}

TEST_F(MemoryMappedFileTest, NullPathRaisesNullPointerExceptionAndUnmapOfZeroDoesNothing)
{
    EXPECT_EQ(map(nullptr, false), 0);
    // Takes the pending exception before the next call into Java, which must not be made with one
    // pending.
    EXPECT_EQ(takeJavaException(env).className, "java.lang.NullPointerException");
    EXPECT_TRUE(unmap(0));
}

} // namespace
} // namespace native
