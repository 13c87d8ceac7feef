#pragma once

#include "base/core/IndentationFormat.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

#include <cstdint>

namespace base::core {

// Writes text to a stream (runs of visible characters at once) while it tracks offset, line and column
// (all 1-based) and the last visible character. Writers ask for indentation, separators and new
// lines; the leading tabs and spaces of a line are written only when its first visible character
// is (so an empty indented line has no trailing blanks). Visible means anything but line feed, tab
// and space. Every writing operation goes through the virtual ones, so an override changes all
// that build on it (write hands runs of visible characters to writeVisible, not to writeCharacter).
// Destroying it neither flushes nor closes the stream. One thread at a time.
class IndentableOutput : public Object
{
public:
    explicit IndentableOutput(const SmartPtr<OutputStream>& stream);

    virtual void close();
    virtual void flush();
    // The format is not owned; it must outlive the output.
    virtual void setFormat(const IndentationFormat* format);
    virtual std::int32_t getOffset() const;
    virtual std::int32_t getLine() const;
    virtual std::int32_t getColumn() const;
    virtual std::int32_t getIndentation() const;
    virtual void setIndentation(std::int32_t indentation);
    virtual void indent();
    // Never below column 1.
    virtual void unindent();
    virtual std::int32_t nextTabStop(std::int32_t column) const;
    virtual std::int32_t getLastOffset() const;
    virtual std::int32_t getLastLine() const;
    virtual std::int32_t getLastColumn() const;
    virtual std::uint32_t getLastCharacter() const;
    virtual void writeCharacter(std::uint32_t codePoint);
    // Straight to the stream, not counted.
    virtual void writeRawCharacter(std::uint32_t codePoint);
    // Runs of visible characters go to the stream at once (writeVisible).
    virtual void write(const String& text);
    // count visible characters (none a line feed, tab or space), as writeCharacter writes each.
    virtual void writeVisible(const std::uint32_t* codePoints, std::int64_t count);
    virtual void writeLine(const String& text);
    virtual void writeSpace();
    // A space only when the last character written was visible.
    virtual void writeSeparator();
    virtual void newLine();
    virtual void newLines(std::int32_t count);
    // Line breaks until at least count were written since the last visible character.
    virtual void ensureNewLines(std::int32_t count);
    virtual void ensureNewLine();
    // Tabs (when the format uses them) and spaces up to the column.
    virtual void advanceToColumn(std::int32_t column);

private:
    SmartPtr<OutputStream> stream_;
    const IndentationFormat* format_;
    std::int32_t offset_ = 1;
    std::int32_t column_ = 1;
    std::int32_t line_ = 1;
    std::int32_t indentation_ = 1;
    std::int32_t lineBreaksSinceText_ = 1;
    std::int32_t lastOffset_ = 0;
    std::int32_t lastLine_ = 0;
    std::int32_t lastColumn_ = 0;
    std::uint32_t lastCharacter_ = 0;
};

} // namespace base::core
