/*
 * Passes text on to a stream while keeping the position of the next character and of the last
 * visible one. write splits its text into blanks, which go singly through writeCharacter, and
 * visible runs, which go through writeVisible; both pad with advanceToColumn before visible text.
 * Counters move only after the stream call returns, so a character whose write throws is not
 * counted.
 */
#include "base/core/IndentableOutput.h"

namespace base::core {

IndentableOutput::IndentableOutput(const SmartPtr<OutputStream>& stream)
    : stream_(stream), format_(&IndentationFormat::defaultFormat())
{
}

void IndentableOutput::close()
{
    stream_->close();
}

void IndentableOutput::flush()
{
    stream_->flush();
}

void IndentableOutput::setFormat(const IndentationFormat* format)
{
    format_ = format;
}

std::int32_t IndentableOutput::getOffset() const
{
    return offset_;
}

std::int32_t IndentableOutput::getLine() const
{
    return line_;
}

std::int32_t IndentableOutput::getColumn() const
{
    return column_;
}

std::int32_t IndentableOutput::getIndentation() const
{
    return indentation_;
}

void IndentableOutput::setIndentation(std::int32_t indentation)
{
    indentation_ = indentation;
}

void IndentableOutput::indent()
{
    indentation_ += format_->indentationStep;
}

void IndentableOutput::unindent()
{
    // With step 4, column 9 goes to 5 and 5 goes to 1; anything from 4 down is set to 1.
    indentation_ = indentation_ > format_->indentationStep ? indentation_ - format_->indentationStep : 1;
}

std::int32_t IndentableOutput::nextTabStop(std::int32_t column) const
{
    const std::int32_t width = format_->tabWidth;
    // Stops lie a whole number of widths after column 1. A column already on a stop moves to the
    // next: with width 4, 5 gives 9. The width must not be 0.
    return column + width - (column - 1) % width;
}

std::int32_t IndentableOutput::getLastOffset() const
{
    return lastOffset_;
}

std::int32_t IndentableOutput::getLastLine() const
{
    return lastLine_;
}

std::int32_t IndentableOutput::getLastColumn() const
{
    return lastColumn_;
}

std::uint32_t IndentableOutput::getLastCharacter() const
{
    return lastCharacter_;
}

void IndentableOutput::writeCharacter(std::uint32_t codePoint)
{
    switch (codePoint) {
    case '\n':
        writeRawCharacter(codePoint);
        ++line_;
        ++lineBreaksSinceText_;
        ++offset_;
        column_ = 1;
        break;
    case '\t':
        writeRawCharacter(codePoint);
        column_ = nextTabStop(column_);
        ++offset_;
        break;
    case ' ':
        writeRawCharacter(codePoint);
        ++column_;
        ++offset_;
        break;
    default:
        advanceToColumn(indentation_);
        writeRawCharacter(codePoint);
        // Taken before offset_ moves on, so right after text lastOffset_ equals offset_ - 1, which
        // is what writeSeparator tests.
        lastOffset_ = offset_;
        lastLine_ = line_;
        lastColumn_ = column_;
        lastCharacter_ = codePoint;
        ++offset_;
        ++column_;
        lineBreaksSinceText_ = 0;
        break;
    }
}

void IndentableOutput::writeRawCharacter(std::uint32_t codePoint)
{
    stream_->writeCharacter(codePoint);
}

void IndentableOutput::write(const String& text)
{
    const std::int64_t length = text.length();
    const std::uint32_t* const codePoints = text.codePoints();
    const auto visible = [](std::uint32_t c) { return c != '\n' && c != '\t' && c != ' '; };
    for (std::int64_t i = 0; i < length;) {
        if (!visible(codePoints[i])) {
            writeCharacter(codePoints[i++]);
            continue;
        }
        std::int64_t end = i + 1;
        while (end < length && visible(codePoints[end]))
            ++end;
        writeVisible(codePoints + i, end - i);
        i = end;
    }
}

// count must be at least 1, because the last character is read from codePoints[count - 1]; write
// passes no empty run.
void IndentableOutput::writeVisible(const std::uint32_t* codePoints, std::int64_t count)
{
    advanceToColumn(indentation_);
    stream_->writeCodePoints(codePoints, count);
    const auto advance = static_cast<std::int32_t>(count);
    // A run of 3 that starts at offset 5 ends at 7 and leaves offset_ at 8.
    lastOffset_ = offset_ + advance - 1;
    lastLine_ = line_;
    lastColumn_ = column_ + advance - 1;
    lastCharacter_ = codePoints[count - 1];
    offset_ += advance;
    column_ += advance;
    lineBreaksSinceText_ = 0;
}

void IndentableOutput::writeLine(const String& text)
{
    write(text);
    newLine();
}

void IndentableOutput::writeSpace()
{
    writeCharacter(' ');
}

void IndentableOutput::writeSeparator()
{
    // Before anything is counted lastOffset_ is 0, which would pass the test below and put a space
    // at the start.
    if (offset_ == 1)
        return;
    if (lastOffset_ == offset_ - 1)
        writeSpace();
}

void IndentableOutput::newLine()
{
    writeCharacter('\n');
}

void IndentableOutput::newLines(std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i)
        newLine();
}

void IndentableOutput::ensureNewLines(std::int32_t count)
{
    // The counter starts at 1, so the start of the output already counts as a new line. Blanks do
    // not reset it, only visible characters do.
    if (lineBreaksSinceText_ < count)
        newLines(count - lineBreaksSinceText_);
}

void IndentableOutput::ensureNewLine()
{
    ensureNewLines(1);
}

void IndentableOutput::advanceToColumn(std::int32_t column)
{
    if (column_ >= column)
        return;
    if (format_->useTabs) {
        // A tab is written only if it does not overshoot: for column 11 and width 4, tabs reach 5
        // and 9, 13 is too far, and the loop below adds two spaces.
        for (std::int32_t stop = nextTabStop(column_); stop <= column; stop = nextTabStop(column_)) {
            writeRawCharacter('\t');
            column_ = stop;
            ++offset_;
        }
    }
    while (column_ < column) {
        writeRawCharacter(' ');
        ++column_;
        ++offset_;
    }
}

} // namespace base::core
