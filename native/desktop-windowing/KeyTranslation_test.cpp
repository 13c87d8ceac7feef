// Key codes, virtual keys from keysyms, the US key of a physical key, and what a key event reports.
#include "native/desktop-windowing/KeyTranslation.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace windowing {
namespace {

// Two lookups are checked in a row: a keysym gives a virtual key, and the virtual key alone gives
// the key code. Keysyms that share a virtual key therefore share a code, as both Shift keysyms
// give 0x10 and then 96.
TEST(KeyTranslation, KeysymsBecomeVirtualKeysAndKeyCodes)
{
    // A code can also stand for two virtual keys: XK_KP_Add gives 0x6B and XK_equal 0xBB, and both
    // lead to 47. The letters, digits, keypad digits and function keys are sampled at both ends of
    // their runs, where a wrong offset or bound would show.
    const struct
    {
        std::uint32_t keysym;
        int virtualKey;
        int keyCode;
    } cases[] = {
        {XK_a, 'A', 1},
        {XK_Z, 'Z', 26},
        {XK_0, '0', 27},
        {XK_9, '9', 36},
        {XK_KP_0, 0x60, 81},
        {XK_KP_9, 0x69, 90},
        {XK_F1, 0x70, 131},
        {XK_F10, 0x79, 140},
        {XK_F24, 0x87, 154},
        {XK_BackSpace, 0x08, 108},
        {XK_Tab, 0x09, 107},
        {XK_Return, 0x0D, 105},
        {XK_KP_Enter, 0x0D, 105},
        {XK_Shift_L, 0x10, 96},
        {XK_Shift_R, 0x10, 96},
        {XK_Control_R, 0x11, 98},
        {XK_Alt_L, 0x12, 100},
        {XK_ISO_Level3_Shift, 0x12, 100},
        {XK_Pause, 0x13, 163},
        {XK_Caps_Lock, 0x14, 103},
        {XK_Escape, 0x1B, 111},
        {XK_space, 0x20, 106},
        {XK_Prior, 0x21, 127},
        {XK_Next, 0x22, 128},
        {XK_End, 0x23, 130},
        {XK_Home, 0x24, 129},
        {XK_Left, 0x25, 125},
        {XK_Up, 0x26, 123},
        {XK_Right, 0x27, 126},
        {XK_Down, 0x28, 124},
        {XK_Insert, 0x2D, 110},
        {XK_Delete, 0x2E, 109},
        {XK_Menu, 0x5D, 118},
        {XK_KP_Multiply, 0x6A, 46},
        {XK_KP_Add, 0x6B, 47},
        {XK_KP_Subtract, 0x6D, 49},
        {XK_KP_Divide, 0x6F, 51},
        {XK_KP_Decimal, 0x6E, 0}, // no code
        {XK_KP_Separator, 0x6C, 0},
        {XK_equal, 0xBB, 47},
        {XK_comma, 0xBC, 48},
        {XK_minus, 0xBD, 49},
        {XK_period, 0xBE, 50},
        {XK_semicolon, 0xBA, 0},
        {XF86XK_AudioMute, 0xAD, 168},
        {XF86XK_AudioLowerVolume, 0xAE, 167},
        {XF86XK_AudioRaiseVolume, 0xAF, 166},
        {XF86XK_AudioNext, 0xB0, 164},
        {XF86XK_AudioPrev, 0xB1, 165},
        {XF86XK_AudioStop, 0xB2, 162},
        {XF86XK_AudioPlay, 0xB3, 172},
        {XK_eacute, 0, 0},
        {XK_Num_Lock, 0x90, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(virtualKeyForKeysym(c.keysym), c.virtualKey);
        // The code is looked up from the expected virtual key, not from the result above, so a
        // wrong keysym lookup does not fail this check too.
        EXPECT_EQ(keyCodeForVirtualKey(c.virtualKey), c.keyCode);
    }
    // The virtual keys that no keysym gives.
    for (const auto& [vk, code] : {std::pair{0xA0, 96},
                                   {0xA1, 97},
                                   {0xA2, 98},
                                   {0xA3, 99},
                                   {0xA4, 100},
                                   {0xA5, 101},
                                   {0xFA, 161},
                                   {0xFB, 171},
                                   {0xFF, 0},
                                   {0, 0}})
        EXPECT_EQ(keyCodeForVirtualKey(vk), code) << vk;
}

// The arguments are the keysym the key gives now, the one it gives unshifted and the one it gives
// with Shift.
TEST(KeyTranslation, KeysAreNamedByUnshiftedKeysymKeypadStateAndShiftedDigit)
{
    // The AZERTY digit row: "&" unshifted, "1" shifted.
    EXPECT_EQ(virtualKeyOfKey(XK_ampersand, XK_ampersand, XK_1), '1');
    // Shifted letters are still the letter.
    EXPECT_EQ(virtualKeyOfKey(XK_A, XK_a, XK_A), 'A');
    // The keypad by what it types: a digit with Num Lock, Home without.
    EXPECT_EQ(virtualKeyOfKey(XK_KP_7, XK_KP_Home, XK_KP_7), 0x67);
    // Only the first argument differs from the case above, yet the result changes from 0x67 to
    // 0x24, so a keypad key goes by its current keysym.
    EXPECT_EQ(virtualKeyOfKey(XK_KP_Home, XK_KP_Home, XK_KP_7), 0x24);
    // XK_eacute has no virtual key of its own, so the digit on the shifted level names the key.
    EXPECT_EQ(virtualKeyOfKey(XK_eacute, XK_eacute, XK_2), '2');
    // Here the shifted keysym is no digit either, which leaves nothing to name the key and gives
    // 0.
    EXPECT_EQ(virtualKeyOfKey(XK_udiaeresis, XK_udiaeresis, XK_Udiaeresis), 0);
}

// The lookup takes no layout, so its answer cannot change with one. It keeps the sides of Shift
// apart as 0xA0 and 0xA1, where the keysym lookup gives 0x10 for both.
TEST(KeyTranslation, PhysicalKeysAreNamedByTheirPlaceOnAUsKeyboard)
{
    const struct
    {
        // The X key code, which is 8 above the kernel's evdev code: Escape is 1 there and 9 here.
        // X key codes start at 8, so 0 and 7 can belong to no key.
        unsigned evdev;
        int virtualKey;
    } cases[] = {
        {9, 0x1B}, // Escape
        {10, '1'},   {19, '0'},   {24, 'Q'},   {38, 'A'},
        {52, 'Z'},   {25, 'W'},   {36, 0x0D}, // Return
        {37, 0xA2},                           // left Control
        {50, 0xA0},  {62, 0xA1},              // the Shifts
        {64, 0xA4},                           // left Alt
        {65, 0x20},  {67, 0x70},  {76, 0x79},  {95, 0x7A},
        {96, 0x7B},  {104, 0x0D}, // keypad Enter sends Return's scan code
        {105, 0xA2},              // right Control counts as the left one
        {108, 0xA4},              // right Alt likewise
        {110, 0x24}, {111, 0x26}, {113, 0x25}, {114, 0x27},
        {116, 0x28}, {119, 0x2E}, {94, 0xE2}, // the ISO key
        {0, 0},      {7, 0},      {200, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usVirtualKeyForKeyCode(c.evdev), c.virtualKey) << c.evdev;
    // Key code 24 gives 'Q', the 17th letter, and letter codes count from 1 at A.
    EXPECT_EQ(keyCodeForVirtualKey(usVirtualKeyForKeyCode(24)), 17); // AZERTY's A is US Q
}

// The first argument is the virtual key and the second the unshifted keysym; a key without a
// character gives 0.
TEST(KeyTranslation, UnshiftedCharacters)
{
    // A letter is reported in upper case, as 65, although its unshifted keysym stands for 97.
    EXPECT_EQ(unshiftedCharacter('A', XK_a), 'A');
    // A digit key does not report its digit when the layout puts another character on the
    // unshifted level.
    EXPECT_EQ(unshiftedCharacter('1', XK_ampersand), '&');
    EXPECT_EQ(unshiftedCharacter(0x0D, XK_Return), 0x0D);
    EXPECT_EQ(unshiftedCharacter(0x1B, XK_Escape), 0x1B);
    EXPECT_EQ(unshiftedCharacter(0x79, XK_F10), 0);
    // A key with no virtual key still has a character. Latin-1 keysyms equal their code points, so
    // XK_eacute is 0xE9.
    EXPECT_EQ(unshiftedCharacter(0, XK_eacute), 0xE9);
    // Such keysyms are 0x01000000 plus the code point, so taking that away leaves 0x0416.
    EXPECT_EQ(unshiftedCharacter(0, 0x01000416), 0x0416); // a Unicode keysym
    EXPECT_TRUE(isDeadKeysym(XK_dead_circumflex));
    EXPECT_FALSE(isDeadKeysym(XK_asciicircum));
}

TEST(KeyTranslation, WhatAKeyEventReports)
{
    // Each record is the key labelled A that sits at the US Q, so a reported key event has to
    // carry the codes 1 and 17 whatever was typed.
    auto key = [](std::u16string typed, bool up = false, bool dead = false) {
        KeyRecord record;
        record.typed = std::move(typed);
        record.up = up;
        record.dead = dead;
        record.virtualKey = 'A';
        record.usVirtualKey = 'Q';
        return record;
    };
    const struct
    {
        const char* name;
        KeyRecord key;
        // 0 means that no drag runs; 1 and 2 both have to hold the character back.
        int drag;
        std::optional<char16_t> character;
        bool keyEvent;
        // This is not the same as having a character: a released letter reports none, yet the flag
        // is true as it was for its press.
        bool characterSent;
    } cases[] = {
        {"Letter", key(u"a"), 0, u'a', true, true},
        {"LetterReleased", key(u"a", true), 0, std::nullopt, true, true},
        {"Enter", key(u"\r"), 0, std::nullopt, true, false},
        {"ControlA", key(u"\x01"), 0, std::nullopt, true, false},
        {"Delete", key(u"\x7F"), 0, std::nullopt, true, false},
        {"Space", key(u" "), 0, u' ', true, true},
        {"NothingTyped", key(u""), 0, std::nullopt, true, false},
        {"DeadKey", key(u"", false, true), 0, std::nullopt, false, false},
        {"DeadKeyReleased", key(u"", true, true), 0, std::nullopt, false, false},
        {"TwoUnits", key(u"\xD83D\xDE00"), 0, std::nullopt, false, false},
        // While a drag runs: key events only, the character never sent.
        {"LetterInADrag", key(u"a"), 1, std::nullopt, true, false},
        {"DeadKeyInADrag", key(u"", false, true), 2, std::nullopt, true, false},
        {"ReleaseInADrag", key(u"a", true), 1, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyReports reports = translateKey(c.key, c.drag);
        EXPECT_EQ(reports.character, c.character);
        EXPECT_EQ(reports.keyEvent, c.keyEvent);
        EXPECT_EQ(reports.characterSent, c.characterSent);
        // The codes are compared only when a key event is reported; for the other cases the test
        // demands nothing of them.
        if (reports.keyEvent) {
            EXPECT_EQ(reports.keyCode, 1);
            EXPECT_EQ(reports.usKeyCode, 17);
        }
    }
}

} // namespace
} // namespace windowing
