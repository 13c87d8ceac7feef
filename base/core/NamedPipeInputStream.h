#pragma once

#include "base/core/InputStream.h"

#include <atomic>
#include <chrono>

namespace base::core {

// Reads one pipe of a channel. A read blocks until bytes arrive; when the other end has gone it
// returns 0, which the typed reads turn into the end of the stream. Owns its handle from
// construction: close (or destruction) closes it. One thread reads at a time; close may come from
// another thread while a read blocks, and (with disconnectOnClose) that read then ends as the end
// of the stream.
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
    // A read that gets no byte for the limit fails with "Error reading from named pipe: " and the
    // system's time-out text, and so does every later read (the stream may stand mid-message).
    // Zero or less: no limit (the default).
    void setReadTimeLimit(std::chrono::milliseconds limit);
    // For a thread that may not allocate (the audio thread's wait for a host's answer): a read
    // past the time limit, and every later one, returns 0 as at the end of the stream instead of
    // raising; timedOut then tells the two ends apart.
    void setEndAtTimeLimit(bool end) noexcept { endAtTimeLimit_ = end; }
    bool timedOut() const noexcept { return timedOut_.load(std::memory_order_relaxed); }
    // For a thread that may neither allocate nor wait long (the audio thread's collection of a
    // host's answer): reads what has arrived, waiting at most `limit` for the first byte. The
    // count read; 0 when nothing came within the limit (the stream stays usable); -1 when the
    // other end has gone, the stream is closed or the read failed. Raises nothing.
    std::int64_t readWithin(void* buffer, std::uint64_t count, std::chrono::nanoseconds limit) noexcept;
    // Always 0: a pipe is not polled, readers block.
    std::int64_t available() override;
    // Disconnects and closes the handle (with disconnectOnClose the handle itself is released at
    // destruction); later closes do nothing. IOException
    // "Could not close named pipe: " and the system's text when that fails.
    void close() override;

private:
    std::atomic<int> handle_;
    bool disconnectOnClose_;
    bool endAtTimeLimit_ = false;
    std::atomic<bool> timedOut_{false};
    std::atomic<bool> closed_{false};
};

} // namespace base::core
