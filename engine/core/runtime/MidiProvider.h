#pragma once

#include "base/core/GenericThread.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/Socket.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

// The MIDI service of the engine process over its first connection to the application. With no
// hardware MIDI ports in this build its work is the connection's life: "MIDI Client" waits on the
// client semaphore and ends with the session, "MIDI Server Reader" reads the connection until the
// application or the engine closes it (what arrives opens no port and is dropped), and "Midi
// Sender Thread" waits on the sender semaphore. The engine wakes both semaphores once per slice,
// the configuration's update cycle every 15 ms while no engine runs.
class MidiProvider
{
public:
    // Builds the "MIDI Client" thread over socket; start starts it.
    explicit MidiProvider(const base::core::SmartPtr<base::core::Socket>& socket);
    // Shuts the socket down in both directions and waits for the threads to end.
    ~MidiProvider();
    MidiProvider(const MidiProvider&) = delete;
    MidiProvider& operator=(const MidiProvider&) = delete;

    void start();

    base::core::Semaphore& clientSemaphore() noexcept { return clientSemaphore_; }
    base::core::Semaphore& senderSemaphore() noexcept { return senderSemaphore_; }
    // Bytes the reader took from the connection.
    std::int64_t bytesRead() const noexcept { return bytesRead_.load(); }
    bool isRunning() const noexcept { return running_.load(); }

private:
    static void runClient(void* self);
    static void runReader(void* self);
    static void runSender(void* self);

    base::core::SmartPtr<base::core::Socket> socket_;
    base::core::Semaphore clientSemaphore_;
    base::core::Semaphore senderSemaphore_;
    std::atomic<bool> running_{false};
    std::atomic<std::int64_t> bytesRead_{0};
    std::unique_ptr<base::core::GenericThread> client_;
};

} // namespace engine
