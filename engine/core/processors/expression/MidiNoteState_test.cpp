/*
 * Checks the slice-by-slice rendering of MIDI and the separate pitch bend conversion by feeding in
 * message words and comparing the events that come out. State joins a MidiNoteState with one
 * buffer for rendered events and one for the messages it passes on. Each render() stands for one
 * slice and moves the state forward, so the order of add and render calls is part of what is
 * tested.
 */
#include "engine/core/port/EventBuffer.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/expression/MidiNoteState.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

// The status goes into the lowest byte: word(0x90, 60, 100) is 0x643C90.
constexpr std::uint32_t word(std::uint32_t status, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3 = 0)
{
    return status | d1 << 8 | d2 << 16 | d3 << 24;
}

struct State
{
    State() { context.tempo = 120; }
    void add(std::uint32_t w) { state.addMidiMessage(passed, 0, w); }
    // Returns a copy, since the next render clears the buffer.
    std::vector<NoteEvent> render()
    {
        state.render(out, context, true);
        return {out.begin(), out.end()};
    }

    MidiNoteState state;
    EventBuffer<NoteEvent> out{256};
    EventBuffer<NoteEvent> passed{16};
    BlockContext context = contextOf(480, 48000); // 1/50 beat at 120 bpm
};

TEST(MidiNoteState, NotesRenderWithTheirVelocities)
{
    State s;
    s.add(word(0x90, 60, 100));
    std::vector<NoteEvent> e = s.render();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, 0);
    EXPECT_EQ(e[0].key, 60);
    EXPECT_FLOAT_EQ(e[0].value, 99.0f / 126);

    s.add(word(0x80, 60, 64));
    e = s.render();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, 1);
    EXPECT_FLOAT_EQ(e[0].value, 63.0f / 126);
    // Sending the note-off cleared the key's sent mark, so no key is left to report.
    EXPECT_TRUE(s.render().empty());

    // Two presses before a render give one note-on; a press after the render retriggers with the
    // release velocity of the second press.
    s.add(word(0x90, 62, 50));
    s.add(word(0x90, 62, 60));
    // The second press finds the key held but not yet sent, so render treats it as a new note and
    // its retrigger mark has no effect.
    e = s.render();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, 0);
    s.add(word(0x90, 62, 127));
    e = s.render();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].kind, 1);
    EXPECT_FLOAT_EQ(e[0].value, 1.0f);
    EXPECT_EQ(e[1].kind, 0);
    EXPECT_TRUE(s.render().empty());
}

TEST(MidiNoteState, ExpressionsRampOverOneSliceThenHoldOnce)
{
    State s;
    s.add(word(0x90, 60, 100));
    s.render();
    // The non-zero fourth byte makes this a per-note expression; without it the same status type
    // is the polyphonic pressure used below.
    s.add(word(0xA2, 60, 127, 12)); // channel 2: pitch up by x semitones
    std::vector<NoteEvent> e = s.render();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, 2);
    EXPECT_EQ(e[0].value, 0.0f);
    EXPECT_EQ(e[0].to, 12.0f);
    EXPECT_FLOAT_EQ(e[0].rate, 50.0f); // the slice is 1/50 beat
    // The flag left by the ramp yields this one constant event and is then cleared.
    e = s.render();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].value, 12.0f);
    EXPECT_EQ(e[0].to, 12.0f);
    EXPECT_EQ(e[0].rate, 0.0f);
    EXPECT_TRUE(s.render().empty());

    // Polyphonic pressure sets the pressure target; channel pitch reaches held keys and new notes.
    s.add(word(0xA0, 60, 127));
    s.add(word(0xE0, 0x00, 0x20, 1)); // 14-bit 0x1000 = 4096 / 128 = 32
    e = s.render();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].kind, 2); // kind 5, 2, 3, 4, 6 order
    EXPECT_EQ(e[0].to, 32.0f);
    EXPECT_EQ(e[1].kind, 6);
    EXPECT_EQ(e[1].to, 1.0f);
    EXPECT_EQ(s.state.channelPitch(0), 32.0f);
    s.add(word(0x90, 64, 100));
    // No render is needed here: the note-on itself copies the channel's pitch into the target.
    EXPECT_EQ(s.state.expression(64, 2).target, 32.0f);
}

TEST(MidiNoteState, OtherMessagesPassThrough)
{
    State s;
    s.add(word(0xB0, 7, 100));
    ASSERT_EQ(s.passed.count(), 1);
    EXPECT_EQ(s.passed[0].kind, 7);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s.passed[0].value), word(0xB0, 7, 100));
    EXPECT_TRUE(s.render().empty());
}

TEST(ConvertPitchBend, BendsHeldKeysAndSwallowsTheBend)
{
    HeldKeys held;
    const PitchBendConversion conversion{true, 2, 2};
    EventBuffer<NoteEvent> out(16);
    convertPitchBend(held, conversion, out, {atFrame(0), 0, 60, 0.5f, 0, 0, 0, 0});
    convertPitchBend(held, conversion, out, {atFrame(0), 0, 64, 0.5f, 0, 0, 0, 0});
    convertPitchBend(held, conversion, out, {atFrame(0), 0, 300, 0.5f, 0, 0, 0, 0}); // passed, not held
    out.clear();
    // Data bytes of 0x7F give 16383, so the bend is (16383 - 8192) / 8192, and the up range of 2
    // doubles it. Channel 3 in the status makes no difference.
    convertPitchBend(held, conversion, out,
                     {atFrame(5), 7, 0, std::bit_cast<float>(word(0xE3, 0x7F, 0x7F)), 0, 0, 0, 0});
    ASSERT_EQ(out.count(), 2);
    for (std::int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(out[i].kind, 2);
        EXPECT_EQ(out[i].time, atFrame(5));
        EXPECT_FLOAT_EQ(out[i].value, 2 * 8191.0f / 8192);
        EXPECT_EQ(out[i].to, out[i].value);
    }
    EXPECT_EQ(out[0].key, 60);
    EXPECT_EQ(out[1].key, 64);

    // A new key gets the standing bend; a note-off forgets its key.
    out.clear();
    convertPitchBend(held, conversion, out, {atFrame(6), 1, 60, 0.5f, 0, 0, 0, 0});
    convertPitchBend(held, conversion, out, {atFrame(7), 0, 67, 0.5f, 0, 0, 0, 0});
    // The note-off, the note-on and the new key's bend; key 64 is still held but gets nothing, as
    // the bend did not change.
    ASSERT_EQ(out.count(), 3);
    EXPECT_EQ(out[2].kind, 2);
    EXPECT_EQ(out[2].key, 67);
    EXPECT_FALSE(held.keys.test(60));

    // Without conversion the bend passes.
    out.clear();
    convertPitchBend(held, {}, out, {0, 7, 0, std::bit_cast<float>(word(0xE0, 0, 0)), 0, 0, 0, 0});
    EXPECT_EQ(out.count(), 1);
    EXPECT_EQ(out[0].kind, 7);
}

} // namespace
} // namespace engine
