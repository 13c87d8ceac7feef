// UUID::random from the kernel's random source, so that UUIDs made at the same moment on any
// thread or process do not collide.
#include "base/core/UUID.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"
#include "base/core/StringBuilder.h"

#include <cerrno>
#include <cstddef>
#include <sys/random.h>

namespace base::core {

UUID UUID::random()
{
    Bytes bytes;
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // getrandom of at most 256 bytes returns them all once the pool is initialised, which it
        // is long before any program of ours runs; the loop covers interruption.
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            String reason = lastErrorText();
            StringBuilder text("Could not read random bytes: ");
            text << reason;
            throw IOException(text.toString());
        }
        filled += static_cast<std::size_t>(got);
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // variant 10
    return UUID(bytes);
}

} // namespace base::core
