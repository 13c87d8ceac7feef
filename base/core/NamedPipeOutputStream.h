#pragma once

#include "base/core/OutputStream.h"

namespace base::core {

// Writes one pipe of a channel. Owns its handle from construction: close (or destruction, which
// does not flush) closes it. One thread at a time.
class NamedPipeOutputStream : public OutputStream
{
public:
    NamedPipeOutputStream(int handle, bool disconnectOnClose) noexcept
        : handle_(handle), disconnectOnClose_(disconnectOnClose)
    {
    }
    NamedPipeOutputStream(const NamedPipeOutputStream&) = delete;
    NamedPipeOutputStream& operator=(const NamedPipeOutputStream&) = delete;
    ~NamedPipeOutputStream() override;

    // Writes all count bytes, as many system writes as it takes; IOException "Error writing to
    // named pipe: " and the system's text when the other end has gone or the write fails (bytes
    // written before stay written).
    void write(const void* buffer, std::uint64_t count) override;
    // Waits until the client has read every byte written; IOException "Error flushing named
    // pipe: " and the system's text when that cannot be asked. Nothing without a handle.
    void flush() override;
    // Flushes (and stops there, handle open, when that throws), disconnects when asked, closes
    // the handle; later closes do nothing. IOException "Could not close named pipe: " and the
    // system's text when disconnecting or closing fails.
    void close() override;

private:
    int handle_;
    bool disconnectOnClose_;
};

} // namespace base::core
