/*
 * Feeds packed messages to a NoteInput and compares the exact 32-bit values that come out of its
 * ring. A table of cases covers translation; separate tests cover filters and the consume flag,
 * the release of held notes when the key table changes, and an input without a ring. Everything
 * runs on one thread, and each drain empties the ring, so a check sees only what was appended
 * since the previous drain.
 */
#include "engine/core/runtime/NoteInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using engine::NoteInput;
using engine::NoteInputRing;

// Status goes into byte 0, data 1 into byte 1 and data 2 into byte 2: packed(0x90, 60, 100) is
// 0x00643C90.
std::uint32_t packed(std::uint32_t status, std::uint32_t data1, std::uint32_t data2)
{
    return status | data1 << 8 | data2 << 16;
}

std::vector<std::uint32_t> drained(NoteInputRing& ring)
{
    std::vector<std::uint32_t> values;
    // The ring stores signed values; the cast back lets them compare with unsigned hex literals.
    ring.drain([&](std::int32_t value) { values.push_back(static_cast<std::uint32_t>(value)); });
    return values;
}

// A key or velocity table that changes nothing, so a test alters just the entries it is about.
// Each entry is filled because a plain Table starts uninitialised.
NoteInput::Table identity()
{
    NoteInput::Table table;
    for (std::int32_t i = 0; i < 128; ++i)
        table[std::size_t(i)] = static_cast<std::int8_t>(i);
    return table;
}

// A note input that accepts everything, set up by the case, then fed its messages: the ring holds
// exactly the expected values.
struct RingCase
{
    std::string name;
    std::function<void(NoteInput&)> setUp;
    std::vector<std::uint32_t> messages;
    std::vector<std::uint32_t> ring;
};

TEST(NoteInput, TranslatesIntoTheRingValues)
{
    const auto mpeLower = [](NoteInput& input) { input.setMpeZone(true, 0, 48); };
    // Channels in the names count from 1 and in the values from 0. Pressure 100 on channel 5
    // becomes channel 4 in byte 0, 100 (0x64) in byte 2 and expression code 5 in byte 3, hence
    // 0x05640004.
    const RingCase cases[] = {
        {"channel pressure 100 on member channel 5", mpeLower, {packed(0xD4, 100, 0)}, {0x05640004}},
        {"controller 106 then 74 on member channel 2",
         mpeLower,
         {packed(0xB1, 106, 3), packed(0xB1, 74, 64)},
         {0x00036AB1, 0x04400301}},
        {"pitch bend 7F 7F at range 48", mpeLower, {packed(0xE1, 0x7F, 0x7F)}, {0x012F7F01}},
        {"pitch bend 00 00 at range 48 is -48 semitones", mpeLower, {packed(0xE1, 0, 0)}, {0x01500001}},
        {"master channel messages stay messages", mpeLower, {packed(0xD0, 100, 0)}, {0x000064D0}},
        {"upper zone: channel 16 is the master",
         [](NoteInput& input) { input.setMpeZone(true, 15, 48); },
         {packed(0xDF, 100, 0), packed(0xDE, 100, 0)},
         {0x000064DF, 0x0564000E}},
        {"any other master leaves MPE off",
         [](NoteInput& input) { input.setMpeZone(true, 3, 48); },
         {packed(0xD4, 100, 0)},
         {0x000064D4}},
        {"polyphonic aftertouch with target 2 and amount 12",
         [](NoteInput& input) { input.setAftertouchMapping(0, 2, 12); },
         {packed(0xA0, 60, 90)},
         {0x0C5A3CA2}},
        {"targets other than 1 and 2 keep amount 1, channel modulo 16",
         [](NoteInput& input) { input.setAftertouchMapping(17, 7, 12); },
         {packed(0xA1, 60, 90)},
         {0x015A3CA7}},
        {"key table -1 drops the note",
         [](NoteInput& input) {
             // Key 61 keeps its own entry and shows that the drop concerns key 60 alone.
             NoteInput::Table table = identity();
             table[60] = -1;
             input.setKeyTranslation(table);
         },
         {packed(0x90, 60, 100), packed(0x90, 61, 100)},
         {0x00643D90}},
        {"velocity table applies to note-ons above 0 only",
         [](NoteInput& input) {
             NoteInput::Table table = identity();
             // Velocity 100 becomes 20 (0x14) in the note-on only. The entry for 0 would turn a
             // velocity-0 release into a sounding note if it were applied.
             table[100] = 20;
             table[0] = 5;
             input.setVelocityTranslation(table);
         },
         {packed(0x90, 60, 100), packed(0x90, 60, 0), packed(0x80, 60, 100)},
         {0x00143C90, 0x00003C90, 0x00643C80}},
        {"inject keeps the high nibble only, past filters and tables",
         [](NoteInput& input) {
             // With no filter and key 60 dropped, process would append nothing, so the expected
             // value can only come from inject. Setting the table adds nothing itself, as no note
             // is held.
             input.setFilters({});
             NoteInput::Table table = identity();
             table[60] = -1;
             input.setKeyTranslation(table);
             input.inject(0x95, 60, 100);
         },
         {},
         {0x00643C90}},
    };
    for (const RingCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh ring and input for each case, since tables, the MPE zone and stored controllers
        // outlive a message.
        NoteInputRing ring;
        NoteInput input(3, &ring);
        // Mask 0 matches every message. It is set before setUp so that a case can replace it.
        input.setFilters({{0, 0}});
        testCase.setUp(input);
        for (const std::uint32_t message : testCase.messages)
            input.process(message);
        EXPECT_EQ(drained(ring), testCase.ring);
    }
}

TEST(NoteInput, FiltersDecideAcceptanceAndConsumeDecidesTheAnswer)
{
    NoteInputRing ring;
    NoteInput input(0, &ring);
    // Without filters nothing is accepted, whatever the tables say.
    EXPECT_FALSE(input.process(packed(0x90, 60, 100)));
    EXPECT_TRUE(drained(ring).empty());

    // The mask ignores the channel: 0x93 matches 0x90 in the high nibble, 0xB0 does not.
    input.setFilters({{0xF0, 0x90}});
    EXPECT_TRUE(input.process(packed(0x93, 60, 100)));
    EXPECT_TRUE(input.process(packed(0x90, 60, 0))) << "a note-on of velocity 0 passes the note-on filter";
    EXPECT_FALSE(input.process(packed(0xB0, 7, 100)));
    EXPECT_EQ(drained(ring), (std::vector<std::uint32_t>{packed(0x93, 60, 100), packed(0x90, 60, 0)}));

    // A dropped key is consumed all the same; with consume off an accepted message is not.
    NoteInput::Table table = identity();
    table[60] = -1;
    input.setKeyTranslation(table);
    EXPECT_TRUE(input.process(packed(0x90, 60, 100)));
    input.setConsumes(false);
    EXPECT_FALSE(input.process(packed(0x90, 61, 100)));
    // The consume flag governs only the answer: key 61 is appended although process returned
    // false, and the dropped key 60 left nothing.
    EXPECT_EQ(drained(ring), (std::vector<std::uint32_t>{packed(0x90, 61, 100)}));
}

TEST(NoteInput, ReplacingTheKeyTableReleasesHeldNotesItMovesElsewhere)
{
    NoteInputRing ring;
    NoteInput input(1, &ring);
    input.setFilters({{0, 0}});
    input.process(packed(0x90, 60, 100));
    input.process(packed(0x90, 64, 100));
    input.process(packed(0x90, 67, 100));
    input.process(packed(0x90, 67, 0)); // released again
    // Also empties the ring, so the next drain shows only what the table change appends.
    ASSERT_EQ(drained(ring).size(), 4u);
    EXPECT_TRUE(input.isHeld(60));
    EXPECT_FALSE(input.isHeld(67));

    NoteInput::Table table = identity();
    // Key 60 is held and moves, so it must be released; key 67 moves too but was released before,
    // so it must add nothing.
    table[60] = 62;
    table[67] = 70;
    input.setKeyTranslation(table);
    EXPECT_EQ(drained(ring), (std::vector<std::uint32_t>{0x00003C80}));
    EXPECT_FALSE(input.isHeld(60));
    EXPECT_TRUE(input.isHeld(64));

    // The same table again releases nothing; the held note sounds through key 64 still.
    input.setKeyTranslation(table);
    EXPECT_TRUE(drained(ring).empty());
}

TEST(NoteInput, IdsOutsideTheRingsTranslateButAppendNothing)
{
    // A null ring makes append do nothing, while held notes are still tracked and translate still
    // answers.
    NoteInput input(200, nullptr);
    input.setFilters({{0, 0}});
    EXPECT_TRUE(input.process(packed(0x90, 60, 100)));
    EXPECT_TRUE(input.isHeld(60));
    EXPECT_EQ(input.translate(packed(0xB0, 7, 1)), packed(0xB0, 7, 1));
}

} // namespace
