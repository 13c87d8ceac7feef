#pragma once

#include "engine/core/memory/EngineBlockPool.h"
#include "engine/core/runtime/MidiSender.h"
#include "engine/core/runtime/NoteInputRings.h"
#include "engine/core/runtime/PointerRing.h"

#include "base/core/GenericThread.h"
#include "base/core/MidiSystem.h"
#include "base/core/Semaphore.h"
#include "base/core/SmartPtr.h"
#include "base/core/Socket.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {

class MidiInputDevice;
struct MidiOutputSlot;

// What an input produced for the application ("MIDI Client" writes it). Kinds: 0 a
// system-exclusive buffer (data of length + 1 bytes from the block pools, a zero at the end),
// 1 a short message, 5 a forwarded note-on, 6 a forwarded note-off, 7 a forwarded control change.
struct MidiInputEvent
{
    std::int32_t kind;
    std::int32_t slot;
    std::uint32_t message;
    std::int32_t length;
    std::uint8_t* data;
};

// What the "Midi Sender Thread" does on an output. Kinds: 0 send data (length + 1 bytes from the
// block pools) as one system-exclusive message, 1 send the short message in value, 2 open, 3 close,
// 4 set the clock flag to value.
struct MidiOutputCommand
{
    std::int32_t kind;
    std::int32_t slot;
    std::int32_t value;
    std::int32_t length;
    std::uint8_t* data;
};

// The MIDI service of the engine process over its first connection to the application: the
// hardware inputs and outputs the application opens (slots 0 to 127 per direction), what arrives
// on the inputs routed to the application or into the note-input rings, messages and MIDI clock
// sent to the outputs, and the keyboard rings.
//
// Threads: "MIDI Client" writes to the application once per wake-up (device lists every 2000 ms
// when they changed, then every input event), "MIDI Server Reader" reads the application's
// messages, "Midi Sender Thread" sends the real-time messages and output commands once per
// wake-up. The engine wakes both semaphores at the end of each slice (the configuration's update
// cycle every 15 ms while no engine runs); the audio thread does nothing else here but drain
// rings and set the transport hooks. The port layer's threads call the input routing.
//
// Lost connection: the reader stops when its reads fail (closing every input), the writer when a
// write fails; the service stays down then. Destroying the provider shuts the socket down and
// joins every thread.
class MidiProvider final : public MidiSender
{
public:
    static constexpr std::int32_t slotCount = 128;
    static constexpr std::int32_t deviceListInterval = 2000; // milliseconds

    // The records the provider's threads and the audio thread hand to each other come from
    // `pools` (the engine's), which must outlive the provider.
    MidiProvider(const base::core::SmartPtr<base::core::Socket>& socket,
                 std::shared_ptr<base::core::MidiSystem> ports, BlockPools& pools);
    ~MidiProvider() override;
    MidiProvider(const MidiProvider&) = delete;
    MidiProvider& operator=(const MidiProvider&) = delete;

    // Starts "MIDI Client", which starts the other two.
    void start();

    base::core::Semaphore& clientSemaphore() noexcept { return clientSemaphore_; }
    base::core::Semaphore& senderSemaphore() noexcept { return senderSemaphore_; }
    // The rings of the note sources: each drained by its one consumer at the start of a block.
    NoteInputRings& rings() noexcept { return *rings_; }
    BlockPools& blockPools() noexcept { return pools_; }

    // Transport hooks (the audio thread): sent at the next wake-up, start before stop before the
    // clocks that accumulated.
    void setPendingStart() noexcept { pendingStart_.store(true); }
    void setPendingStop() noexcept { pendingStop_.store(true); }
    void addPendingClock() noexcept { pendingClocks_.fetch_add(1); }

    // Outputs by use count (the reader and the hardware note destinations): the first user makes
    // the slot's output with name (kept for the process's life) and opens it, the last closes it.
    // A release never takes the count below 0. Slots outside 0 to 127 are ignored. Neither waits;
    // acquire may allocate, so it is not for the audio thread.
    void prepareOutput(const base::core::String& name, std::int32_t slot) override;
    void acquireOutput(const base::core::String& name, std::int32_t slot) override;
    void releaseOutput(std::int32_t slot) noexcept override;
    // Any thread: the command goes into the output-command ring (dropped and counted when full).
    void postShortMessage(std::int32_t slot, std::uint32_t message) noexcept override;

    // Whether the session runs ("MIDI Client" has not left its loop).
    bool isRunning() const noexcept { return running_.load(); }
    // Whether the reader still reads the connection.
    bool isReading() const noexcept { return reading_.load(); }
    // Input events and output commands dropped because their ring was full.
    std::int64_t droppedInputEvents() const noexcept { return inputEvents_.refusedCount(); }
    std::int64_t droppedOutputCommands() const noexcept { return outputCommands_.refusedCount(); }

private:
    friend class MidiInputDevice;
    class Session;

    static void runClient(void* self);
    static void runReader(void* self);
    static void runSender(void* self);

    void clientLoop();
    bool deviceListsChanged();
    void writeEvent(base::core::OutputStream& out, const MidiInputEvent& event);
    void sendRealtimeMessages();
    void execute(const MidiOutputCommand& command);
    void postCommand(std::int32_t kind, std::int32_t slot, std::int32_t value, std::int32_t length,
                     std::uint8_t* data) noexcept;
    void postInputEvent(std::int32_t kind, std::int32_t slot, std::uint32_t message, std::int32_t length,
                        std::uint8_t* data) noexcept;
    void wake() noexcept;

    BlockPools& pools_;
    base::core::SmartPtr<base::core::Socket> socket_;
    std::shared_ptr<base::core::MidiSystem> ports_;
    base::core::Semaphore clientSemaphore_;
    base::core::Semaphore senderSemaphore_;
    std::atomic<bool> running_{false};
    std::atomic<bool> reading_{false};
    std::unique_ptr<NoteInputRings> rings_;
    PointerRing<MidiInputEvent> inputEvents_;
    PointerRing<MidiOutputCommand> outputCommands_;

    // The reader's own.
    std::array<std::unique_ptr<MidiInputDevice>, slotCount> inputs_;
    std::atomic<bool> forwardAllNotes_{false};
    // Made by the first acquire, deleted with the provider.
    std::array<std::atomic<MidiOutputSlot*>, slotCount> outputs_{};
    std::array<std::atomic<std::int32_t>, slotCount> useCounts_{};
    std::atomic<bool> pendingStart_{false};
    std::atomic<bool> pendingStop_{false};
    std::atomic<std::int32_t> pendingClocks_{0};
    // "MIDI Client"'s own.
    std::int64_t lastDeviceListCheck_ = 0;
    std::vector<base::core::String> inputNames_;
    std::vector<base::core::String> outputNames_;

    std::unique_ptr<base::core::GenericThread> client_;
};

} // namespace engine
