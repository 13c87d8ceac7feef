// Outside text through every decoder and the number parsers: anything may be thrown as an
// exception of the family, nothing may crash or read out of bounds.
#include "base/core/ASCIIEncoding.h"
#include "base/core/Exception.h"
#include "base/core/ExtendedASCIIEncoding.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SafeASCIIEncoding.h"
#include "base/core/String.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF16BEEncoding.h"
#include "base/core/UTF16LEEncoding.h"
#include "base/core/UTF32BEEncoding.h"
#include "base/core/UTF32LEEncoding.h"
#include "base/core/UTF8Encoding.h"
#include "base/core/UTF8OrAnsiEncoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace base::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The size is cast to a 32-bit signed count further down, so longer inputs are skipped before
    // the cast could change their value.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return 0;
    const TextEncoding* encodings[] = {
        &ASCIIEncoding::instance(),   &SafeASCIIEncoding::instance(),  &ExtendedASCIIEncoding::instance(),
        &UTF8Encoding::instance(),    &UTF8OrAnsiEncoding::instance(), &UTF16LEEncoding::instance(),
        &UTF16BEEncoding::instance(), &UTF32LEEncoding::instance(),    &UTF32BEEncoding::instance()};
    // The direct UTF-8 append must agree with the decoder reading a memory stream.
    {
        MemoryInputStream stream(data, size);
        // The stream is a local object with no SmartPtr holding it, so its reference is taken by
        // hand; the end of the block destroys it.
        stream.addReference();
        StringBuilder expected;
        int expectedError = 0;
        try {
            while (!stream.atEnd()) {
                // A decoded zero ends the text, so the bytes 'a', 0, 'b' give just "a" here, and
                // the direct append has to stop at the same place.
                const std::uint32_t c = UTF8Encoding::instance().decode(stream);
                if (c == 0)
                    break;
                expected.appendChar(c);
            }
        } catch (const EOSException&) {
            // The two kinds of failure get different codes, so both paths must fail in the same
            // way, not merely both fail.
            expectedError = 2;
        } catch (const IOException&) {
            expectedError = 1;
        }
        StringBuilder direct;
        int error = 0;
        try {
            direct.append(data, static_cast<std::int32_t>(size), UTF8Encoding::instance());
        } catch (const EOSException&) {
            error = 2;
        } catch (const IOException&) {
            error = 1;
        }
        // The texts are compared even after an error: whatever was appended before the failure
        // must match as well.
        if (error != expectedError || direct.toString().compareTo(expected.toString()) != 0)
            std::abort();
    }
    // Each encoding reads the same bytes under its own handlers, so input that one decoder refuses
    // still reaches the next.
    for (const TextEncoding* encoding : encodings) {
        try {
            const String text = String::fromBytes(data, static_cast<std::int32_t>(size), *encoding);
            text.toUtf8();
            text.toWide();
            try {
                // The results are dropped, as only the run through the parser matters. Each
                // integer parser has its own handler, so text refused by one still reaches the
                // others; parseDouble has none for NumberFormatException.
                text.parseInt32();
            } catch (const NumberFormatException&) {
            }
            try {
                text.parseInt64();
            } catch (const NumberFormatException&) {
            }
            try {
                text.parseHex32();
            } catch (const NumberFormatException&) {
            }
            text.parseDouble();
        } catch (const IOException&) {
        }
        // A fresh stream starts again at the first byte, and this part runs even when the
        // conversion above threw an IOException.
        MemoryInputStream stream(data, size, encoding);
        stream.addReference();
        try {
            stream.readLine();
            // Reads on from where readLine stopped, and is skipped when readLine throws.
            stream.readCharacters(*encoding, 7);
        } catch (const IOException&) {
        }
    }
    return 0;
}
