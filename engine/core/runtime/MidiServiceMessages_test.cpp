/*
 * Checks the MIDI service messages in both directions against bytes built by hand. For reading,
 * Bytes encodes a message, readAll feeds it to a Reader, and Recorder turns the resulting handler
 * calls into text that is compared with the expected log. For writing, each function's output is
 * compared with the same kind of hand-built bytes. Bytes does its own encoding and does not call
 * the code under test, so a mistake in the byte order there cannot cancel itself out here.
 */
#include "engine/core/runtime/MidiServiceMessages.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace ms = engine::midi_service;
using base::core::String;

// Bytes of a message, field by field in the wire forms.
struct Bytes
{
    std::vector<std::uint8_t> v;
    // Keeps the low 8 bits only, which lets i32 and f32 pass shifted values without masking them.
    // Like the other builders it returns the object itself, so that fields can be chained in wire
    // order.
    Bytes& u8(std::uint32_t value)
    {
        v.push_back(static_cast<std::uint8_t>(value));
        return *this;
    }
    // High byte first: 128 is appended as 00 00 00 80.
    Bytes& i32(std::int32_t value)
    {
        for (const int shift : {24, 16, 8, 0})
            u8(static_cast<std::uint32_t>(value) >> shift);
        return *this;
    }
    // Low byte first, the reverse of i32: 0.25 has the bits 0x3E800000 and is appended as 00 00 80
    // 3E.
    Bytes& f32(float value)
    {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (const int shift : {0, 8, 16, 24})
            u8(bits >> shift);
        return *this;
    }
    // The length in bytes goes first and no terminator follows: "Keys" is 00 00 00 04 and then its
    // four letters.
    Bytes& str(const std::string& ascii)
    {
        i32(static_cast<std::int32_t>(ascii.size()));
        for (const char c : ascii)
            u8(static_cast<std::uint8_t>(c));
        return *this;
    }
    Bytes& fill(std::size_t count, std::uint8_t value)
    {
        v.insert(v.end(), count, value);
        return *this;
    }
    // Changes this object and copies from the other, so a message that is to be kept has to be
    // copied before the call.
    Bytes& then(const Bytes& more)
    {
        v.insert(v.end(), more.v.begin(), more.v.end());
        return *this;
    }
};

// Every call as one line of text.
class Recorder final : public ms::Handler
{
public:
    // Lines are appended in call order, so comparing the whole text also catches calls that are
    // missing, repeated or out of order.
    std::string log;

    void openInput(std::int32_t slot, const String& name) override { line("open", slot, name.toUtf8()); }
    void acquireOutput(std::int32_t slot, const String& name) override
    {
        line("acquire", slot, name.toUtf8());
    }
    void closeInput(std::int32_t slot) override { line("close", slot); }
    void releaseOutput(std::int32_t slot) override { line("release", slot); }
    void sendShortMessage(std::int32_t slot, std::uint32_t message) override
    {
        line("short", slot, std::to_string(message));
    }
    void sendSysex(std::int32_t slot, const std::uint8_t* data, std::int32_t length) override
    {
        // Writes the length, the last payload byte and whether a zero follows it. The last byte is
        // left out for length 0, where data[length - 1] would lie before the buffer. The text is
        // made during the call because data is not valid after it.
        line("sysex", slot,
             std::to_string(length) + (length > 0 ? " " + std::to_string(data[length - 1]) : "") +
                 (data[length] == 0 ? " z" : " no zero"));
    }
    void setClockOutput(std::int32_t slot, bool on) override { line("clock", slot, std::to_string(on)); }
    void addNoteInput(std::int32_t slot, std::int32_t id) override { line("add", slot, std::to_string(id)); }
    void removeNoteInput(std::int32_t slot, std::int32_t id) override
    {
        line("remove", slot, std::to_string(id));
    }
    void setNoteInputFilters(std::int32_t slot, std::int32_t id,
                             std::vector<engine::NoteInput::Filter> filters) override
    {
        std::string text = std::to_string(id);
        // Each filter is written as mask/value in decimal, so the pair 0xF0, 0x90 shows as 240/144
        // and swapped fields would be noticed.
        for (const auto& filter : filters)
            text += " " + std::to_string(filter.mask) + "/" + std::to_string(filter.value);
        line("filters", slot, text);
    }
    void setKeyTranslation(std::int32_t slot, std::int32_t id, const engine::NoteInput::Table& table) override
    {
        // The first and last entries show that the table began and ended at the right bytes, and
        // an entry of 0xFF shows as -1 only if entries are signed.
        line("keys", slot,
             std::to_string(id) + " " + std::to_string(table[0]) + " " + std::to_string(table[127]));
    }
    void setVelocityTranslation(std::int32_t slot, std::int32_t id,
                                const engine::NoteInput::Table& table) override
    {
        line("velocities", slot, std::to_string(id) + " " + std::to_string(table[127]));
    }
    void setNoteInputConsumes(std::int32_t slot, std::int32_t id, bool consume) override
    {
        line("consumes", slot, std::to_string(id) + " " + std::to_string(consume));
    }
    void setAftertouchMapping(std::int32_t slot, std::int32_t id, std::uint8_t channel, std::uint8_t target,
                              std::uint8_t amount) override
    {
        // The single bytes widen to 32-bit integers in the braced list, so they are printed as
        // numbers and not as characters.
        line("aftertouch", slot, numbers({id, channel, target, amount}));
    }
    void injectNoteInputMessage(std::int32_t slot, std::int32_t id, std::uint8_t status, std::uint8_t data1,
                                std::uint8_t data2) override
    {
        line("inject", slot, numbers({id, status, data1, data2}));
    }
    void setMpeZone(std::int32_t slot, std::int32_t id, bool enabled, std::uint8_t master,
                    std::uint8_t range) override
    {
        line("mpe", slot, numbers({id, enabled, master, range}));
    }
    void setNoteForwarding(std::int32_t slot, std::int32_t key, std::int32_t channel, bool on) override
    {
        line("forward-note", slot, numbers({key, channel, on}));
    }
    void setControllerForwarding(std::int32_t slot, std::int32_t controller, std::int32_t channel,
                                 bool on) override
    {
        line("forward-controller", slot, numbers({controller, channel, on}));
    }
    // Written without line because this message has no slot.
    void setForwardAllNotes(bool on) override { log += "forward-all " + std::to_string(on) + "\n"; }
    void keyboardNote(std::int32_t type, std::int32_t key, float value) override
    {
        // std::to_string prints a float with six decimals, which is why 0.5 is expected as
        // 0.500000.
        log += "keyboard " + std::to_string(type) + " " + std::to_string(key) + " " + std::to_string(value) +
               "\n";
    }
    void unknownType(std::int32_t type, std::int32_t lastType) override
    {
        log += "unknown " + std::to_string(type) + " after " + std::to_string(lastType) + "\n";
    }
    void badMessage(std::int32_t type, const String& reason) override
    {
        log += "bad " + std::to_string(type) + ": " + reason.toUtf8() + "\n";
    }

private:
    // Puts a space before each value but the first. Flags widen as well, so true is printed as 1.
    static std::string numbers(std::initializer_list<std::int32_t> values)
    {
        std::string text;
        for (const std::int32_t value : values)
            text += (text.empty() ? "" : " ") + std::to_string(value);
        return text;
    }
    void line(const char* what, std::int32_t slot, const std::string& rest = {})
    {
        log += std::string(what) + " " + std::to_string(slot) + (rest.empty() ? "" : " " + rest) + "\n";
    }
};

// Reads every message of bytes; the log, and "end" when the stream ended cleanly at a message
// boundary or "failed: <message>" when reading threw.
std::string readAll(const Bytes& bytes)
{
    base::core::MemoryInputStream in(bytes.v.data(), bytes.v.size());
    Recorder recorder;
    ms::Reader reader(in, recorder);
    try {
        // The end is tested only between messages. A stream that stops inside a message therefore
        // throws from readMessage and is logged as a failure, not as "end".
        while (!in.atEnd())
            reader.readMessage();
        recorder.log += "end\n";
    } catch (const base::core::Exception& failure) {
        // Lines logged before the failure stay in front of it, so the text also shows what was
        // still delivered.
        recorder.log += "failed: " + failure.getMessage().toUtf8() + "\n";
    }
    return recorder.log;
}

// The two reader tests use log differently: the first adds the sentinel's line and "end" to it,
// while the second takes it as the complete log, or when empty accepts whatever failure text
// comes.
struct ReadCase
{
    std::string name;
    Bytes message;
    std::string log; // before the sentinel's line
};

// Each message is followed by SetForwardAllNotes(true): its line proves that the message took
// exactly its own bytes.
TEST(MidiServiceReader, ConsumesExactlyTheFieldsOfEveryType)
{
    // Expected numbers are decimal: 0x00643C90 is status 0x90, data 0x3C and 0x64, and is logged
    // as 6569104. Tables must come to 128 bytes, as in 1 + 126 + 1 for the key table. Limits are
    // tried on both sides where it matters, such as sysex lengths 8191 and 8192, since the longer
    // one must be skipped without losing the next message.
    const ReadCase cases[] = {
        {"open input", Bytes().u8(2).i32(5).str("Keys"), "open 5 Keys\n"},
        {"acquire output", Bytes().u8(3).i32(127).str("Synth"), "acquire 127 Synth\n"},
        {"close input", Bytes().u8(4).i32(0), "close 0\n"},
        {"release output", Bytes().u8(5).i32(9), "release 9\n"},
        {"short message", Bytes().u8(6).i32(1).i32(0x00643C90), "short 1 6569104\n"},
        {"sysex of 0 bytes", Bytes().u8(7).i32(2).i32(0), "sysex 2 0 z\n"},
        {"sysex of 8191 bytes", Bytes().u8(7).i32(2).i32(8191).fill(8191, 0xF7), "sysex 2 8191 247 z\n"},
        {"clock output", Bytes().u8(8).i32(3).u8(1), "clock 3 1\n"},
        {"add note input", Bytes().u8(9).i32(3).i32(-7), "add 3 -7\n"},
        {"filters", Bytes().u8(10).i32(3).i32(4).i32(2).i32(0xF0).i32(0x90).i32(0).i32(5),
         "filters 3 4 240/144 0/5\n"},
        {"key table", Bytes().u8(11).i32(3).i32(4).u8(0xFF).fill(126, 1).u8(0x7F), "keys 3 4 -1 127\n"},
        {"velocity table", Bytes().u8(12).i32(3).i32(4).fill(127, 0).u8(9), "velocities 3 4 9\n"},
        {"consumes", Bytes().u8(13).i32(3).i32(4).u8(0), "consumes 3 4 0\n"},
        {"remove note input", Bytes().u8(14).i32(3).i32(4), "remove 3 4\n"},
        {"aftertouch mapping", Bytes().u8(15).i32(3).i32(4).u8(17).u8(2).u8(12), "aftertouch 3 4 17 2 12\n"},
        {"inject", Bytes().u8(16).i32(3).i32(4).u8(0x95).u8(60).u8(100), "inject 3 4 149 60 100\n"},
        {"note forwarding", Bytes().u8(17).i32(3).i32(60).i32(15).u8(1), "forward-note 3 60 15 1\n"},
        {"controller forwarding", Bytes().u8(18).i32(3).i32(7).i32(2).u8(0), "forward-controller 3 7 2 0\n"},
        {"forward all notes", Bytes().u8(19).u8(0), "forward-all 0\n"},
        {"MPE zone", Bytes().u8(21).i32(3).i32(4).u8(1).u8(15).u8(24), "mpe 3 4 1 15 24\n"},
        {"computer keyboard note-on: key big endian, velocity little endian",
         Bytes().u8(22).i32(60).u8(0).u8(0).u8(0).u8(0x3F), "keyboard 22 60 0.500000\n"},
        {"on-screen pressure", Bytes().u8(28).i32(127).f32(0.25f), "keyboard 28 127 0.250000\n"},
        {"unknown types cost one byte each", Bytes().u8(0).u8(20).u8(29).u8(255),
         "unknown 0 after -1\nunknown 20 after 0\nunknown 29 after 20\nunknown 255 after 29\n"},
        // Out-of-range values: read in full, reported, dropped.
        {"slot 128 in an open", Bytes().u8(2).i32(128).str("Keys"), "bad 2: slot 128 outside 0 to 127\n"},
        {"negative slot in an acquire", Bytes().u8(3).i32(-1).str("X"), "bad 3: slot -1 outside 0 to 127\n"},
        {"slot 200 in a short message", Bytes().u8(6).i32(200).i32(0x90),
         "bad 6: slot 200 outside 0 to 127\n"},
        {"slot 128 in filters", Bytes().u8(10).i32(128).i32(0).i32(1).i32(0).i32(0),
         "bad 10: slot 128 outside 0 to 127\n"},
        {"sysex of 8192 bytes is skipped", Bytes().u8(7).i32(0).i32(8192).fill(8192, 1),
         "bad 7: length 8192 above 8191\n"},
        {"sysex for slot 128", Bytes().u8(7).i32(128).i32(3).fill(3, 1),
         "bad 7: slot 128 outside 0 to 127\n"},
        {"filter count above 1024 is skipped", Bytes().u8(10).i32(0).i32(1).i32(1025).fill(8 * 1025, 0),
         "bad 10: filter count 1025 above 1024\n"},
        {"key table entry below -1", Bytes().u8(11).i32(0).i32(1).fill(64, 0).u8(0xFE).fill(63, 0),
         "bad 11: table entry -2 below -1\n"},
        {"velocity table entry below -1", Bytes().u8(12).i32(0).i32(1).u8(0x80).fill(127, 0),
         "bad 12: table entry -128 below -1\n"},
        {"note forwarding key 128", Bytes().u8(17).i32(0).i32(128).i32(0).u8(1),
         "bad 17: number 128 outside 0 to 127\n"},
        {"controller forwarding channel 16", Bytes().u8(18).i32(0).i32(7).i32(16).u8(1),
         "bad 18: channel 16 outside 0 to 15\n"},
        {"keyboard key -1", Bytes().u8(24).i32(-1).f32(1), "bad 24: key -1 outside 0 to 127\n"},
    };
    // Two bytes, 19 and 1. Had the message before taken one byte too many, the 19 would be gone
    // and the 1 read as an unknown type; one byte too few, and the leftover would be read as a
    // type before the sentinel.
    const Bytes sentinel = Bytes().u8(19).u8(1);
    for (const ReadCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A copy, because then appends in place and the cases are const.
        Bytes stream = testCase.message;
        stream.then(sentinel);
        EXPECT_EQ(readAll(stream), testCase.log + "forward-all 1\nend\n");
    }
}

// After each of these the sentinel must not be delivered, so no "forward-all" line may appear: the
// first exception ends the loop in readAll.
TEST(MidiServiceReader, BrokenStreamsEndTheReading)
{
    // In the message cut short, the sentinel's two bytes are taken as part of the message.
    // Together with 0x90 they make three of the four bytes that the integer needs, so the stream
    // ends inside it. The overlong name claims 0x7FFFFFFF bytes, far above maxNameBytes.
    const ReadCase cases[] = {
        {"negative sysex length", Bytes().u8(7).i32(0).i32(-1),
         "failed: Broken MIDI service stream: SendSysex length -1\n"},
        {"negative filter count", Bytes().u8(10).i32(0).i32(0).i32(-3),
         "failed: Broken MIDI service stream: filter count -3\n"},
        {"a bool of 2", Bytes().u8(8).i32(0).u8(2), "failed: Unexpected value for bool\n"},
        {"a message cut short", Bytes().u8(6).i32(0).u8(0x90), "failed: End of stream\n"},
        {"an overlong name", Bytes().u8(2).i32(0).i32(0x7FFFFFFF), ""},
    };
    for (const ReadCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string log = readAll(Bytes(testCase.message).then(Bytes().u8(19).u8(1)));
        // With no expected text, only the start of the log is checked: rfind with position 0 looks
        // at the beginning alone and returns 0 when the prefix is there. The wording of that
        // failure is thus left open.
        if (testCase.log.empty())
            EXPECT_EQ(log.rfind("failed: ", 0), 0u) << log;
        else
            EXPECT_EQ(log, testCase.log);
    }
}

// The std::function lets one table hold calls to writers with different parameters; each lambda
// supplies its own arguments and takes only the stream.
struct WriteCase
{
    std::string name;
    std::function<void(base::core::OutputStream&)> write;
    Bytes bytes;
};

TEST(MidiServiceWriter, WritesEveryMessageByteForByte)
{
    // Captured by reference in the sysex case, so it has to outlive the loop that runs the cases.
    const std::uint8_t sysex[] = {0xF0, 0x7E, 0xF7};
    const WriteCase cases[] = {
        {"short message in", [](auto& out) { ms::writeShortMessageIn(out, 2, 0x00643C90); },
         Bytes().i32(1).i32(2).i32(1).i32(0x00643C90)},
        {"sysex in", [&](auto& out) { ms::writeSysexIn(out, 1, sysex, 3); },
         Bytes().i32(2).i32(1).i32(3).u8(0xF0).u8(0x7E).u8(0xF7)},
        {"device lists",
         [](auto& out) {
             // Two inputs against one output make the counts differ, so lists written in the wrong
             // order would fail the comparison.
             ms::writeDeviceLists(out, {String("In A"), String("In B")}, {String("Out")});
         },
         Bytes().i32(3).i32(2).str("In A").str("In B").i32(1).str("Out")},
        {"empty device lists", [](auto& out) { ms::writeDeviceLists(out, {}, {}); },
         Bytes().i32(3).i32(0).i32(0)},
        {"note-on in", [](auto& out) { ms::writeNoteOnIn(out, 0, 15, 60, 100); },
         Bytes().i32(4).i32(0).i32(15).i32(60).i32(100)},
        {"note-off in", [](auto& out) { ms::writeNoteOffIn(out, 127, 0, 0); },
         Bytes().i32(5).i32(127).i32(0).i32(0)},
        {"control change in", [](auto& out) { ms::writeControlChangeIn(out, 3, 2, 7, 127); },
         Bytes().i32(6).i32(3).i32(2).i32(7).i32(127)},
    };
    for (const WriteCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh vector for each case keeps one writer's bytes out of the next comparison. It is
        // read straight after the call without a flush, so the test relies on the stream storing
        // what it is given at once.
        std::vector<std::uint8_t> bytes;
        base::core::VectorOutputStream out(bytes);
        testCase.write(out);
        // Vector equality includes the size, so a missing or extra byte at the end fails as well.
        EXPECT_EQ(bytes, testCase.bytes.v);
    }
}

} // namespace
