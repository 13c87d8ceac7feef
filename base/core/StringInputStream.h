#pragma once

#include "base/core/InputStream.h"

namespace base::core {

// Reads the code points of a String. As bytes it is the String in UTF-32 big endian;
// readCharacter returns whole code points whatever encoding is passed. Its own encoding is the
// shared UTF-32 little-endian one, which only the text reads that decode bytes use.
class StringInputStream : public InputStream
{
public:
    explicit StringInputStream(const String& text);

    std::uint8_t readByte() override;
    std::uint64_t read(void* buffer, std::uint64_t count) override;
    bool isBinary() const override;
    std::uint32_t readCharacter() override;
    std::uint32_t readCharacter(const TextEncoding& encoding) override;
    // The code points left, in place (count: how many; none between the bytes of one code point).
    // Nothing is read: a reader of long runs of text finds where a run ends in place, then reads
    // it with skipCodePoints (no more than were given).
    const std::uint32_t* codePointsInPlace(std::int64_t& count) const noexcept;
    void skipCodePoints(std::int64_t count) noexcept { position_ += static_cast<std::uint64_t>(count) * 4; }

private:
    bool atEnd() const noexcept { return position_ / 4 >= static_cast<std::uint64_t>(text_.length()); }

    String text_;
    std::uint8_t current_[4] = {};
    std::uint64_t position_ = 0; // in bytes; the code point index is position_ / 4
};

} // namespace base::core
