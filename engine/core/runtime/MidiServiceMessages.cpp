/*
 * Turns the application's byte stream into Handler calls, and the engine's events into bytes. In
 * readMessage a type byte picks a case, which reads the fields in wire order first and checks
 * their values afterwards, so a refused message still leaves the stream at the start of the next
 * one. Values out of range go to badMessage, while a negative length or count throws through
 * broken. The write functions at the end go the other way and share putInt32.
 */
#include "engine/core/runtime/MidiServiceMessages.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <bit>
#include <string>

namespace engine::midi_service {

using base::core::String;

namespace {

bool isSlot(std::int32_t slot) noexcept
{
    return slot >= 0 && slot < maxMidiDevices;
}

String text(const std::string& utf8)
{
    return String::fromUtf8(utf8.c_str());
}

// The bound is spelled out in the text, so it has to change together with maxMidiDevices, which
// isSlot compares against.
String badSlot(std::int32_t slot)
{
    return text("slot " + std::to_string(slot) + " outside 0 to 127");
}

// A negative length gives no number of bytes to skip, so the start of the next message is lost and
// the reading has to stop. The throw also bypasses the update of lastType_, which keeps the type
// of the message before.
[[noreturn]] void broken(const std::string& what)
{
    throw base::core::IOException(text("Broken MIDI service stream: " + what));
}

// Shifting the unsigned bits gives the same bytes on hosts of either byte order: 60 becomes 00 00
// 00 3C and -1 becomes FF FF FF FF.
void putInt32(base::core::OutputStream& out, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {std::uint8_t(bits >> 24), std::uint8_t(bits >> 16),
                                   std::uint8_t(bits >> 8), std::uint8_t(bits)};
    out.write(bytes, sizeof bytes);
}

} // namespace

// The raw bytes land directly in signed entries, so 0xFF arrives as -1 and 0x80 as -128. Entries
// are not checked here; readMessage does that once the whole table is consumed.
NoteInput::Table Reader::readTable()
{
    NoteInput::Table table;
    in_.readFully(table.data(), table.size());
    return table;
}

// Reads and discards through area_, so a huge count costs no memory but overwrites what area_
// held. A count of 8200 takes two reads, 8192 and then 8 bytes; 0 reads nothing.
void Reader::skip(std::uint64_t count)
{
    while (count > 0) {
        const std::uint64_t part = std::min<std::uint64_t>(count, sizeof area_);
        in_.readFully(area_, part);
        count -= part;
    }
}

// The slot is checked last because the payload must be consumed even when the slot is bad. A
// message with both a bad slot and a length above the limit is reported for its length only.
void Reader::readSysex(std::int32_t slot)
{
    const std::int32_t length = readInt32();
    if (length < 0)
        broken("SendSysex length " + std::to_string(length));
    if (length > maxSysexLength) {
        skip(static_cast<std::uint64_t>(length));
        handler_.badMessage(sendSysex, text("length " + std::to_string(length) + " above 8191"));
        return;
    }
    in_.readFully(area_, static_cast<std::uint64_t>(length));
    // area_ has one byte more than maxSysexLength, so index 8191 is still inside it. The zero is
    // set anew for each message because earlier payloads and skip leave their bytes behind.
    area_[length] = 0;
    if (!isSlot(slot)) {
        handler_.badMessage(sendSysex, badSlot(slot));
        return;
    }
    handler_.sendSysex(slot, area_, length);
}

void Reader::readMessage()
{
    const std::int32_t type = in_.readByte();
    switch (type) {
    case openInput:
    case acquireOutput: {
        // The name has to be read even for a bad slot, as its end is known only by reading it.
        const std::int32_t slot = readInt32();
        const String name = in_.readString(maxNameBytes);
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else if (type == openInput)
            handler_.openInput(slot, name);
        else
            handler_.acquireOutput(slot, name);
        break;
    }
    case closeInput:
    case releaseOutput: {
        const std::int32_t slot = readInt32();
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else if (type == closeInput)
            handler_.closeInput(slot);
        else
            handler_.releaseOutput(slot);
        break;
    }
    case sendShortMessage: {
        const std::int32_t slot = readInt32();
        const auto message = static_cast<std::uint32_t>(readInt32());
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else
            handler_.sendShortMessage(slot, message);
        break;
    }
    case sendSysex:
        // The slot comes first on the wire and is read here; readSysex then reads the length and
        // the payload.
        readSysex(readInt32());
        break;
    case setClockOutput: {
        const std::int32_t slot = readInt32();
        const bool on = in_.readBool();
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else
            handler_.setClockOutput(slot, on);
        break;
    }
    case addNoteInput:
    case removeNoteInput: {
        const std::int32_t slot = readInt32();
        const std::int32_t id = readInt32();
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else if (type == addNoteInput)
            handler_.addNoteInput(slot, id);
        else
            handler_.removeNoteInput(slot, id);
        break;
    }
    case setNoteInputFilters: {
        const std::int32_t slot = readInt32();
        const std::int32_t id = readInt32();
        const std::int32_t count = readInt32();
        if (count < 0)
            broken("filter count " + std::to_string(count));
        // Checked before the vector is allocated, so a message reserves room for at most 1024
        // filters. Each filter takes 8 bytes, and the product is formed in 64 bits so that a large
        // count cannot overflow: 1025 filters skip 8200 bytes.
        if (count > maxFilterCount) {
            skip(8 * static_cast<std::uint64_t>(count));
            handler_.badMessage(type, text("filter count " + std::to_string(count) + " above 1024"));
            break;
        }
        std::vector<NoteInput::Filter> filters(static_cast<std::size_t>(count));
        for (NoteInput::Filter& filter : filters) {
            filter.mask = static_cast<std::uint32_t>(readInt32());
            filter.value = static_cast<std::uint32_t>(readInt32());
        }
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else
            handler_.setNoteInputFilters(slot, id, std::move(filters));
        break;
    }
    case setKeyTranslation:
    case setVelocityTranslation: {
        const std::int32_t slot = readInt32();
        const std::int32_t id = readInt32();
        const NoteInput::Table table = readTable();
        // Finds the first entry below -1, such as 0xFE read as -2; -1 itself is allowed. A bad
        // slot is reported ahead of a bad entry.
        const auto low =
            std::find_if(table.begin(), table.end(), [](std::int8_t entry) { return entry < -1; });
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else if (low != table.end())
            handler_.badMessage(type, text("table entry " + std::to_string(*low) + " below -1"));
        else if (type == setKeyTranslation)
            handler_.setKeyTranslation(slot, id, table);
        else
            handler_.setVelocityTranslation(slot, id, table);
        break;
    }
    case setNoteInputConsumes: {
        const std::int32_t slot = readInt32();
        const std::int32_t id = readInt32();
        const bool consume = in_.readBool();
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else
            handler_.setNoteInputConsumes(slot, id, consume);
        break;
    }
    case setAftertouchMapping:
    case injectNoteInputMessage: {
        const std::int32_t slot = readInt32();
        const std::int32_t id = readInt32();
        // Both types carry three single bytes after the id, which are passed on without a range
        // check.
        std::uint8_t bytes[3];
        in_.readFully(bytes, sizeof bytes);
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else if (type == setAftertouchMapping)
            handler_.setAftertouchMapping(slot, id, bytes[0], bytes[1], bytes[2]);
        else
            handler_.injectNoteInputMessage(slot, id, bytes[0], bytes[1], bytes[2]);
        break;
    }
    case setNoteForwarding:
    case setControllerForwarding: {
        const std::int32_t slot = readInt32();
        // A key or a controller, depending on the type. The checks form one chain, so number 128
        // with channel 16 yields a single report, about the number.
        const std::int32_t number = readInt32();
        const std::int32_t channel = readInt32();
        const bool on = in_.readBool();
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else if (number < 0 || number > 127)
            handler_.badMessage(type, text("number " + std::to_string(number) + " outside 0 to 127"));
        else if (channel < 0 || channel > 15)
            handler_.badMessage(type, text("channel " + std::to_string(channel) + " outside 0 to 15"));
        else if (type == setNoteForwarding)
            handler_.setNoteForwarding(slot, number, channel, on);
        else
            handler_.setControllerForwarding(slot, number, channel, on);
        break;
    }
    case setForwardAllNotes:
        handler_.setForwardAllNotes(in_.readBool());
        break;
    case setMpeZone: {
        const std::int32_t slot = readInt32();
        const std::int32_t id = readInt32();
        const bool enabled = in_.readBool();
        std::uint8_t bytes[2];
        in_.readFully(bytes, sizeof bytes);
        if (!isSlot(slot))
            handler_.badMessage(type, badSlot(slot));
        else
            handler_.setMpeZone(slot, id, enabled, bytes[0], bytes[1]);
        break;
    }
    case computerKeyboardNoteOn:
    case computerKeyboardNoteOff:
    case onscreenKeyboardNoteOn:
    case onscreenKeyboardNoteOff:
    case onscreenKeyboardTranspose:
    case onscreenKeyboardTimbre:
    case onscreenKeyboardPressure: {
        // The key in the stream's byte order (big endian on this connection), the float little endian.
        const std::int32_t key = in_.readInt32();
        // The four bytes are read as an integer and their bits taken over as a float: 00 00 00 3F
        // is 0x3F000000, which is 0.5. The value is not range checked.
        const float value = std::bit_cast<float>(in_.readInt32LittleEndian());
        if (key < 0 || key > 127)
            handler_.badMessage(type, text("key " + std::to_string(key) + " outside 0 to 127"));
        else
            handler_.keyboardNote(type, key, value);
        break;
    }
    // Without a length prefix the size of an unknown message cannot be known, so only its type
    // byte is consumed and the following byte is taken as the next type.
    default:
        handler_.unknownType(type, lastType_);
        break;
    }
    // Set after the dispatch so that unknownType still sees the preceding type. Refused and
    // unknown messages count too; one that ended in an exception does not.
    lastType_ = type;
}

// Four integers, 16 bytes, of which the third is always 1.
void writeShortMessageIn(base::core::OutputStream& out, std::int32_t slot, std::uint32_t message)
{
    putInt32(out, shortMessageIn);
    putInt32(out, slot);
    putInt32(out, 1);
    putInt32(out, static_cast<std::int32_t>(message));
}

// length must not be negative, since the cast would turn -1 into an enormous byte count. No
// terminating zero is sent.
void writeSysexIn(base::core::OutputStream& out, std::int32_t slot, const std::uint8_t* data,
                  std::int32_t length)
{
    putInt32(out, sysexIn);
    putInt32(out, slot);
    putInt32(out, length);
    out.write(data, static_cast<std::uint64_t>(length));
}

void writeDeviceLists(base::core::OutputStream& out, const std::vector<String>& inputs,
                      const std::vector<String>& outputs)
{
    putInt32(out, deviceLists);
    // Looping over pointers avoids copying the two vectors into the list. Inputs go first, and
    // each list starts with its count, so an empty one is still written as 0.
    for (const std::vector<String>* names : {&inputs, &outputs}) {
        putInt32(out, static_cast<std::int32_t>(names->size()));
        for (const String& name : *names)
            out.writeString(name);
    }
}

void writeNoteOnIn(base::core::OutputStream& out, std::int32_t slot, std::int32_t channel, std::int32_t key,
                   std::int32_t velocity)
{
    // The enumerator is cast because the elements of a braced list must share one type. The order
    // in the list is the order on the wire.
    for (const std::int32_t value : {std::int32_t(noteOnIn), slot, channel, key, velocity})
        putInt32(out, value);
}

// One integer shorter than a note-on, as no velocity is sent.
void writeNoteOffIn(base::core::OutputStream& out, std::int32_t slot, std::int32_t channel, std::int32_t key)
{
    for (const std::int32_t value : {std::int32_t(noteOffIn), slot, channel, key})
        putInt32(out, value);
}

void writeControlChangeIn(base::core::OutputStream& out, std::int32_t slot, std::int32_t channel,
                          std::int32_t controller, std::int32_t value)
{
    for (const std::int32_t field : {std::int32_t(controlChangeIn), slot, channel, controller, value})
        putInt32(out, field);
}

} // namespace engine::midi_service
