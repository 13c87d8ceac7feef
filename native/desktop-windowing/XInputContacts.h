#pragma once

// The XInput 2 device events of touch screens and pens as contact records (PointerInput.h): plain
// code over the event's fields. The display connection decides which events are ours (the
// window, the pen devices) and knows the keys and buttons held; everything else is read here.
#include "native/desktop-windowing/MouseInput.h"
#include "native/desktop-windowing/PointerInput.h"

#include <X11/extensions/XInput2.h>

#include <optional>

namespace windowing {

// A pen: a physical pointer device with a pressure valuator and no touch class.
struct PenDevice
{
    int pressureValuator = -1; // the valuator's number; -1 when the device has none
    double minimum = 0;        // the valuator's range as the device describes it
    double maximum = 0;
    bool eraser = false; // an eraser end, which the device's name tells
};

struct ContactEvent
{
    PointerPhase phase = PointerPhase::update;
    PointerRecord record;
};

// What the connection knows of the moment of the event: the modifier keys down (by the event's
// effective modifier state) and the buttons held.
struct HeldInput
{
    ModifierKeys keys;
    ButtonSet buttons = 0;
};

// The value of a valuator in a device event; nothing when the event does not carry it. The values
// hold only the valuators the mask sets, in number order.
std::optional<double> valuatorValue(const XIValuatorState& valuators, int number) noexcept;

// XI_TouchBegin, XI_TouchUpdate or XI_TouchEnd as a touch contact; nothing for any other type.
// pressureValuator: the touch device's pressure valuator, -1 when it has none; its value is
// reported as it is.
std::optional<ContactEvent> touchContact(int eventType, const XIDeviceEvent& event, int pressureValuator,
                                         const HeldInput& held) noexcept;

// A pen's press and release of its tip (button 1) and its moves as a pen contact; nothing for its
// other buttons and any other type. Pressure runs from 0 to 1024, as the contact records carry it;
// a held barrel button (2 or 3) sets the barrel flag 0x1, an eraser the flag 0x4.
std::optional<ContactEvent> penContact(int eventType, const XIDeviceEvent& event, const PenDevice& pen,
                                       const HeldInput& held) noexcept;

} // namespace windowing
