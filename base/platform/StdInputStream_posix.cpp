// Console input from a descriptor: UTF-8 in, UTF-16 little endian out.
#include "base/core/StdInputStream.h"

#include "base/core/Exception.h"
#include "base/core/UTF16LEEncoding.h"
#include "base/core/Utf8Replacing.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace base::core {

StdInputStream::StdInputStream(int descriptor) noexcept
    : InputStream(&UTF16LEEncoding::instance()), descriptor_(descriptor)
{
}

std::uint64_t StdInputStream::read(void* buffer, std::uint64_t count)
{
    if (count == 0)
        return 0;
    // Loops because one fill() may decode nothing: if the descriptor delivers only 0xE2 of a
    // three-byte sequence, no unit is ready yet, and returning 0 would look like the end of the
    // input.
    while (readyPosition_ == ready_.size()) {
        ready_.clear();
        readyPosition_ = 0;
        if (ended_ || !fill()) {
            // The last fill() reports the end yet may still have queued units for a sequence cut
            // off there. Those go out first; 0 follows once the queue is empty.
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
    // At the end got is 0 and nothing is added, but decoding still runs so that held bytes are
    // flushed.
    undecoded_.insert(undecoded_.end(), raw, raw + got);

    std::u16string units;
    const std::size_t consumed = decodeUtf8Replacing(undecoded_.data(), undecoded_.size(), ended_, units);
    for (const char16_t unit : units) {
        ready_.push_back(static_cast<std::uint8_t>(unit));
        ready_.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // The unconsumed tail of an unfinished sequence waits here for the next read.
    undecoded_.erase(undecoded_.begin(), undecoded_.begin() + static_cast<std::ptrdiff_t>(consumed));
    return !ended_;
}

} // namespace base::core
