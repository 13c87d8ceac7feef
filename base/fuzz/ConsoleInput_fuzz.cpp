// Bytes typed on the console through the standard input stream's decoding: whatever arrives, the
// stream hands out well-formed UTF-16 (every surrogate paired), and valid UTF-8 comes out as the
// same text.
#include "base/core/SmartPtr.h"
#include "base/core/StdInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <vector>

using namespace base::core;

namespace {

// The code points of a UTF-8 text, or false when it is not UTF-8.
bool decodeUtf8(const std::uint8_t* data, std::size_t size, std::vector<std::uint32_t>& out)
{
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t lead = data[i];
        const int length = lead < 0x80                    ? 1
                           : lead >= 0xC2 && lead <= 0xDF ? 2
                           : (lead & 0xF0) == 0xE0        ? 3
                           : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                          : 0;
        if (length == 0 || i + length > size)
            return false;
        std::uint32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (data[i + k] & 0x3F);
        }
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
            codePoint > 0x10FFFF)
            return false;
        out.push_back(codePoint);
        i += static_cast<std::size_t>(length);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // What a pipe holds without a reader.
    if (size > 60000)
        size = 60000;
    int ends[2];
    if (pipe(ends) != 0)
        return 0;
    if (size > 0 && write(ends[1], data, size) != static_cast<ssize_t>(size))
        std::abort();
    close(ends[1]);

    std::vector<std::uint8_t> bytes;
    {
        SmartPtr<StdInputStream> input(new StdInputStream(ends[0]));
        std::uint8_t buffer[97];
        while (const std::uint64_t got = input->read(buffer, sizeof buffer))
            bytes.insert(bytes.end(), buffer, buffer + got);
    }
    close(ends[0]);

    if (bytes.size() % 2 != 0)
        std::abort();
    std::vector<std::uint32_t> decoded;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint32_t unit = bytes[i] | (static_cast<std::uint32_t>(bytes[i + 1]) << 8);
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            std::abort(); // a low surrogate without its high half
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            i += 2;
            if (i >= bytes.size())
                std::abort();
            const std::uint32_t low = bytes[i] | (static_cast<std::uint32_t>(bytes[i + 1]) << 8);
            if (low < 0xDC00 || low > 0xDFFF)
                std::abort();
            decoded.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        } else {
            decoded.push_back(unit);
        }
    }
    std::vector<std::uint32_t> expected;
    if (decodeUtf8(data, size, expected) && decoded != expected)
        std::abort();
    return 0;
}
