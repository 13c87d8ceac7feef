// Console input from a descriptor: UTF-8 in, UTF-16 little endian out.
#include "base/core/StdInputStream.h"

#include "base/core/Exception.h"
#include "base/core/UTF16LEEncoding.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace base::core {

namespace {

void appendUtf16(std::vector<std::uint8_t>& out, std::uint32_t codePoint)
{
    auto unit = [&out](std::uint32_t value) {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    if (codePoint < 0x10000) {
        unit(codePoint);
    } else {
        codePoint -= 0x10000;
        unit(0xD800 | (codePoint >> 10));
        unit(0xDC00 | (codePoint & 0x3FF));
    }
}

// Length of the UTF-8 sequence that lead starts, 0 when it starts none.
int sequenceLength(std::uint8_t lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return lead >= 0xC2 ? 2 : 0;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return lead <= 0xF4 ? 4 : 0;
    return 0;
}

} // namespace

StdInputStream::StdInputStream(int descriptor) noexcept
    : InputStream(&UTF16LEEncoding::instance()), descriptor_(descriptor)
{
}

std::uint64_t StdInputStream::read(void* buffer, std::uint64_t count)
{
    if (count == 0)
        return 0;
    while (readyPosition_ == ready_.size()) {
        ready_.clear();
        readyPosition_ = 0;
        if (ended_ || !fill()) {
            if (ready_.empty())
                return 0;
        }
    }
    const std::size_t available = ready_.size() - readyPosition_;
    const std::size_t taken = count < available ? static_cast<std::size_t>(count) : available;
    std::memcpy(buffer, ready_.data() + readyPosition_, taken);
    readyPosition_ += taken;
    return taken;
}

bool StdInputStream::fill()
{
    std::uint8_t raw[4096];
    ssize_t got;
    while ((got = ::read(descriptor_, raw, sizeof raw)) < 0 && errno == EINTR) {
    }
    if (got < 0)
        throw IOException("Error reading from stream");
    if (got == 0)
        ended_ = true;
    undecoded_.insert(undecoded_.end(), raw, raw + got);

    std::size_t i = 0;
    while (i < undecoded_.size()) {
        const int length = sequenceLength(undecoded_[i]);
        if (length == 0) {
            appendUtf16(ready_, unicodeReplacementCharacter);
            ++i;
            continue;
        }
        const std::size_t present = std::min(undecoded_.size() - i, static_cast<std::size_t>(length));
        std::uint32_t codePoint = length == 1 ? undecoded_[i] : undecoded_[i] & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < present && valid; ++k) {
            const std::uint8_t next = undecoded_[i + k];
            valid = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        if (valid && present < static_cast<std::size_t>(length) && !ended_)
            break; // the rest of the sequence is still to come
        valid = valid && present == static_cast<std::size_t>(length);
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || codePoint < smallest[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF) ||
            codePoint > 0x10FFFF) {
            appendUtf16(ready_, unicodeReplacementCharacter);
            ++i;
            continue;
        }
        appendUtf16(ready_, codePoint);
        i += static_cast<std::size_t>(length);
    }
    undecoded_.erase(undecoded_.begin(), undecoded_.begin() + static_cast<std::ptrdiff_t>(i));
    return !ended_;
}

} // namespace base::core
