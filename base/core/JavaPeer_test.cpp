// Our typed values and wire strings against a real peer: a small Java program (base/peer/
// WirePeer.java) that uses the JDK's DataOutputStream and DataInputStream, compiled with javac
// when the test runs. Both sides write the same sequence; the bytes must agree in both directions.
#include "base/core/Exception.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

namespace base::core {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Takes code points instead of UTF-8 so that strings() can include lone surrogates such as 0xD83D,
// which have no valid UTF-8 form.
String codePoints(std::initializer_list<std::uint32_t> values)
{
    StringBuilder builder;
    for (std::uint32_t v : values)
        builder.appendChar(v);
    return builder.toString();
}

// The sequence of WirePeer.java, value for value.
const std::int32_t ints[] = {0,
                             1,
                             -1,
                             0x01020384,
                             std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(),
                             0x80,
                             0x7F000001};
// 0x0102030405060708 has eight different bytes, so any change of byte order shows.
const std::int64_t longs[] = {0, 0x0102030405060708LL, std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max(), -2};
const float floats[] = {1.5f,
                        -0.0f,
                        std::numeric_limits<float>::max(),
                        std::numeric_limits<float>::denorm_min(),
                        -std::numeric_limits<float>::infinity(),
                        0.1f};
const bool bools[] = {true, false};

// Covers the empty string, one- to four-byte UTF-8 characters, surrogates without their partner,
// and two long texts.
std::vector<String> strings()
{
    std::string longMixed;
    // 1500 two-byte characters and one four-byte character make 3004 bytes of UTF-8 but only 1501
    // code points, so a byte count and a character count cannot be confused unnoticed.
    for (int i = 0; i < 1500; ++i)
        longMixed += "\xC3\xA9";
    longMixed += "\xF0\x9F\x8E\xB5";
    return {String(),
            String("abc"),
            String("\xC3\xA9"),
            String("a\xC3\xA9"),
            String("\xF0\x9F\x98\x80"),
            String("\x7F"),
            String("Gr\xC3\xBC\xC3\x9F"
                   "e, \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1, "
                   "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF, "
                   "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D, \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9D\x84\x9E"),
            codePoints({'x', 0xD83D}),
            codePoints({0xD800, 'A'}),
            codePoints({0xDC00, 'b'}),
            String(std::string(3000, 'k').c_str()),
            String(longMixed.c_str())};
}

// The order here is a contract with readAll and the Java program: a value added or moved in one
// place must be added or moved in all three.
Bytes writeAll()
{
    Bytes bytes;
    VectorOutputStream out(bytes);
    // Each int goes out twice, big-endian first, so the mode has to take effect between two
    // neighbouring writes.
    for (std::int32_t v : ints) {
        out.setEndianMode(OutputStream::bigEndian);
        out.writeInt32(v);
        out.setEndianMode(OutputStream::littleEndian);
        out.writeInt32(v);
    }
    // There is no typed write of these: formats that need them write their machine-order bytes.
    for (std::int64_t v : longs)
        out.write(&v, sizeof v);
    for (float v : floats)
        out.write(&v, sizeof v);
    for (bool v : bools)
        out.writeByte(v ? 1 : 0);
    // The whole string list is written once per mode, so whatever writeString makes dependent on
    // the mode is compared in both orders.
    for (std::int32_t mode : {OutputStream::bigEndian, OutputStream::littleEndian}) {
        out.setEndianMode(mode);
        for (const String& s : strings())
            out.writeString(s);
    }
    return bytes;
}

// Consumes the bytes in the order of writeAll. EXPECT carries on after a mismatch, so one value
// read with the wrong size makes later ones fail too; look at the first failure.
void readAll(const Bytes& bytes)
{
    VectorInputStream in(bytes);
    for (std::int32_t v : ints) {
        in.setEndianMode(InputStream::bigEndian);
        EXPECT_EQ(in.readInt32(), v);
        in.setEndianMode(InputStream::littleEndian);
        EXPECT_EQ(in.readInt32(), v);
    }
    for (std::int64_t v : longs)
        EXPECT_EQ(in.readInt64Native(), v);
    // Compares bit patterns because == takes -0.0f and 0.0f for equal and would miss a lost sign.
    for (float v : floats)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(in.readFloatNative()), std::bit_cast<std::uint32_t>(v));
    for (bool v : bools)
        EXPECT_EQ(in.readBool(), v);
    for (std::int32_t mode : {InputStream::bigEndian, InputStream::littleEndian}) {
        in.setEndianMode(mode);
        for (const String& s : strings()) {
            const String read = in.readString();
            EXPECT_EQ(read.compareTo(s), 0) << "length " << s.length() << ", endian mode " << mode;
        }
    }
    // Nothing may be left over: an extra byte at the end would be read here instead of throwing.
    EXPECT_THROW(in.readByte(), EOSException);
}

// A file that cannot be opened gives an empty result, not an error, so the callers check the
// peer's exit status first.
Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The quotes keep the shell started by std::system from splitting a path at its spaces.
std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Compiles the Java program once for the whole suite; the directory and the outcome are static so
// that the tests share them.
class JavaPeerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
#if defined(TENVOL_JAVAC) && defined(TENVOL_JAVA)
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        directory = fs::temp_directory_path() / ("tenvol-wire-peer-" + std::to_string(getpid()));
        fs::create_directories(directory);
        const std::string compile = std::string(TENVOL_JAVAC) + " -d " + quoted(directory) + " " +
                                    quoted(TENVOL_WIRE_PEER_SOURCE) + " 2>&1";
        // The outcome is only recorded here; SetUp reports it as a failure of each test.
        compiled = std::system(compile.c_str()) == 0;
#endif
    }
    static void TearDownTestSuite()
    {
        // With an error_code, remove_all reports a failed cleanup there instead of throwing a
        // filesystem_error.
        std::error_code ignored;
        if (!directory.empty())
            fs::remove_all(directory, ignored);
    }
    void SetUp() override
    {
#if !defined(TENVOL_JAVAC) || !defined(TENVOL_JAVA)
        GTEST_SKIP() << "no JDK found when the build was configured";
#else
        // A fatal failure in SetUp keeps the test body from running without the compiled class.
        ASSERT_TRUE(compiled) << "javac failed";
#endif
    }
    // Hands back the status of std::system; 0 means that the command ran and reported success.
    static int runPeer(const std::string& arguments)
    {
#ifdef TENVOL_JAVA
        const std::string command =
            std::string(TENVOL_JAVA) + " -cp " + quoted(directory) + " WirePeer " + arguments;
        return std::system(command.c_str());
#else
        (void)arguments;
        // SetUp skips the tests in such a build, so this branch is there to let them compile.
        return -1;
#endif
    }

    static inline fs::path directory;
    static inline bool compiled = false;
};

TEST_F(JavaPeerTest, WeReadWhatJavaWritesAndWriteTheSameBytes)
{
    const fs::path javaBytes = directory / "from-java.bin";
    // Stops the test if the peer fails, as there would be no complete file to compare.
    ASSERT_EQ(runPeer("write " + quoted(javaBytes)), 0);
    const Bytes fromJava = readFile(javaBytes);
    readAll(fromJava);
    EXPECT_TRUE(writeAll() == fromJava) << "our bytes differ from the Java peer's";
}

TEST_F(JavaPeerTest, JavaReadsWhatWeWrite)
{
    const Bytes ours = writeAll();
    const fs::path ourFile = directory / "from-us.bin";
    {
        // The inner block closes the file, and so flushes it, before the Java process opens it.
        std::ofstream out(ourFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(ours.data()), static_cast<std::streamsize>(ours.size()));
    }
    const fs::path echoed = directory / "echoed.bin";
    ASSERT_EQ(runPeer("echo " + quoted(ourFile) + " " + quoted(echoed)), 0)
        << "the Java peer refused our bytes";
    // A zero exit status is not enough: the echoed file must also equal the input byte for byte.
    EXPECT_TRUE(readFile(echoed) == ours);
}

} // namespace
} // namespace base::core
