// The compact binary encoding's values against a real peer: a small Java program
// (olvest/io/peer/CompactPeer.java) that writes and reads them with the JDK's DataOutputStream and
// DataInputStream, compiled with javac when the test runs. Both sides write the same sequence; the
// bytes must agree in both directions.
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"

#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"
#include "base/testsupport/JavaPeer.h"

#include <gtest/gtest.h>

#include <bit>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace olvest::core {
namespace {

namespace fs = std::filesystem;
using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<std::uint8_t>;

// The sequence of CompactPeer.java, value for value.
const std::int32_t ints[] = {0,
                             1,
                             -1,
                             21,
                             0x01020384,
                             std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max()};
// The fourth value has eight different bytes, so a wrong byte order or a dropped byte changes the
// result.
const std::int64_t longs[] = {0,
                              1,
                              -2,
                              0x0102030405060708LL,
                              std::numeric_limits<std::int64_t>::min(),
                              std::numeric_limits<std::int64_t>::max()};
template <class T> std::vector<T> reals()
{
    using limits = std::numeric_limits<T>;
    // For floating-point types limits::min() is the smallest positive normal number, not the most
    // negative one; denorm_min() lies below it. Negative zero and NaN are the reason the checks
    // compare bits.
    return {T(0),
            -T(0),
            T(1.5),
            T(0.1),
            limits::max(),
            limits::denorm_min(),
            limits::min(),
            limits::infinity(),
            -limits::infinity(),
            limits::quiet_NaN()};
}
std::vector<double> doubles()
{
    std::vector<double> values = reals<double>();
    // Index 4 puts the extra value after 0.1 and before max(), giving eleven doubles. It is beyond
    // the range of float, so it cannot be in the shared list.
    values.insert(values.begin() + 4, -1e300);
    return values;
}
std::vector<String> strings()
{
    // Covers UTF-8 sequences of one to four bytes. 0x7f is the last code point that takes one byte
    // and U+0080 the first that takes two; the four-byte character is a surrogate pair in a Java
    // string. The last string's 300 characters exceed what a single length byte could count.
    return {"",
            "a",
            "ab",
            "node",
            "\xc3\xa9t\xc3\xa9",
            "\xe2\x82\xac uro",
            "\xf0\x9f\x8e\xb9 keys",
            "\x7f",
            "\xc2\x80",
            String(std::string(300, 'k').c_str())};
}

// The order of the writes is the format: readAll and the Java program must follow it step by step,
// so a value added here must be added there too.
Bytes writeAll()
{
    Bytes bytes;
    CompactBinaryObjectOutput out(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    for (std::int32_t v : ints)
        out.writeInt32(v);
    for (std::int64_t v : longs)
        out.writeInt64(v);
    for (float v : reals<float>())
        out.writeFloat(v);
    for (double v : doubles())
        out.writeDouble(v);
    for (const String& s : strings())
        out.writeString(s);
    out.writeDoubleArray(doubles());
    out.writeStringArray(strings());
    return bytes;
}

void readAll(const Bytes& bytes)
{
    CompactBinaryObjectInput in(SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)),
                                nullptr, SmartPtr<const ReadOptions>(&defaultReadOptions()));
    for (std::int32_t v : ints)
        EXPECT_EQ(in.readInt32(), v);
    for (std::int64_t v : longs)
        EXPECT_EQ(in.readInt64(), v);
    // Comparing the bits tells -0 from 0 and lets NaN match itself; with == the first difference
    // would go unnoticed and the second check would always fail.
    for (float v : reals<float>())
        EXPECT_EQ(std::bit_cast<std::uint32_t>(in.readFloat()), std::bit_cast<std::uint32_t>(v)) << v;
    for (double v : doubles())
        EXPECT_EQ(std::bit_cast<std::uint64_t>(in.readDouble()), std::bit_cast<std::uint64_t>(v)) << v;
    for (const String& s : strings())
        EXPECT_EQ(in.readString().compareTo(s), 0) << s.toUtf8();
    const std::vector<double> array = in.readDoubleArray();
    // Stops before the loop would index past a shorter list. A fatal assertion leaves only
    // readAll, so the calling test carries on.
    ASSERT_EQ(array.size(), doubles().size());
    for (std::size_t i = 0; i < array.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(array[i]), std::bit_cast<std::uint64_t>(doubles()[i])) << i;
    EXPECT_EQ(in.readStringArray(), strings());
    // One more read must hit the end, which shows that the sequence used up every byte.
    EXPECT_THROW(in.readByte(), base::core::EOSException);
}

Bytes readFile(const fs::path& path)
{
    // A file that cannot be opened gives an empty result, which then fails the caller's
    // comparison. Binary mode keeps line-end translation away from the bytes.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CompactBinaryJavaPeer : public ::testing::Test
{
protected:
    // Runs once for all tests of the fixture, so the Java sources are compiled a single time.
    // Without a JDK peer stays null, and SetUp skips each test before it could use it.
    static void SetUpTestSuite()
    {
        if (!base::testsupport::JavaPeer::available())
            return;
        peer = new base::testsupport::JavaPeer();
#if defined(TENVOL_COMPACT_PEER_SOURCE) && defined(TENVOL_WIRE_PEER_SOURCE)
        // If the build leaves either source macro undefined, compiled stays false and the tests
        // fail in SetUp instead of being skipped.
        compiled = peer->compile({TENVOL_COMPACT_PEER_SOURCE, TENVOL_WIRE_PEER_SOURCE});
#endif
    }
    static void TearDownTestSuite()
    {
        delete peer;
        peer = nullptr;
    }
    void SetUp() override
    {
        if (!base::testsupport::JavaPeer::available())
            GTEST_SKIP() << "no JDK found when the build was configured";
        ASSERT_TRUE(compiled) << "javac failed";
    }
    static int runPeer(const std::vector<fs::path>& arguments, const char* what)
    {
        std::string command;
        for (const std::string& word : peer->command("CompactPeer"))
            command += base::testsupport::JavaPeer::quoted(word) + " ";
        // The mode word goes in unquoted, so it must be a plain word such as write or echo; the
        // paths are quoted and may contain spaces.
        command += what;
        for (const fs::path& argument : arguments)
            command += " " + base::testsupport::JavaPeer::quoted(argument.string());
        return std::system(command.c_str());
    }

    static inline base::testsupport::JavaPeer* peer = nullptr;
    static inline bool compiled = false;
};

TEST_F(CompactBinaryJavaPeer, weReadWhatJavaWritesAndWriteTheSameBytes)
{
    const fs::path javaBytes = peer->directory() / "from-java.bin";
    ASSERT_EQ(runPeer({javaBytes}, "write"), 0);
    const Bytes fromJava = readFile(javaBytes);
    // Reading checks the decoder by value, and the comparison after it checks the encoder byte for
    // byte.
    readAll(fromJava);
    EXPECT_TRUE(writeAll() == fromJava) << "our bytes differ from the Java peer's";
}

TEST_F(CompactBinaryJavaPeer, javaReadsWhatWeWrite)
{
    const Bytes ours = writeAll();
    const fs::path ourFile = peer->directory() / "from-us.bin";
    {
        // The inner scope closes the file, which flushes it before the Java program opens it.
        std::ofstream out(ourFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(ours.data()), static_cast<std::streamsize>(ours.size()));
    }
    const fs::path echoed = peer->directory() / "echoed.bin";
    ASSERT_EQ(runPeer({ourFile, echoed}, "echo"), 0) << "the Java peer refused our bytes";
    // The program writes back what it decoded, so equal bytes show that it understood each value
    // and not merely that it accepted the file.
    EXPECT_TRUE(readFile(echoed) == ours);
}

} // namespace
} // namespace olvest::core
