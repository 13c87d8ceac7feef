#include "zizazoza/FeatureOutput.h"

#include "base/core/TextEncoding.h"

#include <cstring>

namespace zizazoza {

using base::core::StringBuilder;

namespace {

// Code points up to 0x10FFFF, no surrogates, no overlong forms; an invalid sequence is replaced
// by one U+FFFD for its longest valid start (or its first byte).
void appendLenientUtf8(StringBuilder& line, const std::uint8_t* bytes, std::size_t count)
{
    std::size_t i = 0;
    while (i < count) {
        const std::uint8_t lead = bytes[i];
        std::uint32_t codePoint = lead;
        std::size_t length = 1;
        std::uint8_t low = 0x80, high = 0xBF; // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else if (lead >= 0x80) {
            length = 0;
        }
        std::size_t taken = 1;
        while (length > 1 && taken < length) {
            const std::uint8_t next = i + taken < count ? bytes[i + taken] : 0;
            if (next < low || next > high) {
                length = 0;
                break;
            }
            codePoint = codePoint << 6 | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
            ++taken;
        }
        if (length == 0)
            codePoint = base::core::unicodeReplacementCharacter;
        else if (codePoint == '\r' || codePoint == '\n')
            codePoint = ' ';
        line.appendChar(codePoint);
        i += taken;
    }
}

} // namespace

void appendForeignText(StringBuilder& line, const char* text)
{
    appendLenientUtf8(line, reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

void writeFeatures(base::core::OutputStream& stream, std::int32_t frame, std::uint32_t rate,
                   std::int32_t outputIndex, Vamp::Plugin::FeatureSet features)
{
    const auto found = features.find(outputIndex);
    if (found == features.end())
        return;
    const Vamp::RealTime defaultTime = Vamp::RealTime::frame2RealTime(frame, rate);
    for (const Vamp::Plugin::Feature& feature : found->second) {
        // Lines up to 2048 code points stay in the builder's inline storage, on the stack.
        StringBuilder line;
        line.append((feature.hasTimestamp ? feature.timestamp : defaultTime).toString().c_str());
        if (feature.hasDuration) {
            line.appendChar(',');
            line.append(feature.duration.toString().c_str());
        }
        for (std::size_t i = 0; i < feature.values.size(); ++i) {
            line.appendChar(i == 0 ? ':' : ' ');
            line.appendDouble(feature.values[i]);
        }
        line.appendChar(' ');
        appendForeignText(line, feature.label.c_str());
        // The line and its line feed, then one flush: the file holds every complete line.
        line.appendChar('\n');
        for (std::int32_t i = 0; i < line.length(); ++i)
            stream.writeCharacter(line[i]);
        stream.flush();
    }
}

} // namespace zizazoza
