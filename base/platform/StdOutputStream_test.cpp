/*
 * Checks the way from UTF-16 little endian bytes to UTF-8 on a stdio stream. The conversion tests
 * write to a temporary file and read it back, including a surrogate pair split over two writes and
 * a stream that refuses output. The last test uses the process-wide standard streams instead, with
 * descriptor 1 redirected to a temporary file while it runs. That redirection affects the whole
 * process, so anything else printed meanwhile would land in the captured text.
 */
#include "base/core/StdOutputStream.h"

#include "base/core/Exception.h"
#include "base/core/SmartPtr.h"
#include "base/core/StandardStreams.h"
#include "base/core/UTF16LEEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace base::core {
namespace {

// Everything written so far to a temporary stdio stream.
std::string contentOf(std::FILE* file)
{
    // A stdio stream must be flushed or repositioned between writing and reading. Reading to the
    // end leaves the position there, so a later write appends.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, got);
    return text;
}

struct ConversionCase
{
    const char* what;
    std::string utf16le;
    std::string utf8;
};

TEST(StdOutputStream, HandsUtf16UnitsToTheConsoleAsUtf8)
{
    // The lengths are explicit because the text holds zero bytes, at which a plain C string would
    // stop. E9 00 AC 20 is the units 00E9 and 20AC.
    const ConversionCase cases[] = {
        {"a line", std::string("a\0b\0c\0\n\0", 8), "abc\n"},
        {"a last odd byte is dropped", std::string("a\0b\0c", 5), "ab"},
        {"two-byte and three-byte forms", std::string("\xE9\0\xAC\x20", 4), "\xC3\xA9\xE2\x82\xAC"},
        {"a surrogate pair", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
        {"a lone low surrogate", std::string("\x00\xDCx\0", 4), "\xEF\xBF\xBDx"},
        {"a high surrogate before a non-surrogate", std::string("\x3D\xD8x\0", 4), "\xEF\xBF\xBDx"},
        {"U+0000 passes", std::string("\0\0", 2), std::string("\0", 1)},
    };
    for (const ConversionCase& c : cases) {
        std::FILE* file = std::tmpfile();
        SmartPtr<StdOutputStream> stream(new StdOutputStream(file));
        stream->write(c.utf16le.data(), c.utf16le.size());
        EXPECT_EQ(contentOf(file), c.utf8) << c.what;
        std::fclose(file);
    }
}

TEST(StdOutputStream, JoinsASurrogatePairSplitBetweenWrites)
{
    std::FILE* file = std::tmpfile();
    SmartPtr<StdOutputStream> stream(new StdOutputStream(file));
    stream->write("\x3D\xD8", 2);
    // Half a pair produces no output, not even a replacement character, until the next unit
    // decides.
    EXPECT_EQ(contentOf(file), "");
    stream->write("\x00\xDE", 2);
    EXPECT_EQ(contentOf(file), "\xF0\x9F\x98\x80");
    std::fclose(file);
}

TEST(StdOutputStream, ConsoleErrorsThrow)
{
    // A stream opened only for reading makes fwrite fail at once, without needing a full device.
    std::FILE* readOnly = std::fopen("/dev/null", "r");
    ASSERT_NE(readOnly, nullptr);
    SmartPtr<StdOutputStream> stream(new StdOutputStream(readOnly));
    try {
        stream->write("a\0", 2);
        FAIL();
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Error writing data");
    }
    std::fclose(readOnly);
}

// Sends the process's standard output to a temporary file for the life of the object.
class CapturedStandardOutput
{
public:
    CapturedStandardOutput()
    {
        // Pushes out text buffered earlier, which would otherwise end up in the capture.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        file_ = std::tmpfile();
        dup2(fileno(file_), STDOUT_FILENO);
    }
    ~CapturedStandardOutput()
    {
        // Has to come before descriptor 1 is restored, or captured text still in the buffer would
        // go to the real output.
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        std::fclose(file_);
    }
    std::string text()
    {
        std::fflush(stdout);
        std::string content;
        char buffer[256];
        for (off_t offset = 0;;) {
            // Descriptor 1 shares its file offset with file_. pread leaves that offset alone, so
            // later output is appended after what was read here.
            const ssize_t got = pread(fileno(file_), buffer, sizeof buffer, offset);
            if (got <= 0)
                break;
            content.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
        return content;
    }

private:
    int saved_;
    std::FILE* file_;
};

TEST(StandardStreams, PrintLinesAsUtf8AndKeepUnflushedText)
{
    ASSERT_TRUE(standardOutput);
    ASSERT_TRUE(standardError);
    ASSERT_TRUE(standardInput);
    EXPECT_EQ(&standardOutput->getEncoding(), &UTF16LEEncoding::instance());
    EXPECT_EQ(&standardInput->getEncoding(), &UTF16LEEncoding::instance());

    CapturedStandardOutput captured;
    standardOutput->writeLine(String("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"));
    EXPECT_EQ(captured.text(), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\n");
    standardOutput->writeText("not flushed");
    // text() flushes the C library's stdout, so the missing words must still be held in
    // standardOutput's own buffer.
    EXPECT_EQ(captured.text(), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\n") << "only a flush shows text";
    standardOutput->writeLine(String(" now"));
    EXPECT_EQ(captured.text(), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\nnot flushed now\n");
}

} // namespace
} // namespace base::core
