/*
 * Connects MIDI ports with an application at the other end of a socket. Port callbacks give a
 * message to a note input or post it to the event ring, which the client thread writes to the
 * socket. The reader thread turns the application's messages into changes of the input devices,
 * keyboard notes or commands in the output ring, which the sender thread carries out on the ports.
 * Ring records and their data live in pool blocks whose ownership moves with the record. Both
 * rings are emptied after a semaphore wake-up; posting a record releases no semaphore.
 */
#include "engine/core/runtime/MidiProvider.h"

#include "engine/core/memory/EngineBlockPool.h"
#include "engine/core/runtime/MidiServiceMessages.h"
#include "engine/core/runtime/NoteInput.h"

#include "base/core/Assertion.h"
#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

using base::core::String;

// Bit (channel, number) of a 16 × 128 set: bit number mod 64 of word 2 × channel + number div 64.
// Outside the anonymous namespace, as the input devices hold two.
class ChannelBits
{
public:
    bool test(std::uint32_t channel, std::uint32_t number) const noexcept
    {
        // Channel 3, number 100 is bit 36 of word 7. Relaxed order is enough, as a bit stands
        // alone and guards no other data.
        return (words_[index(channel, number)].load(std::memory_order_relaxed) >> (number % 64)) & 1;
    }
    void set(std::uint32_t channel, std::uint32_t number, bool on) noexcept
    {
        // The change is one atomic step on the word, so a simultaneous change to another of its 64
        // bits is not lost.
        const std::uint64_t bit = std::uint64_t(1) << (number % 64);
        auto& word = words_[index(channel, number)];
        if (on)
            word.fetch_or(bit, std::memory_order_relaxed);
        else
            word.fetch_and(~bit, std::memory_order_relaxed);
    }

private:
    static std::size_t index(std::uint32_t channel, std::uint32_t number) noexcept
    {
        // The masks keep the result between 0 and 31 for whatever arguments: channel 15, number
        // 127 gives 31.
        return 2 * (channel & 15) + (number & 127) / 64;
    }
    std::array<std::atomic<std::uint64_t>, 32> words_{};
};

namespace {

// Shared by the client, reader and sender threads.
constexpr std::int32_t midiPriorityLevel = 1;

// Gives the caller a pool block that must go back through blockFree. The extra byte holds a
// closing zero, so an empty message still gets a block of one byte.
std::uint8_t* copyToBlock(BlockPools& pools, const std::uint8_t* data, std::int32_t length)
{
    auto* block = static_cast<std::uint8_t*>(pools.allocate(static_cast<std::size_t>(length) + 1));
    if (length > 0)
        std::memcpy(block, data, static_cast<std::size_t>(length));
    block[length] = 0;
    return block;
}

// The record in a pool block, posted; when there is no block or no room its data block goes back
// and the record is dropped (the ring counts refusals).
template <typename T> void postRecord(BlockPools& pools, PointerRing<T>& ring, const T& record) noexcept
{
    void* block = nullptr;
    // The function is noexcept, so a bad_alloc that got out would end the program; it becomes a
    // dropped record instead.
    try {
        block = pools.allocate(sizeof(T));
    } catch (const std::bad_alloc&) {
    }
    if (!block) {
        blockFree(record.data);
        return;
    }
    T* posted = new (block) T(record);
    if (!ring.tryPost(posted)) {
        blockFree(record.data);
        blockFree(posted);
    }
}

void printLine(const std::string& text)
{
    base::core::standardError->writeLine(String::fromUtf8(text.c_str()));
}

} // namespace

// One output slot: the port by its name and the clock flag (the sender's own).
struct MidiOutputSlot
{
    MidiOutputSlot(std::shared_ptr<base::core::MidiSystem> ports, const String& name)
        : output(std::move(ports), name)
    {
    }
    base::core::MidiOutput output;
    // A plain bool is enough: execute writes it and sendRealtimeMessages reads it, both on the
    // sender thread.
    bool clock = false;
};

// One input slot: its port, its note inputs and its forwarding sets. The port layer's thread
// routes what arrives; the reader changes the note inputs under the same lock, so a callback
// never sees a note input half changed or freed (the lock is uncontended but for those changes).
class MidiInputDevice final : public base::core::MidiInput
{
public:
    MidiInputDevice(MidiProvider& provider, const String& name, std::int32_t slot)
        : MidiInput(provider.ports_, name), provider_(provider), slot_(slot)
    {
    }
    // Closes while the note inputs and bit sets still exist, because the port's callbacks use them
    // and the base destructor runs only after they are gone.
    ~MidiInputDevice() override { close(); }

    void shortMessage(std::uint32_t m) override
    {
        // The status byte is lowest, then the two data bytes. For 0x643C91, s is 0x90, c is 1, n
        // is 60 and the third byte is 100.
        const std::uint32_t s = m & 0xF0;
        const std::uint32_t c = m & 15;
        const std::uint32_t n = (m >> 8) & 127;
        if (s == 0x90 || s == 0x80) {
            // A forwarded note goes to the application alone: the return keeps it from the note
            // inputs.
            if (provider_.forwardAllNotes_.load(std::memory_order_relaxed) || notes_.test(c, n)) {
                // A note-on with velocity 0 counts as a note-off in MIDI, so it is posted as kind
                // 6 like status 0x80.
                provider_.postInputEvent(s == 0x90 && ((m >> 16) & 127) > 0 ? 5 : 6, slot_, m, 0, nullptr);
                return;
            }
        } else if (s == 0xB0 && controllers_.test(c, n)) {
            provider_.postInputEvent(7, slot_, m, 0, nullptr);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Note inputs are asked in the order they were added, and the first that returns true
            // ends the search. Without one, the message goes to the application unchanged as kind
            // 1.
            for (const auto& noteInput : noteInputs_)
                if (noteInput->process(m))
                    return;
        }
        provider_.postInputEvent(1, slot_, m, 0, nullptr);
    }

    void systemExclusive(const std::uint8_t* data, std::int32_t count) override
    {
        // Copied because the client thread writes the bytes after this callback has returned. The
        // block then belongs to the event.
        provider_.postInputEvent(0, slot_, 0, count, copyToBlock(provider_.blockPools(), data, count));
    }

    void addNoteInput(std::int32_t id)
    {
        // Made before the lock is taken, so the port's callback does not wait for the allocation.
        auto noteInput = std::make_unique<NoteInput>(id, provider_.rings_->noteInput(id));
        std::lock_guard<std::mutex> lock(mutex_);
        noteInputs_.push_back(std::move(noteInput));
    }

    void removeNoteInput(std::int32_t id)
    {
        // Locals are destroyed in reverse order, so this one, declared before the lock, outlives
        // it.
        std::unique_ptr<NoteInput> removed; // freed after the lock
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto at = noteInputs_.begin(); at != noteInputs_.end(); ++at) {
            if ((*at)->id() == id) {
                removed = std::move(*at);
                noteInputs_.erase(at);
                return;
            }
        }
    }

    // Calls change on the first note input with the id, under the lock; IOException
    // "bad Note Input ID" when there is none.
    template <typename F> void change(std::int32_t id, F&& change)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The search and the call share one lock, so the note input cannot be removed between them
        // and no callback runs it half changed.
        for (const auto& noteInput : noteInputs_) {
            if (noteInput->id() == id) {
                change(*noteInput);
                return;
            }
        }
        throw base::core::IOException("bad Note Input ID");
    }

    ChannelBits& notes() noexcept { return notes_; }
    ChannelBits& controllers() noexcept { return controllers_; }

private:
    MidiProvider& provider_;
    // Sent with every event, so that the application can tell which input it came from.
    std::int32_t slot_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<NoteInput>> noteInputs_;
    // Both sets are read by the port's thread and written by the reader without the mutex, which
    // their atomic words allow.
    ChannelBits notes_;
    ChannelBits controllers_;
};

// The reader's side of the session: the effects of the application's messages.
class MidiProvider::Session final : public midi_service::Handler
{
public:
    explicit Session(MidiProvider& provider) : provider_(provider) {}

    void openInput(std::int32_t slot, const String& name) override
    {
        auto& device = provider_.inputs_[std::size_t(slot)];
        // A slot keeps the device of its first open, with its name, note inputs and forwarding
        // sets; a later open only opens that device again.
        if (!device)
            device = std::make_unique<MidiInputDevice>(provider_, name, slot);
        device->open();
    }
    void acquireOutput(std::int32_t slot, const String& name) override
    {
        provider_.acquireOutput(name, slot);
    }
    void closeInput(std::int32_t slot) override
    {
        // Closing keeps the device in its slot, so its note inputs are still there when the slot
        // is opened again.
        if (MidiInputDevice* device = input(slot))
            device->close();
    }
    void releaseOutput(std::int32_t slot) override { provider_.releaseOutput(slot); }
    void sendShortMessage(std::int32_t slot, std::uint32_t message) override
    {
        provider_.postShortMessage(slot, message);
    }
    void sendSysex(std::int32_t slot, const std::uint8_t* data, std::int32_t length) override
    {
        // Copied because the sender thread uses the bytes after this call has returned.
        provider_.postCommand(0, slot, 0, length, copyToBlock(provider_.blockPools(), data, length));
    }
    void setClockOutput(std::int32_t slot, bool on) override
    {
        // Sent through the ring rather than set here, so the flag stays with the sender thread and
        // changes in order with the slot's other commands.
        provider_.postCommand(4, slot, on ? 1 : 0, 0, nullptr);
    }
    void addNoteInput(std::int32_t slot, std::int32_t id) override
    {
        if (MidiInputDevice* device = input(slot))
            device->addNoteInput(id);
    }
    void removeNoteInput(std::int32_t slot, std::int32_t id) override
    {
        if (MidiInputDevice* device = input(slot))
            device->removeNoteInput(id);
    }
    void setNoteInputFilters(std::int32_t slot, std::int32_t id,
                             std::vector<NoteInput::Filter> filters) override
    {
        // Moving out of the captured filters is sound because change calls the function at most
        // once, on the first note input with the id.
        change(slot, id, [&](NoteInput& noteInput) { noteInput.setFilters(std::move(filters)); });
    }
    void setKeyTranslation(std::int32_t slot, std::int32_t id, const NoteInput::Table& table) override
    {
        change(slot, id, [&](NoteInput& noteInput) { noteInput.setKeyTranslation(table); });
    }
    void setVelocityTranslation(std::int32_t slot, std::int32_t id, const NoteInput::Table& table) override
    {
        change(slot, id, [&](NoteInput& noteInput) { noteInput.setVelocityTranslation(table); });
    }
    void setNoteInputConsumes(std::int32_t slot, std::int32_t id, bool consume) override
    {
        change(slot, id, [&](NoteInput& noteInput) { noteInput.setConsumes(consume); });
    }
    void setAftertouchMapping(std::int32_t slot, std::int32_t id, std::uint8_t channel, std::uint8_t target,
                              std::uint8_t amount) override
    {
        change(slot, id,
               [&](NoteInput& noteInput) { noteInput.setAftertouchMapping(channel, target, amount); });
    }
    void injectNoteInputMessage(std::int32_t slot, std::int32_t id, std::uint8_t status, std::uint8_t data1,
                                std::uint8_t data2) override
    {
        change(slot, id, [&](NoteInput& noteInput) { noteInput.inject(status, data1, data2); });
    }
    void setMpeZone(std::int32_t slot, std::int32_t id, bool enabled, std::uint8_t master,
                    std::uint8_t pitchBendRange) override
    {
        change(slot, id,
               [&](NoteInput& noteInput) { noteInput.setMpeZone(enabled, master, pitchBendRange); });
    }
    void setNoteForwarding(std::int32_t slot, std::int32_t key, std::int32_t channel, bool on) override
    {
        if (MidiInputDevice* device = input(slot))
            device->notes().set(std::uint32_t(channel), std::uint32_t(key), on);
    }
    void setControllerForwarding(std::int32_t slot, std::int32_t controller, std::int32_t channel,
                                 bool on) override
    {
        if (MidiInputDevice* device = input(slot))
            device->controllers().set(std::uint32_t(channel), std::uint32_t(controller), on);
    }
    // One flag for the whole provider: every input device reads it at each note, so it takes
    // effect from the next one.
    void setForwardAllNotes(bool on) override { provider_.forwardAllNotes_.store(on); }

    void keyboardNote(std::int32_t type, std::int32_t key, float value) override
    {
        using namespace midi_service;
        // The type must lie in 22 to 28, since it indexes the table unchecked. Type 23 gives kind
        // 1 for the computer keyboard, type 25 gives the same kind for the on-screen keyboard, and
        // type 26 gives kind 2.
        static constexpr std::int32_t kinds[] = {0, 1, 0, 1, 2, 5, 6}; // of types 22 to 28
        const std::int32_t kind = kinds[type - computerKeyboardNoteOn];
        // Kinds from 2 up carry their value in a second field as well; for kinds 0 and 1 that
        // field is 0.
        const bool expression = kind >= 2;
        const NoteEvent event{0, kind, key, value, expression ? value : 0.0f, 0.0f, 0.0f, 0.0f};
        NoteInputRings& rings = *provider_.rings_;
        (type <= computerKeyboardNoteOff ? rings.computerKeyboard : rings.onscreenKeyboard).tryPush(event);
    }

    // The type byte is skipped and reading goes on, so that the session's note input outlives a
    // bad byte. Under assertions the first unknown type of the connection is reported; the report
    // escapes readMessage and the reader catches it. Later ones pass without a line, so that a peer
    // writing a stream of bad bytes does not flood the console.
    void unknownType(std::int32_t type, std::int32_t lastType) override
    {
        if (!base::core::assertionsEnabled.load() || unknownTypeReported_)
            return;
        unknownTypeReported_ = true;
        // Shared by all sessions of the process, while unknownTypeReported_ starts afresh with
        // each session.
        static std::atomic<bool> skipAlways{false};
        const std::string message = "Illegal state: Unknown message type " + std::to_string(type) +
                                    " last message type: " + std::to_string(lastType);
        if (skipAlways.load())
            base::core::assertionIgnored("false", String::fromUtf8(message.c_str()),
                                         "src/main/cpp/midiserver/MidiProvider", 1259);
        else
            base::core::assertionFailed("false", String::fromUtf8(message.c_str()),
                                        "src/main/cpp/midiserver/MidiProvider", 1259, &skipAlways);
    }

    void badMessage(std::int32_t type, const String& reason) override
    {
        printLine("MIDI service message " + std::to_string(type) + " dropped: " + reason.toUtf8());
    }

private:
    MidiInputDevice* input(std::int32_t slot) const noexcept
    {
        // Null for a slot that was never opened, which callers take as nothing to do.
        return provider_.inputs_[std::size_t(slot)].get();
    }

    // Messages for a slot that was never opened are read in full and ignored.
    template <typename F> void change(std::int32_t slot, std::int32_t id, F&& f)
    {
        if (MidiInputDevice* device = input(slot))
            device->change(id, std::forward<F>(f));
    }

    MidiProvider& provider_;
    bool unknownTypeReported_ = false;
};

// Only makes the thread object; no thread runs until start. The pools are held by reference and
// must outlive the provider, whose destructor still gives blocks back.
MidiProvider::MidiProvider(const base::core::SmartPtr<base::core::Socket>& socket,
                           std::shared_ptr<base::core::MidiSystem> ports, BlockPools& pools)
    : pools_(pools), socket_(socket), ports_(std::move(ports)), rings_(std::make_unique<NoteInputRings>()),
      client_(std::make_unique<base::core::GenericThread>("MIDI Client", midiPriorityLevel, &runClient, this))
{
}

MidiProvider::~MidiProvider()
{
    // Shutting down both directions ends a read or write that a thread is blocked in. The running
    // flag is cleared before the wake: a thread woken earlier could still see it set and wait
    // again.
    socket_->shutdownReceiving();
    socket_->shutdownSending();
    running_ = false;
    wake();
    client_.reset(); // joins, and "MIDI Client" joins the other two
    // Only after the join, because the reader and sender use these slots until they end. The
    // inputs go before the rings are emptied, so that no callback posts an event behind the drain.
    for (auto& input : inputs_)
        input.reset();
    for (auto& slot : outputs_)
        delete slot.exchange(nullptr);
    // What no thread took any more.
    while (MidiInputEvent* event = inputEvents_.take()) {
        blockFree(event->data);
        blockFree(event);
    }
    while (MidiOutputCommand* command = outputCommands_.take()) {
        blockFree(command->data);
        blockFree(command);
    }
}

void MidiProvider::start()
{
    // Set before the thread starts, because the client and sender loops test it first and would
    // end at once.
    running_ = true;
    client_->start();
}

// Releases both semaphores, so the client and the sender each make one pass. Called after running_
// is cleared, it lets them see that and finish.
void MidiProvider::wake() noexcept
{
    senderSemaphore_.release();
    clientSemaphore_.release();
}

void MidiProvider::runClient(void* context)
{
    auto* self = static_cast<MidiProvider*>(context);
    // Set before the reader starts; set later, it could overwrite the false that a reader leaves
    // when it ends at once.
    self->reading_ = true;
    base::core::GenericThread reader("MIDI Server Reader", midiPriorityLevel, &runReader, self);
    base::core::GenericThread sender("Midi Sender Thread", midiPriorityLevel, &runSender, self);
    reader.start();
    sender.start();
    self->clientLoop();
    // Reached when the client loop ends, also after a failed write. The flag and the wake end the
    // sender; the reader does not test the flag, so its join lasts until reading from the socket
    // fails.
    self->running_ = false;
    self->wake();
    reader.join();
    sender.join();
}

void MidiProvider::clientLoop()
{
    try {
        base::core::OutputStream& out = *socket_->getOutputStream();
        while (running_.load()) {
            // The device lists are checked only after a wake-up, at most once per
            // deviceListInterval, so without wake-ups no change is noticed.
            clientSemaphore_.acquire();
            const std::int64_t now = base::core::currentTimeMillis();
            if (now - lastDeviceListCheck_ > deviceListInterval) {
                lastDeviceListCheck_ = now;
                if (deviceListsChanged())
                    midi_service::writeDeviceLists(out, inputNames_, outputNames_);
            }
            while (MidiInputEvent* event = inputEvents_.take()) {
                // Freed whether or not the write goes through.
                struct Release
                {
                    MidiInputEvent* event;
                    ~Release()
                    {
                        blockFree(event->data);
                        blockFree(event);
                    }
                } release{event};
                // A failed write throws out of the loop; this event's blocks are freed on the way,
                // and those still in the ring are left to the destructor.
                writeEvent(out, *event);
            }
            // One flush per wake-up sends everything the pass wrote together.
            out.flush();
        }
    } catch (const base::core::Exception&) {
        // A write failed: the application is gone, and the session ends.
    }
}

bool MidiProvider::deviceListsChanged()
{
    std::vector<String> inputs = ports_->inputNames();
    std::vector<String> outputs = ports_->outputNames();
    // The vectors are compared name by name, so a new order counts as a change too. The comparison
    // must come before the moves, which replace the stored lists.
    const bool changed = inputs != inputNames_ || outputs != outputNames_;
    inputNames_ = std::move(inputs);
    outputNames_ = std::move(outputs);
    return changed;
}

// Unpacks the message as shortMessage laid it out: 0x7F07B2 gives channel 2, data1 7 and data2
// 127. The kinds are those that the input device posts; for kind 0 the message is 0 and data and
// length hold the content.
void MidiProvider::writeEvent(base::core::OutputStream& out, const MidiInputEvent& event)
{
    const auto channel = static_cast<std::int32_t>(event.message & 15);
    const auto data1 = static_cast<std::int32_t>((event.message >> 8) & 127);
    const auto data2 = static_cast<std::int32_t>((event.message >> 16) & 127);
    switch (event.kind) {
    case 0:
        midi_service::writeSysexIn(out, event.slot, event.data, event.length);
        break;
    case 1:
        midi_service::writeShortMessageIn(out, event.slot, event.message);
        break;
    case 5:
        midi_service::writeNoteOnIn(out, event.slot, channel, data1, data2);
        break;
    case 6:
        // The release velocity is not passed on.
        midi_service::writeNoteOffIn(out, event.slot, channel, data1);
        break;
    case 7:
        midi_service::writeControlChangeIn(out, event.slot, channel, data1, data2);
        break;
    default:
        break;
    }
}

void MidiProvider::runReader(void* context)
{
    auto* self = static_cast<MidiProvider*>(context);
    Session session(*self);
    midi_service::Reader reader(*self->socket_->getInputStream(), session);
    try {
        // Only an exception ends this loop. The inner handler resumes after a reported unknown
        // type; everything else reaches the outer handlers, where a closed connection or end of
        // stream passes without a line.
        for (;;) {
            try {
                reader.readMessage();
            } catch (const base::core::AssertionFailedException&) {
                // An unknown message type under assertions: reported already, its byte skipped.
            }
        }
    } catch (const base::core::ConnectionClosedException&) {
        // The application closed the connection.
    } catch (const base::core::EOSException&) {
    } catch (const base::core::Exception& failure) {
        printLine("MIDI service reader stopped: " + failure.getMessage().toUtf8());
    }
    // With the application gone, the ports stop delivering. The devices themselves stay until the
    // destructor, and no lock is needed since this thread is the one that fills the slots.
    for (auto& input : self->inputs_)
        if (input)
            input->close();
    self->reading_ = false;
}

void MidiProvider::runSender(void* context)
{
    auto* self = static_cast<MidiProvider*>(context);
    while (self->running_.load()) {
        self->senderSemaphore_.acquire();
        // Real-time messages go first in each pass, so that a long row of commands does not delay
        // the clock.
        self->sendRealtimeMessages();
        while (MidiOutputCommand* command = self->outputCommands_.take()) {
            self->execute(*command);
            // Frees the record only; its data block is the business of execute.
            blockFree(command);
        }
    }
    // Closes the ports but leaves the slots in place, as other threads may still look them up; the
    // destructor deletes them.
    for (auto& slot : self->outputs_)
        if (MidiOutputSlot* output = slot.load())
            output->output.close();
}

void MidiProvider::sendRealtimeMessages()
{
    const auto sendToClockOutputs = [this](std::uint32_t message) {
        for (auto& slot : outputs_) {
            // Loaded once into a local, because another thread may fill the slot between two
            // loads.
            MidiOutputSlot* output = slot.load();
            if (output && output->clock)
                output->output.sendShortMessage(message);
        }
    };
    // The exchange reads and clears in one step, so a request made afterwards stays for the next
    // pass, and several made before it become one message. Start (0xFA) goes out ahead of the
    // clocks (0xF8), as the first clock after it begins the song.
    if (pendingStart_.exchange(false))
        sendToClockOutputs(0xFA);
    if (pendingStop_.exchange(false))
        sendToClockOutputs(0xFC);
    // With 3 pending, three clocks go out. Each is subtracted after it is sent, and one added
    // meanwhile is sent in the same pass.
    while (pendingClocks_.load() > 0) {
        sendToClockOutputs(0xF8);
        pendingClocks_.fetch_sub(1);
    }
}

// Runs on the sender thread and takes over the command's data block: it is freed here when the
// slot is empty, or handed to the port with a sysex.
void MidiProvider::execute(const MidiOutputCommand& command)
{
    MidiOutputSlot* output = outputs_[std::size_t(command.slot)].load();
    if (!output) {
        blockFree(command.data);
        return;
    }
    switch (command.kind) {
    case 0: {
        std::uint8_t* data = command.data;
        const std::int32_t length = command.length;
        // The bytes stay until the port is done with them.
        output->output.sendLongMessage(data, std::size_t(length), [data] { blockFree(data); });
        break;
    }
    case 1:
        // The cast undoes the one in postShortMessage; the bits are the same.
        output->output.sendShortMessage(static_cast<std::uint32_t>(command.value));
        break;
    case 2:
        output->output.open();
        break;
    case 3:
        output->output.close();
        break;
    case 4:
        // Takes effect at the next real-time pass, since those of this wake-up have already been
        // sent.
        output->clock = command.value != 0;
        break;
    default:
        break;
    }
}

void MidiProvider::prepareOutput(const String& name, std::int32_t slot)
{
    if (slot < 0 || slot >= slotCount)
        return;
    auto& place = outputs_[std::size_t(slot)];
    // Makes the slot without opening its port. Several threads may get here at once: the
    // compare-and-swap lets one of them install its slot, and the others delete theirs.
    if (!place.load()) {
        auto* made = new MidiOutputSlot(ports_, name);
        MidiOutputSlot* expected = nullptr;
        if (!place.compare_exchange_strong(expected, made))
            delete made; // another user made it first; its name stays
    }
}

void MidiProvider::acquireOutput(const String& name, std::int32_t slot)
{
    if (slot < 0 || slot >= slotCount)
        return;
    // Only the step from 0 to 1 opens the port. With two users, the first gets 0 back and posts
    // the open, the second gets 1 and returns.
    if (useCounts_[std::size_t(slot)].fetch_add(1) != 0)
        return;
    // The slot must exist before the open is posted, because execute drops a command whose slot is
    // empty.
    prepareOutput(name, slot); // nothing to make for a prepared slot
    postCommand(2, slot, 0, 0, nullptr);
}

void MidiProvider::releaseOutput(std::int32_t slot) noexcept
{
    if (slot < 0 || slot >= slotCount)
        return;
    auto& count = useCounts_[std::size_t(slot)];
    std::int32_t users = count.load();
    // A release without a user changes nothing, so the count stays at 0 or above. A failed
    // exchange reloads users, and the test runs again on the new value.
    do {
        if (users <= 0)
            return;
    } while (!count.compare_exchange_weak(users, users - 1));
    // users still holds the count before the decrement, so 1 means the last user has left. From 2
    // users, the first release sees 2 and posts nothing; the second sees 1 and posts the close.
    if (users == 1)
        postCommand(3, slot, 0, 0, nullptr);
}

void MidiProvider::postShortMessage(std::int32_t slot, std::uint32_t message) noexcept
{
    // A slot out of range is ignored, because execute uses it as an index unchecked.
    if (slot >= 0 && slot < slotCount)
        postCommand(1, slot, static_cast<std::int32_t>(message), 0, nullptr);
}

// Takes over data, whatever happens: postRecord frees it when the command cannot be posted,
// otherwise it goes with the command to execute or the destructor.
void MidiProvider::postCommand(std::int32_t kind, std::int32_t slot, std::int32_t value, std::int32_t length,
                               std::uint8_t* data) noexcept
{
    postRecord(pools_, outputCommands_, MidiOutputCommand{kind, slot, value, length, data});
}

void MidiProvider::postInputEvent(std::int32_t kind, std::int32_t slot, std::uint32_t message,
                                  std::int32_t length, std::uint8_t* data) noexcept
{
    // Ownership of data works as in postCommand, with the client thread freeing the blocks after
    // the write.
    postRecord(pools_, inputEvents_, MidiInputEvent{kind, slot, message, length, data});
}

} // namespace engine
