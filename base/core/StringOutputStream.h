#pragma once

#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"

#include <memory>

namespace base::core {

// Collects code points into a String. Characters are appended as they are, whatever encoding is
// passed; bytes are taken as UTF-32 big endian, four to a code point.
class StringOutputStream : public OutputStream
{
public:
    StringOutputStream();

    void writeByte(std::uint8_t value) override;
    void write(const void* buffer, std::uint64_t count) override;
    bool isBinary() const override;
    void writeCharacters(const String& text) override;
    void writeCharacters(const String& text, const TextEncoding& encoding) override;
    void writeCharacter(std::uint32_t codePoint) override;
    void writeCharacter(std::uint32_t codePoint, const TextEncoding& encoding) override;
    void writeCodePoints(const std::uint32_t* codePoints, std::int64_t count) override;

    // The code points collected so far (a pending partial code point is not included).
    String toString() const override;

private:
    std::unique_ptr<StringBuilder> builder_; // on the heap: the builder's inline storage is large
    std::uint8_t pending_[4] = {};
    std::int32_t pendingCount_ = 0;
};

} // namespace base::core
