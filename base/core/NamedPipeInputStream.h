#pragma once

#include "base/core/InputStream.h"

namespace base::core {

// Reads one pipe of a channel. A read blocks until bytes arrive; when the other end has gone it
// returns 0, which the typed reads turn into the end of the stream. Owns its handle from
// construction: close (or destruction) closes it. One thread at a time.
class NamedPipeInputStream : public InputStream
{
public:
    NamedPipeInputStream(int handle, bool disconnectOnClose) noexcept
        : handle_(handle), disconnectOnClose_(disconnectOnClose)
    {
    }
    NamedPipeInputStream(const NamedPipeInputStream&) = delete;
    NamedPipeInputStream& operator=(const NamedPipeInputStream&) = delete;
    ~NamedPipeInputStream() override;

    // IOException "Error reading from named pipe: " and the system's text on a failure other
    // than the other end having gone.
    std::uint64_t read(void* buffer, std::uint64_t count) override;
    // Always 0: a pipe is not polled, readers block.
    std::int64_t available() override;
    // Disconnects (when asked) and closes the handle; later closes do nothing. IOException
    // "Could not close named pipe: " and the system's text when that fails.
    void close() override;

private:
    int handle_;
    bool disconnectOnClose_;
};

} // namespace base::core
