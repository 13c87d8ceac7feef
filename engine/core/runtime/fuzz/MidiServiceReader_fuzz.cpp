// The application's MIDI service messages as any bytes: the reader must end only with an exception
// of the stream family, never read past its receive area or allocate for lengths it has not seen
// bytes for, and what it hands on must be in range. The note-input messages and every short
// message drive one real note input, tables and all.
#include "engine/core/runtime/MidiServiceMessages.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/SmartPtr.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

namespace ms = engine::midi_service;

// Ends the process by abort, not by an exception, so the catch in the fuzz entry cannot swallow a
// broken rule; unlike assert, it also stays active when NDEBUG is defined.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Receives what the reader decodes and checks ranges before use. Slots are only range-checked and
// the second number of the note-input messages is ignored, so settings sent for different slots
// and inputs all land on the one input_ and shape how it treats later messages.
class Driver final : public ms::Handler
{
public:
    void openInput(std::int32_t slot, const base::core::String&) override { checkSlot(slot); }
    void acquireOutput(std::int32_t slot, const base::core::String&) override { checkSlot(slot); }
    void closeInput(std::int32_t slot) override { checkSlot(slot); }
    void releaseOutput(std::int32_t slot) override { checkSlot(slot); }
    void sendShortMessage(std::int32_t slot, std::uint32_t message) override
    {
        checkSlot(slot);
        // The message goes in whole and unchecked, so process has to cope with whatever 32-bit
        // value the reader hands on.
        input_.process(message);
    }
    void sendSysex(std::int32_t slot, const std::uint8_t* data, std::int32_t length) override
    {
        checkSlot(slot);
        // The reader must leave a zero byte just past the data: with length 3, data[3] is read and
        // must be 0, and with length 0, data[0] must be readable too. The length tests come first
        // so that a bad length aborts before it is used as an index.
        check(length >= 0 && length <= ms::maxSysexLength && data[length] == 0);
    }
    void setClockOutput(std::int32_t slot, bool) override { checkSlot(slot); }
    void addNoteInput(std::int32_t slot, std::int32_t) override { checkSlot(slot); }
    void removeNoteInput(std::int32_t slot, std::int32_t) override { checkSlot(slot); }
    void setNoteInputFilters(std::int32_t slot, std::int32_t,
                             std::vector<engine::NoteInput::Filter> filters) override
    {
        checkSlot(slot);
        // Has to come before the move below, after which the vector's size can no longer be relied
        // on.
        check(filters.size() <= std::size_t(ms::maxFilterCount));
        input_.setFilters(std::move(filters));
    }
    void setKeyTranslation(std::int32_t slot, std::int32_t, const engine::NoteInput::Table& table) override
    {
        checkSlot(slot);
        input_.setKeyTranslation(table);
    }
    void setVelocityTranslation(std::int32_t slot, std::int32_t,
                                const engine::NoteInput::Table& table) override
    {
        checkSlot(slot);
        input_.setVelocityTranslation(table);
    }
    void setNoteInputConsumes(std::int32_t slot, std::int32_t, bool consume) override
    {
        checkSlot(slot);
        input_.setConsumes(consume);
    }
    void setAftertouchMapping(std::int32_t slot, std::int32_t, std::uint8_t channel, std::uint8_t target,
                              std::uint8_t amount) override
    {
        checkSlot(slot);
        input_.setAftertouchMapping(channel, target, amount);
    }
    void injectNoteInputMessage(std::int32_t slot, std::int32_t, std::uint8_t status, std::uint8_t data1,
                                std::uint8_t data2) override
    {
        checkSlot(slot);
        input_.inject(status, data1, data2);
    }
    void setMpeZone(std::int32_t slot, std::int32_t, bool enabled, std::uint8_t master,
                    std::uint8_t range) override
    {
        checkSlot(slot);
        input_.setMpeZone(enabled, master, range);
    }
    void setNoteForwarding(std::int32_t slot, std::int32_t key, std::int32_t channel, bool) override
    {
        checkSlot(slot);
        check(key >= 0 && key < 128 && channel >= 0 && channel < 16);
    }
    void setControllerForwarding(std::int32_t slot, std::int32_t controller, std::int32_t channel,
                                 bool) override
    {
        checkSlot(slot);
        check(controller >= 0 && controller < 128 && channel >= 0 && channel < 16);
    }
    void setForwardAllNotes(bool) override {}
    void keyboardNote(std::int32_t type, std::int32_t key, float) override
    {
        // Both ends of the type range are included, so this relies on the message constants
        // between them belonging to keyboard notes as well.
        check(type >= ms::computerKeyboardNoteOn && type <= ms::onscreenKeyboardPressure && key >= 0 &&
              key < 128);
    }
    void unknownType(std::int32_t, std::int32_t) override {}
    void badMessage(std::int32_t, const base::core::String&) override {}

    // Pops until tryPop reports an empty ring and throws the values away; the loop body is empty
    // because the condition does the work.
    void drain()
    {
        std::int32_t value;
        while (ring_.tryPop(value)) {
        }
    }

private:
    static void checkSlot(std::int32_t slot) { check(slot >= 0 && slot < ms::maxMidiDevices); }

    // Declared before input_, which is given its address: members are built in this order and
    // destroyed in reverse, so the ring outlives its user.
    engine::NoteInputRing ring_;
    engine::NoteInput input_{0, &ring_};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on the first call and kept for the life of the process, so settings held by input_
    // carry over from one run to the next.
    static Driver* driver = new Driver;
    base::core::SmartPtr<base::core::InputStream> bytes(new base::core::MemoryInputStream(data, size));
    base::core::SmartPtr<base::core::BufferedInputStream> in(new base::core::BufferedInputStream(bytes, 64));
    ms::Reader reader(*in, *driver);
    try {
        // Only an exception leaves this loop, so each readMessage must consume bytes or throw.
        // Anything other than an IOException passes the catch below and ends the run as a failure.
        for (;;)
            reader.readMessage();
    } catch (const base::core::IOException&) {
        // The end of the bytes, or a broken stream: the reading ends.
    }
    // Reached after every normally ended input, so that the next one starts with an empty ring.
    driver->drain();
    return 0;
}
