#pragma once

#include "engine/core/runtime/NoteInput.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/String.h"

#include <cstdint>
#include <vector>

namespace engine {

// The MIDI service's wire messages on the engine's first connection: back-to-back messages with
// no length prefix. The engine's begin with a big-endian int32 type, the application's with a
// one-byte type; integers are big endian, floats little endian, strings wire strings.
namespace midi_service {

// Slots per direction; inputs and outputs are counted apart.
constexpr std::int32_t maxMidiDevices = 128;
// The receive area of SendSysex: at most this many bytes and a terminating zero.
constexpr std::int32_t maxSysexLength = 8191;
// More filters than this in one SetNoteInputFilters are refused (read and dropped).
constexpr std::int32_t maxFilterCount = 1024;
// Longest device name read, in bytes of text.
constexpr std::uint64_t maxNameBytes = 64 * 1024;

// The engine's messages.
enum EngineMessage : std::int32_t {
    shortMessageIn = 1,
    sysexIn = 2,
    deviceLists = 3,
    noteOnIn = 4,
    noteOffIn = 5,
    controlChangeIn = 6,
};

// The application's messages.
enum ApplicationMessage : std::uint8_t {
    openInput = 2,
    acquireOutput = 3,
    closeInput = 4,
    releaseOutput = 5,
    sendShortMessage = 6,
    sendSysex = 7,
    setClockOutput = 8,
    addNoteInput = 9,
    setNoteInputFilters = 10,
    setKeyTranslation = 11,
    setVelocityTranslation = 12,
    setNoteInputConsumes = 13,
    removeNoteInput = 14,
    setAftertouchMapping = 15,
    injectNoteInputMessage = 16,
    setNoteForwarding = 17,
    setControllerForwarding = 18,
    setForwardAllNotes = 19,
    setMpeZone = 21,
    computerKeyboardNoteOn = 22,
    computerKeyboardNoteOff = 23,
    onscreenKeyboardNoteOn = 24,
    onscreenKeyboardNoteOff = 25,
    onscreenKeyboardTranspose = 26,
    onscreenKeyboardTimbre = 27,
    onscreenKeyboardPressure = 28,
};

// What the application's messages ask for, each call with the fields already checked: slots 0 to
// 127, channels 0 to 15, keys and controllers 0 to 127, table entries -1 or above.
class Handler
{
public:
    virtual ~Handler() = default;
    virtual void openInput(std::int32_t slot, const base::core::String& name) = 0;
    virtual void acquireOutput(std::int32_t slot, const base::core::String& name) = 0;
    virtual void closeInput(std::int32_t slot) = 0;
    virtual void releaseOutput(std::int32_t slot) = 0;
    virtual void sendShortMessage(std::int32_t slot, std::uint32_t message) = 0;
    // data holds length bytes and a zero after them; it is valid during the call only.
    virtual void sendSysex(std::int32_t slot, const std::uint8_t* data, std::int32_t length) = 0;
    virtual void setClockOutput(std::int32_t slot, bool on) = 0;
    virtual void addNoteInput(std::int32_t slot, std::int32_t id) = 0;
    virtual void removeNoteInput(std::int32_t slot, std::int32_t id) = 0;
    virtual void setNoteInputFilters(std::int32_t slot, std::int32_t id,
                                     std::vector<NoteInput::Filter> filters) = 0;
    virtual void setKeyTranslation(std::int32_t slot, std::int32_t id, const NoteInput::Table& table) = 0;
    virtual void setVelocityTranslation(std::int32_t slot, std::int32_t id,
                                        const NoteInput::Table& table) = 0;
    virtual void setNoteInputConsumes(std::int32_t slot, std::int32_t id, bool consume) = 0;
    virtual void setAftertouchMapping(std::int32_t slot, std::int32_t id, std::uint8_t channel,
                                      std::uint8_t target, std::uint8_t amount) = 0;
    virtual void injectNoteInputMessage(std::int32_t slot, std::int32_t id, std::uint8_t status,
                                        std::uint8_t data1, std::uint8_t data2) = 0;
    virtual void setMpeZone(std::int32_t slot, std::int32_t id, bool enabled, std::uint8_t master,
                            std::uint8_t pitchBendRange) = 0;
    virtual void setNoteForwarding(std::int32_t slot, std::int32_t key, std::int32_t channel, bool on) = 0;
    virtual void setControllerForwarding(std::int32_t slot, std::int32_t controller, std::int32_t channel,
                                         bool on) = 0;
    virtual void setForwardAllNotes(bool on) = 0;
    // Messages 22 to 28: type, key 0 to 127 and the float.
    virtual void keyboardNote(std::int32_t type, std::int32_t key, float value) = 0;
    // A type byte that no message has; the byte is consumed. lastType is -1 before the first.
    virtual void unknownType(std::int32_t type, std::int32_t lastType) = 0;
    // A message whose fields were read in full but whose values are out of range: dropped.
    virtual void badMessage(std::int32_t type, const base::core::String& reason) = 0;
};

// Reads the application's messages from a stream, one per readMessage. The stream's exceptions
// (its end, "Unexpected value for bool", an overlong string) end the reading for good, as does
// IOException "Broken MIDI service stream: ..." for a length that cannot be skipped (negative).
// Whatever a handler throws passes through.
class Reader
{
public:
    Reader(base::core::InputStream& in, Handler& handler) noexcept : in_(in), handler_(handler) {}

    void readMessage();
    std::int32_t lastType() const noexcept { return lastType_; }

private:
    std::int32_t readInt32() { return in_.readInt32BigEndian(); }
    NoteInput::Table readTable();
    void skip(std::uint64_t count);
    void readSysex(std::int32_t slot);

    base::core::InputStream& in_;
    Handler& handler_;
    std::int32_t lastType_ = -1;
    std::uint8_t area_[maxSysexLength + 1] = {};
};

// The engine's messages, written through out (not flushed).
void writeShortMessageIn(base::core::OutputStream& out, std::int32_t slot, std::uint32_t message);
void writeSysexIn(base::core::OutputStream& out, std::int32_t slot, const std::uint8_t* data,
                  std::int32_t length);
void writeDeviceLists(base::core::OutputStream& out, const std::vector<base::core::String>& inputs,
                      const std::vector<base::core::String>& outputs);
void writeNoteOnIn(base::core::OutputStream& out, std::int32_t slot, std::int32_t channel, std::int32_t key,
                   std::int32_t velocity);
void writeNoteOffIn(base::core::OutputStream& out, std::int32_t slot, std::int32_t channel, std::int32_t key);
void writeControlChangeIn(base::core::OutputStream& out, std::int32_t slot, std::int32_t channel,
                          std::int32_t controller, std::int32_t value);

} // namespace midi_service
} // namespace engine
