/*
 * Feeds UTF-8 bytes through a pipe into a StdInputStream and checks what comes out as bytes, lines
 * and code points. A test writes to the pipe and usually closes the writing end, which is what the
 * stream sees as the end of input. The cases cover well-formed text, malformed sequences and a
 * sequence that arrives in two pieces. The pipe has to outlive the stream's reads, because the
 * stream is given only the bare descriptor.
 */
#include "base/core/StdInputStream.h"

#include "base/core/SmartPtr.h"
#include "base/core/UTF16LEEncoding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace base::core {
namespace {

// A pipe standing in for the console: what the test writes is what the user typed.
class Console
{
public:
    Console()
    {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        reader_ = ends[0];
        writer_ = ends[1];
    }
    ~Console()
    {
        // Harmless after a test has already ended the input, since endInput() leaves writer_ at -1
        // and the descriptor is not closed twice.
        endInput();
        close(reader_);
    }
    void type(const std::string& text)
    {
        EXPECT_EQ(write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void endInput()
    {
        if (writer_ >= 0)
            close(writer_);
        writer_ = -1;
    }
    int descriptor() const { return reader_; }

private:
    int reader_;
    int writer_;
};

TEST(StdInputStream, TurnsTypedUtf8IntoUtf16Lines)
{
    Console console;
    SmartPtr<StdInputStream> input(new StdInputStream(console.descriptor()));
    console.type("h\xC3\xA9llo\nsecond line\n\xF0\x9F\x98\x80");
    console.endInput();

    EXPECT_EQ(input->readByte(), 'h') << "the first byte of the line, low byte first";
    EXPECT_EQ(input->readByte(), 0);
    // The two reads above used up the whole unit of 'h', so the line starts at the next character.
    EXPECT_EQ(input->readLine(), String("\xC3\xA9llo"));
    EXPECT_EQ(input->readLine(UTF16LEEncoding::instance()), String("second line"));
    // U+1F600 arrives as the units D83D DE00, which readCharacter() joins.
    EXPECT_EQ(input->readCharacter(), 0x1F600u);
    char buffer[4];
    EXPECT_EQ(input->read(buffer, sizeof buffer), 0u) << "the end of the input";
    EXPECT_EQ(input->read(buffer, sizeof buffer), 0u);
}

TEST(StdInputStream, BytesThatAreNotUtf8BecomeReplacementCharacters)
{
    Console console;
    SmartPtr<StdInputStream> input(new StdInputStream(console.descriptor()));
    // a stray continuation byte, a bad continuation, an overlong form, an encoded surrogate,
    // and a sequence cut off by the end of the input
    console.type("a\x80"
                 "b\xE2"
                 "Ac\xC0\xAF"
                 "d\xED\xA0\x80"
                 "e\xE2\x82");
    console.endInput();
    // E2 before 'A' costs one replacement and keeps the 'A'; C0 AF gives two, ED A0 80 three, and
    // the unfinished E2 82 two.
    const String expected("a\xEF\xBF\xBD"
                          "b\xEF\xBF\xBD"
                          "Ac\xEF\xBF\xBD\xEF\xBF\xBD"
                          "d\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                          "e\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(input->readLine(), expected);
}

TEST(StdInputStream, WaitsForTheRestOfASequence)
{
    Console console;
    SmartPtr<StdInputStream> input(new StdInputStream(console.descriptor()));
    console.type("\xE2");
    // The pause lets the reader meet the lone E2 first, so it has to wait for more input.
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        console.type("\x82\xAC");
    });
    EXPECT_EQ(input->readCharacter(), 0x20ACu);
    typist.join();
}

} // namespace
} // namespace base::core
