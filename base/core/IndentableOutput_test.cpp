/*
 * Drives the output over a stream that appends to a string, then compares both the text and the
 * tracked positions. The fixture gives each test a new output at offset, line and column 1 with
 * the default format, so expected columns follow from tab stops at 5, 9 and so on. The cases cover
 * padding, separators, line breaks, failing writes and raw characters.
 */
#include "base/core/IndentableOutput.h"

#include "base/core/ASCIIEncoding.h"
#include "base/core/Exception.h"
#include "base/core/StdStringOutputStream.h"

#include <gtest/gtest.h>

namespace base::core {
namespace {

class IndentableOutputTest : public ::testing::Test
{
protected:
    // Declared first because the stream is built on it; members are destroyed in reverse order, so
    // the string outlives the stream.
    std::string text;
    SmartPtr<StdStringOutputStream> stream{new StdStringOutputStream(text)};
    SmartPtr<IndentableOutput> out{new IndentableOutput(stream)};
};

TEST_F(IndentableOutputTest, IndentsWithTabs)
{
    out->writeLine(String("{"));
    out->indent();
    out->write(String("a"));
    EXPECT_EQ(text, "{\n\ta");
    // The tab moves from column 1 to 5, where the letter stands. The offsets are 1 for the brace,
    // 2 for the line feed, 3 for the tab and 4 for the letter, so the next is 5.
    EXPECT_EQ(out->getColumn(), 6);
    EXPECT_EQ(out->getLine(), 2);
    EXPECT_EQ(out->getOffset(), 5);
    EXPECT_EQ(out->getLastOffset(), 4);
    EXPECT_EQ(out->getLastLine(), 2);
    EXPECT_EQ(out->getLastColumn(), 5);
    EXPECT_EQ(out->getLastCharacter(), 'a');
}

// write passes runs of visible characters on at once: the text and every position it leaves are
// those of the same text written a character at a time.
TEST_F(IndentableOutputTest, WritingATextEqualsWritingItsCharacters)
{
    for (const char* sample : {"abc", "a b\tc\n  de\n\nf", " \t\n", "x\n", "\n\t\tlong_run_of_text;{}"}) {
        std::string byCharacter;
        SmartPtr<IndentableOutput> one(
            new IndentableOutput(SmartPtr<OutputStream>(new StdStringOutputStream(byCharacter))));
        // Column 6 takes a tab to 5 and one space, so both kinds of padding are compared.
        out->setIndentation(6);
        one->setIndentation(6);
        const String value(sample);
        out->write(value);
        for (std::int64_t i = 0; i < value.length(); ++i)
            one->writeCharacter(value[i]);
        EXPECT_EQ(text, byCharacter) << sample;
        EXPECT_EQ(out->getOffset(), one->getOffset()) << sample;
        EXPECT_EQ(out->getLine(), one->getLine()) << sample;
        EXPECT_EQ(out->getColumn(), one->getColumn()) << sample;
        EXPECT_EQ(out->getLastOffset(), one->getLastOffset()) << sample;
        EXPECT_EQ(out->getLastLine(), one->getLastLine()) << sample;
        EXPECT_EQ(out->getLastColumn(), one->getLastColumn()) << sample;
        EXPECT_EQ(out->getLastCharacter(), one->getLastCharacter()) << sample;
        // Both the text and the output are renewed, so the next sample starts again from position
        // 1; the stream is kept.
        text.clear();
        out = SmartPtr<IndentableOutput>(new IndentableOutput(stream));
    }
}

TEST_F(IndentableOutputTest, IndentsWithSpaces)
{
    // The members are tab width, step and useTabs; without tabs the move from column 1 to 5 takes
    // four spaces.
    const IndentationFormat spaces{4, 4, false};
    out->setFormat(&spaces);
    out->writeLine(String("{"));
    out->indent();
    out->write(String("a"));
    EXPECT_EQ(text, "{\n    a");
}

TEST_F(IndentableOutputTest, MixedPadding)
{
    // One tab reaches column 5; the next stop, 9, lies past 7, so two spaces follow.
    out->setIndentation(7);
    out->write(String("x"));
    EXPECT_EQ(text, "\t  x");
    EXPECT_EQ(out->getColumn(), 8);
}

TEST_F(IndentableOutputTest, BlanksBeforeTextCountTowardsTheIndentation)
{
    out->setIndentation(5);
    // The space moves to column 2, from where a single tab still reaches column 5.
    out->writeSpace();
    out->write(String("x"));
    EXPECT_EQ(text, " \tx");
}

TEST_F(IndentableOutputTest, Separators)
{
    out->writeSeparator(); // nothing written yet
    out->write(String("a"));
    out->writeSeparator();
    out->write(String("b"));
    out->writeSpace();
    out->writeSeparator();
    out->writeCharacter('\t');
    out->writeSeparator();
    out->newLine();
    out->writeSeparator();
    // Only the separator right after the first letter adds a space; the later ones follow a space,
    // a tab and a line feed.
    EXPECT_EQ(text, "a b \t\n");
}

TEST_F(IndentableOutputTest, EnsureNewLines)
{
    out->ensureNewLine(); // at the very start: nothing
    out->write(String("x"));
    out->ensureNewLine();
    out->ensureNewLine();
    EXPECT_EQ(text, "x\n");
    out->write(String("y"));
    out->ensureNewLines(2);
    EXPECT_EQ(text, "x\ny\n\n");
    out->newLines(0);
    out->newLines(-1);
    EXPECT_EQ(out->getLine(), 4);
}

TEST_F(IndentableOutputTest, TabStops)
{
    out->write(String("ab"));
    out->writeCharacter('\t'); // column 3 -> 5
    EXPECT_EQ(out->getColumn(), 5);
    out->writeCharacter('\t'); // column 5 -> 9
    EXPECT_EQ(out->getColumn(), 9);
    // The answer depends on the argument, not on the output's current column, which is 9 here.
    EXPECT_EQ(out->nextTabStop(1), 5);
    EXPECT_EQ(out->nextTabStop(4), 5);
}

TEST_F(IndentableOutputTest, Unindent)
{
    out->unindent();
    EXPECT_EQ(out->getIndentation(), 1);
    out->setIndentation(5);
    out->unindent();
    EXPECT_EQ(out->getIndentation(), 1);
    out->setIndentation(9);
    out->unindent();
    EXPECT_EQ(out->getIndentation(), 5);
}

TEST_F(IndentableOutputTest, EmptyIndentedLinesStayEmpty)
{
    out->indent();
    out->newLine();
    // The indentation is column 5 by now, yet line feeds go out without padding.
    out->newLine();
    EXPECT_EQ(text, "\n\n");
    out->writeCharacter('\r'); // visible: indented and counted
    EXPECT_EQ(text, "\n\n\t\r");
    EXPECT_EQ(out->getColumn(), 6);
    EXPECT_EQ(out->getLastCharacter(), '\r');
}

TEST_F(IndentableOutputTest, StreamErrorsPassThrough)
{
    // 0xE9 is outside ASCII, so the write fails after the padding tab has already reached the
    // stream.
    stream->setEncoding(&ASCIIEncoding::instance());
    out->indent();
    EXPECT_THROW(out->writeCharacter(0xE9), IOException);
    EXPECT_EQ(text, "\t");
    EXPECT_EQ(out->getColumn(), 5); // the padding stays counted, the character is not
    EXPECT_EQ(out->getOffset(), 2);
    EXPECT_EQ(out->getLastOffset(), 0);
}

TEST_F(IndentableOutputTest, RawCharactersAreNotCounted)
{
    out->writeRawCharacter(0xE9);
    EXPECT_EQ(text, "\xC3\xA9");
    EXPECT_EQ(out->getOffset(), 1); // raw characters are not counted
    // Dropping the output gives up its reference to the stream, which leaves the fixture's as the
    // only one.
    out.reset();
    EXPECT_EQ(stream->referenceCount(), 1);
}

} // namespace
} // namespace base::core
