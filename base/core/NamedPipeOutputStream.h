#pragma once

#include "base/core/OutputStream.h"

#include <chrono>

namespace base::core {

// Writes one pipe of a channel. Owns its handle from construction: close (or destruction, which
// does not flush) closes it. One thread at a time.
// Writing and flushing wait for the client to take bytes, blocked in the system (no polling),
// as long as the client keeps taking some: a client that takes nothing for the patience (the
// pipes' default time-out, 10 s) is taken as hung, the wait fails with "Connection timed out",
// and every later wait of this stream fails at once, so that closing and releasing return.
class NamedPipeOutputStream : public OutputStream
{
public:
    static constexpr std::int32_t defaultPatienceMs = 10000;

    NamedPipeOutputStream(int handle, bool disconnectOnClose,
                          std::int32_t patienceMs = defaultPatienceMs) noexcept;
    NamedPipeOutputStream(const NamedPipeOutputStream&) = delete;
    NamedPipeOutputStream& operator=(const NamedPipeOutputStream&) = delete;
    ~NamedPipeOutputStream() override;

    // Writes all count bytes, as many system writes as it takes; IOException "Error writing to
    // named pipe: " and the system's text when the other end has gone, the write fails or the
    // client is hung (bytes written before stay written).
    void write(const void* buffer, std::uint64_t count) override;
    // For an owner that reads an answer after every write (the audio thread's process command):
    // a write that finds the other end gone drops its bytes instead of raising, and the owner
    // learns of it from the read that follows, which sees the end of the stream. Nothing is
    // allocated on that path.
    void setDropWhenPeerGone(bool drop) noexcept { dropWhenPeerGone_ = drop; }
    bool peerGone() const noexcept { return peerGone_; }
    // For a thread that may neither allocate nor wait (the audio thread's commands to a host):
    // hands all count bytes to the system at once or fails, false when the other end has gone,
    // the client has left no room for them or the send failed; bytes of a failed send may have
    // gone in part, so the owner gives up on the stream. Raises nothing.
    bool sendNow(const void* buffer, std::uint64_t count) noexcept;
    // Sets the patience (and the send time-out with it); zero or less keeps the default.
    void setPatience(std::chrono::milliseconds patience);
    // Waits until the client has read every byte written; IOException "Error flushing named
    // pipe: " and the system's text when that cannot be asked or the client is hung. Nothing
    // without a handle.
    void flush() override;
    // Disconnects when asked and closes the handle, without waiting for the client to read what
    // was written (it stays readable); later closes do nothing. IOException "Could not close
    // named pipe: " and the system's text when disconnecting or closing fails.
    void close() override;

private:
    bool outOfPatience(std::chrono::steady_clock::time_point lastProgress, int& remainingMs);

    int handle_;
    bool disconnectOnClose_;
    std::int32_t patienceMs_;
    int wakeHandle_ = -1; // epoll instance of flush, made on its first wait
    bool hung_ = false;
    bool dropWhenPeerGone_ = false;
    bool peerGone_ = false;
};

} // namespace base::core
