#pragma once

// Keyboard translation: the application's virtual keys (from keysyms), its key codes, the key of
// the same place on a US keyboard (from the physical key), and what one key event of the display
// server reports: a character event and a key event, or nothing. Plain code.
#include <cstdint>
#include <optional>
#include <string>

namespace windowing {

// The application's key code for a virtual key; 0 for every key not in its table.
int keyCodeForVirtualKey(int virtualKey) noexcept;

// The virtual key of a keysym; 0 when it has none.
int virtualKeyForKeysym(std::uint32_t keysym) noexcept;

// The virtual key of a key as the event names it: the keypad keys by what they type now (digits
// with Num Lock), every other key by its unshifted keysym, and keys whose unshifted keysym has no
// virtual key (the digit row of AZERTY) by a digit on their shifted level.
int virtualKeyOfKey(std::uint32_t eventKeysym, std::uint32_t unshifted, std::uint32_t shifted) noexcept;

// The virtual key at the physical key's place on a US keyboard, from the evdev key code (the key
// code minus 8 is the scan code; the extended keys count by their scan code's low byte). 0 for an
// unknown key.
int usVirtualKeyForKeyCode(unsigned evdevKeyCode) noexcept;

// The unshifted character of a virtual key: a letter upper case, otherwise the unshifted keysym's
// character (Return 0x0D, BackSpace 0x08, Tab 0x09, Escape 0x1B included); 0 when there is none.
int unshiftedCharacter(int virtualKey, std::uint32_t unshiftedKeysym) noexcept;

// The character a keysym stands for (Latin-1 and Unicode keysyms, the keypad's and the control
// keys); 0 when it stands for none.
std::uint32_t keysymCharacter(std::uint32_t keysym) noexcept;

// True for the keysyms of dead keys.
bool isDeadKeysym(std::uint32_t keysym) noexcept;

// One key event as the display connection read it.
struct KeyRecord
{
    bool up = false;
    bool repeat = false;  // a press of a key that is down already
    bool dead = false;    // a dead key, or a key the input method holds back
    std::u16string typed; // what the key types, in UTF-16 units
    int virtualKey = 0;
    int usVirtualKey = 0;
    int unshifted = 0; // unshiftedCharacter
    int modifiers = 0;
    bool capsLock = false;
};

// What one key event reports, in this order: the character event, then the key event.
struct KeyReports
{
    std::optional<char16_t> character; // handleCharEvent(modifiers, character, 0)
    bool keyEvent = false;             // handleKeyPressedEvent or handleKeyReleasedEvent
    int keyCode = 0;
    int usKeyCode = 0;
    bool characterSent = false;
};

// While an outgoing drag runs (dragState not 0) keys report key events only, never a character.
// Otherwise one typed unit of 0x20 or above, not 0x7F, is a character (reported for a press); a
// dead key or a key that types several units reports nothing.
KeyReports translateKey(const KeyRecord& key, int dragState) noexcept;

} // namespace windowing
