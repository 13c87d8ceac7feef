/*
 * Builds whole-text conversion on the one-code-point encode and decode that each encoding
 * supplies. Encoding walks the text and writes straight to the stream; decoding gathers code
 * points in a StringBuilder until a zero, a limit or the end of the stream. Only EOSException is
 * absorbed, so an IOException for invalid bytes reaches the caller and the text gathered so far is
 * lost.
 */
#include "base/core/TextEncoding.h"

#include "base/core/Exception.h"
#include "base/core/InputStream.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF8Encoding.h"

#include <cstring>

namespace base::core {

void TextEncoding::encodeUtf8Text(const char* text, OutputStream& stream) const
{
    // A null text writes nothing.
    if (!text)
        return;
    const UTF8Encoding& utf8 = UTF8Encoding::instance();
    // The length excludes the closing zero, so no terminator is written.
    MemoryInputStream input(text, std::strlen(text), &utf8);
    while (!input.atEnd())
        encode(utf8.decode(input), stream);
}

void TextEncoding::encodeString(const String& text, OutputStream& stream) const
{
    const std::int64_t length = text.length();
    for (std::int64_t i = 0; i < length; ++i)
        encode(text[i], stream);
}

String TextEncoding::decodeCharacters(InputStream& stream, std::int32_t count) const
{
    // Code points are gathered in blocks so the builder is called once per block.
    constexpr std::int32_t blockSize = 4096;
    std::uint32_t block[blockSize];
    std::int32_t inBlock = 0;
    StringBuilder builder;
    try {
        for (std::int32_t read = 0; count == -1 || read < count; ++read) {
            const std::uint32_t codePoint = decode(stream);
            if (codePoint == 0)
                break;
            block[inBlock++] = codePoint;
            if (inBlock == blockSize) {
                builder.appendCodePoints(block, inBlock);
                inBlock = 0;
            }
        }
    } catch (const EOSException&) {
        // The end of the stream ends the text; an incomplete last code point is dropped.
    }
    // Flushes the partial block, also after the end of the stream: 10000 characters fill two
    // blocks and leave 1808 here.
    builder.appendCodePoints(block, inBlock);
    return builder.toString();
}

String TextEncoding::decodeUntil(InputStream& stream, std::uint32_t terminator, std::int32_t count) const
{
    StringBuilder builder;
    try {
        for (std::int32_t read = 0; count == -1 || read < count; ++read) {
            const std::uint32_t codePoint = decode(stream);
            // decode has already consumed the terminator, so a following call starts just after
            // it.
            if (codePoint == 0 || codePoint == terminator)
                break;
            builder.appendChar(codePoint);
        }
    } catch (const EOSException&) {
        // The end of the stream ends the text.
    }
    return builder.toString();
}

} // namespace base::core
