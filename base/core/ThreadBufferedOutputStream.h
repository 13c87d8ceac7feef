#pragma once

#include "base/core/Mutex.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace base::core {

// A buffered stream that many threads may write at once: each thread collects its bytes in a
// buffer of its own, and flush hands the calling thread's bytes to the inner stream in one write.
// So a line written with writeLine reaches the inner stream whole and never mixes with another
// thread's text. A thread's buffer is handed over early only when it reaches overflowSize bytes.
// Bytes a thread writes and never flushes are never sent, also not when the thread ends or the
// stream is destroyed. The inner stream must take whole writes from several threads
// (StdOutputStream does, under its lock).
class ThreadBufferedOutputStream final : public OutputStream
{
public:
    static constexpr std::uint64_t overflowSize = 65536;

    explicit ThreadBufferedOutputStream(const SmartPtr<OutputStream>& inner);
    ThreadBufferedOutputStream(const ThreadBufferedOutputStream&) = delete;
    ThreadBufferedOutputStream& operator=(const ThreadBufferedOutputStream&) = delete;

    void write(const void* buffer, std::uint64_t count) override;
    bool isBinary() const override;
    // Sets this stream's encoding and the inner stream's.
    void setEncoding(const TextEncoding* encoding) override;
    // Hands the calling thread's bytes over, then flushes the inner stream.
    void flush() override;
    // flush, then closes the inner stream.
    void close() override;

private:
    // Takes the calling thread's bytes out of the table.
    std::vector<std::uint8_t> takeOwnBytes();
    void handOver(const std::vector<std::uint8_t>& bytes);

    SmartPtr<OutputStream> inner_;
    Mutex lock_; // guards buffers_ only, never held while writing to the inner stream
    // Keyed by a number each thread draws once and that no later thread gets again, so a new
    // thread never sends what an ended one left behind.
    std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> buffers_;
};

} // namespace base::core
