/*
 * Turns XInput 2 device events into contact events for touch and pen. Both builders first map the
 * event type to a phase, giving nothing for events that are no part of a contact, and then fill a
 * record from the event and the held input passed in. No state is kept between calls, so the
 * caller must supply the held keys and buttons and the pen's pressure range each time.
 */
#include "native/desktop-windowing/XInputContacts.h"

#include <X11/X.h>

#include <cmath>

namespace windowing {

namespace {

// The positions of a device event (fractions of a pixel) at whole pixels.
void placeAt(PointerRecord& record, const XIDeviceEvent& event) noexcept
{
    // lround rounds halves away from zero: 10.5 becomes 11 and -0.5 becomes -1.
    record.screenX = static_cast<int>(std::lround(event.root_x));
    record.screenY = static_cast<int>(std::lround(event.root_y));
    record.clientX = static_cast<int>(std::lround(event.event_x));
    record.clientY = static_cast<int>(std::lround(event.event_y));
}

// The phase of an event type, by the types that press, release and move a contact.
std::optional<PointerPhase> phaseOf(int eventType, int pressed, int released, int moved) noexcept
{
    if (eventType == pressed)
        return PointerPhase::pressed;
    if (eventType == released)
        return PointerPhase::released;
    if (eventType == moved)
        return PointerPhase::update;
    return std::nullopt;
}

} // namespace

std::optional<double> valuatorValue(const XIValuatorState& valuators, int number) noexcept
{
    // The range is tested before the bit, since XIMaskIsSet would otherwise read outside the mask.
    if (number < 0 || number >= valuators.mask_len * 8 || !XIMaskIsSet(valuators.mask, number))
        return std::nullopt;
    // values holds entries only for the bits that are set, so the index is the count of set bits
    // below number. With bits 0, 1 and 3 set, valuator 3 is values[2].
    int index = 0;
    for (int i = 0; i < number; ++i)
        index += XIMaskIsSet(valuators.mask, i) ? 1 : 0;
    return valuators.values[index];
}

std::optional<ContactEvent> touchContact(int eventType, const XIDeviceEvent& event, int pressureValuator,
                                         const HeldInput& held) noexcept
{
    const std::optional<PointerPhase> phase = phaseOf(eventType, XI_TouchBegin, XI_TouchEnd, XI_TouchUpdate);
    if (!phase)
        return std::nullopt;
    ContactEvent contact{*phase, {}};
    PointerRecord& record = contact.record;
    record.type = PointerType::touch;
    record.id = event.detail & 0xFFFF;
    placeAt(record, event);
    if (const std::optional<double> value = valuatorValue(event.valuators, pressureValuator)) {
        record.pressureValid = true;
        record.pressure = static_cast<int>(std::lround(*value));
    }
    record.modifiers = modifierWord(held.keys, held.buttons);
    record.capsLock = (event.mods.effective & LockMask) != 0;
    return contact;
}

std::optional<ContactEvent> penContact(int eventType, const XIDeviceEvent& event, const PenDevice& pen,
                                       const HeldInput& held) noexcept
{
    const std::optional<PointerPhase> phase = phaseOf(eventType, XI_ButtonPress, XI_ButtonRelease, XI_Motion);
    // Only button 1 presses and releases the contact; motion is let through whatever its detail.
    if (!phase || (eventType != XI_Motion && event.detail != 1))
        return std::nullopt;
    ContactEvent contact{*phase, {}};
    PointerRecord& record = contact.record;
    record.type = PointerType::pen;
    record.id = event.deviceid & 0xFFFF;
    placeAt(record, event);
    if (const std::optional<double> value = valuatorValue(event.valuators, pen.pressureValuator)) {
        const double range = pen.maximum - pen.minimum;
        record.pressureValid = true;
        // Scales the device's range to 0 to 1024: with 0 to 2048, a value of 512 gives 256. An
        // empty range gives 0 instead of a division by zero.
        record.pressure =
            range > 0 ? static_cast<int>(std::lround((*value - pen.minimum) * 1024 / range)) : 0;
    }
    auto buttonHeld = [&](int button) {
        return button < event.buttons.mask_len * 8 && XIMaskIsSet(event.buttons.mask, button);
    };
    // Button 2 or 3 sets 0x1 and the eraser adds 0x4, so an eraser with button 2 held gives 0x5.
    record.penFlags = (buttonHeld(2) || buttonHeld(3) ? 0x1 : 0) | (pen.eraser ? 0x4 : 0);
    record.modifiers = modifierWord(held.keys, held.buttons);
    record.capsLock = (event.mods.locked & LockMask) != 0;
    return contact;
}

} // namespace windowing
