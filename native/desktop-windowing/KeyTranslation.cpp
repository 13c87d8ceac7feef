/*
 * Translates X11 keysyms and physical key codes to virtual keys, and virtual keys to the
 * application's key codes. virtualKeyOfKey answers for the key as the layout names it and
 * usVirtualKeyForKeyCode for its place on a US keyboard; translateKey takes one virtual key of
 * each sort in a KeyRecord, maps both through keyCodeForVirtualKey and decides which events to
 * report. Contiguous ranges such as letters and digits are computed, the rest is looked up in
 * constant tables, and 0 stands for no result.
 */
#include "native/desktop-windowing/KeyTranslation.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>

namespace windowing {

namespace {

struct Pair
{
    std::uint32_t from;
    int to;
};

// Scans from the front, so the first of two entries with the same from wins. As 0 means not found,
// an entry that maps to 0 would look the same as a missing one.
template <std::size_t N> int lookUp(const std::array<Pair, N>& table, std::uint32_t value) noexcept
{
    for (const Pair& pair : table) {
        if (pair.from == value)
            return pair.to;
    }
    return 0;
}

// Different virtual keys may share a key code: 0x10 and 0xA0 both give 96, while 0xA1 gives 97.
constexpr std::array<Pair, 44> keyCodes = {{
    {0x08, 108}, {0x09, 107}, {0x0D, 105}, {0x10, 96},  {0x11, 98},  {0x12, 100}, {0x13, 163}, {0x14, 103},
    {0x1B, 111}, {0x20, 106}, {0x21, 127}, {0x22, 128}, {0x23, 130}, {0x24, 129}, {0x25, 125}, {0x26, 123},
    {0x27, 126}, {0x28, 124}, {0x2D, 110}, {0x2E, 109}, {0x5D, 118}, {0x6A, 46},  {0x6B, 47},  {0x6D, 49},
    {0x6F, 51},  {0xA0, 96},  {0xA1, 97},  {0xA2, 98},  {0xA3, 99},  {0xA4, 100}, {0xA5, 101}, {0xAD, 168},
    {0xAE, 167}, {0xAF, 166}, {0xB0, 164}, {0xB1, 165}, {0xB2, 162}, {0xB3, 172}, {0xBB, 47},  {0xBC, 48},
    {0xBD, 49},  {0xBE, 50},  {0xFA, 161}, {0xFB, 171},
}};

// Left and right modifiers fall together here, but usByScanCode keeps the two Shift keys apart.
// The right Shift key is thus 0x10 by its keysym (key code 96) and 0xA1 by its place (key code
// 97).
constexpr std::array<Pair, 79> keysymKeys = {{
    {XK_BackSpace, 0x08},
    {XK_Tab, 0x09},
    {XK_ISO_Left_Tab, 0x09},
    {XK_Clear, 0x0C},
    {XK_Return, 0x0D},
    {XK_Shift_L, 0x10},
    {XK_Shift_R, 0x10},
    {XK_Control_L, 0x11},
    {XK_Control_R, 0x11},
    {XK_Alt_L, 0x12},
    {XK_Alt_R, 0x12},
    {XK_Meta_L, 0x12},
    {XK_Meta_R, 0x12},
    {XK_ISO_Level3_Shift, 0x12},
    {XK_Pause, 0x13},
    {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},
    {XK_space, 0x20},
    {XK_Prior, 0x21},
    {XK_Next, 0x22},
    {XK_End, 0x23},
    {XK_Home, 0x24},
    {XK_Left, 0x25},
    {XK_Up, 0x26},
    {XK_Right, 0x27},
    {XK_Down, 0x28},
    {XK_Print, 0x2C},
    {XK_Insert, 0x2D},
    {XK_Delete, 0x2E},
    {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},
    {XK_Menu, 0x5D},
    {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B},
    {XK_KP_Separator, 0x6C},
    {XK_KP_Subtract, 0x6D},
    {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F},
    {XK_KP_Enter, 0x0D},
    {XK_KP_Home, 0x24},
    {XK_KP_Left, 0x25},
    {XK_KP_Up, 0x26},
    {XK_KP_Right, 0x27},
    {XK_KP_Down, 0x28},
    {XK_KP_Prior, 0x21},
    {XK_KP_Next, 0x22},
    {XK_KP_End, 0x23},
    {XK_KP_Begin, 0x0C},
    {XK_KP_Insert, 0x2D},
    {XK_KP_Delete, 0x2E},
    {XK_Num_Lock, 0x90},
    {XK_Scroll_Lock, 0x91},
    {XK_semicolon, 0xBA},
    {XK_colon, 0xBA},
    {XK_equal, 0xBB},
    {XK_plus, 0xBB},
    {XK_comma, 0xBC},
    {XK_minus, 0xBD},
    {XK_underscore, 0xBD},
    {XK_period, 0xBE},
    {XK_slash, 0xBF},
    {XK_question, 0xBF},
    {XK_grave, 0xC0},
    {XK_asciitilde, 0xC0},
    {XK_bracketleft, 0xDB},
    {XK_braceleft, 0xDB},
    {XK_backslash, 0xDC},
    {XK_bar, 0xDC},
    {XK_bracketright, 0xDD},
    {XK_braceright, 0xDD},
    {XK_apostrophe, 0xDE},
    {XK_quotedbl, 0xDE},
    {XK_less, 0xE2},
    {XF86XK_AudioMute, 0xAD},
    {XF86XK_AudioLowerVolume, 0xAE},
    {XF86XK_AudioRaiseVolume, 0xAF},
    {XF86XK_AudioNext, 0xB0},
    {XF86XK_AudioPrev, 0xB1},
    {XF86XK_AudioStop, 0xB2},
}};

// The US layout by scan code 0x00 to 0x58.
constexpr std::array<std::uint8_t, 0x59> usByScanCode = {
    0,    0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9',  '0',  0xBD, 0xBB, 0x08,
    0x09, 'Q',  'W',  'E',  'R',  'T',  'Y',  'U',  'I',  'O',  'P',  0xDB, 0xDD, 0x0D, 0xA2,
    'A',  'S',  'D',  'F',  'G',  'H',  'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0xA0, 0xDC, 'Z',
    'X',  'C',  'V',  'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0xA1, 0x6A, 0xA4, 0x20, 0x14, 0x70,
    0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D,
    0x25, 0x0C, 0x27, 0x6B, 0x23, 0x28, 0x22, 0x2D, 0x2E, 0x2C, 0,    0xE2, 0x7A, 0x7B,
};

// The extended keys, by their evdev code less 8, to the scan code whose low byte they send.
constexpr std::array<Pair, 16> extendedScanCodes = {{
    {96, 0x1C},  // keypad Enter
    {97, 0x1D},  // right Control
    {98, 0x35},  // keypad divide
    {100, 0x38}, // right Alt
    {102, 0x47}, // Home
    {103, 0x48}, // Up
    {104, 0x49}, // Page Up
    {105, 0x4B}, // Left
    {106, 0x4D}, // Right
    {107, 0x4F}, // End
    {108, 0x50}, // Down
    {109, 0x51}, // Page Down
    {110, 0x52}, // Insert
    {111, 0x53}, // Delete
    {125, 0x5B}, // left Windows key
    {127, 0x5D}, // menu key
}};

} // namespace

// Each range is shifted by a constant: 'A' to 'Z' give 1 to 26, '0' to '9' give 27 to 36, 0x60 to
// 0x69 give 81 to 90, and 0x70 to 0x87 give 131 to 154. A negative value becomes a large unsigned
// one in the lookup, matches no entry and gives 0.
int keyCodeForVirtualKey(int vk) noexcept
{
    if (vk >= 'A' && vk <= 'Z')
        return vk - 64;
    if (vk >= '0' && vk <= '9')
        return vk - 21;
    if (vk >= 0x60 && vk <= 0x69)
        return vk - 15;
    if (vk >= 0x70 && vk <= 0x87)
        return vk + 19;
    return lookUp(keyCodes, static_cast<std::uint32_t>(vk));
}

int virtualKeyForKeysym(std::uint32_t keysym) noexcept
{
    // Both cases of a letter give the same virtual key, its upper-case ASCII code.
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<int>(keysym - XK_a) + 'A';
    if (keysym >= XK_A && keysym <= XK_Z)
        return static_cast<int>(keysym - XK_A) + 'A';
    if (keysym >= XK_0 && keysym <= XK_9)
        return static_cast<int>(keysym - XK_0) + '0';
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return static_cast<int>(keysym - XK_KP_0) + 0x60;
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return static_cast<int>(keysym - XK_F1) + 0x70;
    if (keysym == XF86XK_AudioPlay || keysym == XF86XK_AudioPause)
        return 0xB3;
    return lookUp(keysymKeys, keysym);
}

int virtualKeyOfKey(std::uint32_t eventKeysym, std::uint32_t unshifted, std::uint32_t shifted) noexcept
{
    // This answer is final, even when it is 0: a keypad keysym does not fall back to the key's
    // other levels. The same key gives 0x67 for XK_KP_7 and 0x24 for XK_KP_Home.
    if (eventKeysym >= XK_KP_Space && eventKeysym <= XK_KP_9)
        return virtualKeyForKeysym(eventKeysym);
    if (const int vk = virtualKeyForKeysym(unshifted))
        return vk;
    // An AZERTY key with an ampersand unshifted and 1 shifted gets here, as the ampersand has no
    // virtual key, and gives '1'.
    if (shifted >= XK_0 && shifted <= XK_9)
        return virtualKeyForKeysym(shifted);
    return 0;
}

int usVirtualKeyForKeyCode(unsigned evdevKeyCode) noexcept
{
    if (evdevKeyCode < 8)
        return 0;
    unsigned scan = evdevKeyCode - 8;
    // Keypad Enter has key code 104, so scan is 96, which becomes 0x1C and gives 0x0D. A key
    // missing from the table becomes 0, whose entry in usByScanCode is 0 too.
    if (scan >= usByScanCode.size())
        scan = static_cast<unsigned>(lookUp(extendedScanCodes, scan));
    // The range is checked again because the mapped codes 0x5B and 0x5D lie past the table's end;
    // they give 0.
    return scan < usByScanCode.size() ? usByScanCode[scan] : 0;
}

std::uint32_t keysymCharacter(std::uint32_t keysym) noexcept
{
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        return keysym; // Latin-1 keysyms are their characters
    // Unicode keysyms are the code point plus 0x01000000: 0x010020AC is U+20AC.
    if (keysym >= 0x01000100 && keysym <= 0x0110FFFF)
        return keysym - 0x01000000;
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return keysym - XK_KP_0 + '0';
    switch (keysym) {
    case XK_BackSpace:
        return 0x08;
    case XK_Tab:
        return 0x09;
    case XK_Return:
    case XK_KP_Enter:
        return 0x0D;
    case XK_Escape:
        return 0x1B;
    case XK_Delete:
        return 0x7F;
    case XK_KP_Space:
        return ' ';
    case XK_KP_Multiply:
        return '*';
    case XK_KP_Add:
        return '+';
    case XK_KP_Subtract:
        return '-';
    case XK_KP_Decimal:
        return '.';
    case XK_KP_Divide:
        return '/';
    default:
        return 0;
    }
}

bool isDeadKeysym(std::uint32_t keysym) noexcept
{
    return keysym >= XK_dead_grave && keysym <= 0xFE8F;
}

int unshiftedCharacter(int vk, std::uint32_t unshiftedKeysym) noexcept
{
    if (vk >= 'A' && vk <= 'Z')
        return vk;
    // Must come before the keysym lookup, which would give 0x7F for XK_Delete.
    if (vk == 0x2E) // Delete types nothing of its own on the unshifted level
        return 0;
    return static_cast<int>(keysymCharacter(unshiftedKeysym) & 0xFFFF);
}

KeyReports translateKey(const KeyRecord& key, int dragState) noexcept
{
    KeyReports reports;
    if (dragState == 0) {
        const bool single = !key.dead && key.typed.size() == 1;
        // The size counts UTF-16 units, so a character that needs a surrogate pair is not single.
        // Control characters such as Return's 0x0D fail the range test and go on to report a key
        // event only.
        if (single && key.typed[0] >= 0x20 && key.typed[0] != 0x7F) {
            // Set for a release as well, although only a press carries the character itself.
            reports.characterSent = true;
            if (!key.up)
                reports.character = key.typed[0];
        }
        // Returns with keyEvent still false, so neither event is reported. A key that types
        // nothing passes on to the key event below.
        if (key.dead || key.typed.size() > 1)
            return reports;
    }
    // During a drag every key arrives here directly, dead keys and keys with several typed units
    // included.
    reports.keyEvent = true;
    reports.keyCode = keyCodeForVirtualKey(key.virtualKey);
    reports.usKeyCode = keyCodeForVirtualKey(key.usVirtualKey);
    return reports;
}

} // namespace windowing
