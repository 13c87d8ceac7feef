// The XInput 2 translation of touch and pen events on hand-built device events.
#include "native/desktop-windowing/XInputContacts.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace windowing {
namespace {

// A device event with its masks and values held in the object, as Xlib hands one over.
struct DeviceEvent
{
    XIDeviceEvent event{};
    std::array<unsigned char, 4> valuatorMask{};
    std::array<double, 32> values{};
    std::array<unsigned char, 2> buttonMask{};

    DeviceEvent(int detail, double rootX, double rootY, double x, double y)
    {
        event.detail = detail;
        event.deviceid = 14;
        event.sourceid = 14;
        event.root_x = rootX;
        event.root_y = rootY;
        event.event_x = x;
        event.event_y = y;
        event.valuators.mask_len = static_cast<int>(valuatorMask.size());
        event.valuators.mask = valuatorMask.data();
        event.valuators.values = values.data();
        event.buttons.mask_len = static_cast<int>(buttonMask.size());
        event.buttons.mask = buttonMask.data();
    }
    DeviceEvent(const DeviceEvent&) = delete;

    // The valuators the event carries, by number; the values are stored in number order.
    void carry(std::initializer_list<std::pair<int, double>> valuators)
    {
        int index = 0;
        for (const auto& [number, value] : valuators) {
            XISetMask(valuatorMask.data(), number);
            values[static_cast<std::size_t>(index++)] = value;
        }
    }
};

std::string text(const PointerRecord& r)
{
    return std::to_string(r.id) + " at " + std::to_string(r.clientX) + "," + std::to_string(r.clientY) +
           " screen " + std::to_string(r.screenX) + "," + std::to_string(r.screenY) + " pressure " +
           (r.pressureValid ? std::to_string(r.pressure) : "none") + " flags " + std::to_string(r.penFlags) +
           " modifiers " + std::to_string(r.modifiers) + (r.capsLock ? " caps" : "");
}

TEST(XInputContacts, TouchEventsBecomeContactsOfTheirPhase)
{
    struct Case
    {
        int type;
        std::optional<PointerPhase> phase;
    };
    const Case cases[] = {{XI_TouchBegin, PointerPhase::pressed},
                          {XI_TouchUpdate, PointerPhase::update},
                          {XI_TouchEnd, PointerPhase::released},
                          {XI_Motion, std::nullopt},
                          {XI_TouchOwnership, std::nullopt}};
    DeviceEvent touch(0x30007, 512.5, 300.4, 112.5, -0.6);
    for (const Case& c : cases) {
        const std::optional<ContactEvent> contact = touchContact(c.type, touch.event, -1, {});
        ASSERT_EQ(contact.has_value(), c.phase.has_value()) << c.type;
        if (!contact)
            continue;
        EXPECT_EQ(contact->phase, *c.phase);
        EXPECT_EQ(contact->record.type, PointerType::touch);
        // The touch's identifier in 16 bits, positions at the nearest pixel (halves away from 0).
        EXPECT_EQ(text(contact->record), "7 at 113,-1 screen 513,300 pressure none flags 0 modifiers 0");
        EXPECT_FALSE(contact->record.hasContactArea);
    }
}

TEST(XInputContacts, PressureIsTheValuatorsValueWhereTheEventCarriesIt)
{
    // The pressure valuator is number 5; the event carries valuators 0, 1 and 5, so its value is
    // the third stored.
    DeviceEvent touch(2, 10, 20, 1, 2);
    touch.carry({{0, 10}, {1, 20}, {5, 87.6}});
    EXPECT_EQ(valuatorValue(touch.event.valuators, 5), 87.6);
    EXPECT_EQ(valuatorValue(touch.event.valuators, 1), 20);
    for (const int absent : {-1, 2, 31, 32, 1000})
        EXPECT_EQ(valuatorValue(touch.event.valuators, absent), std::nullopt) << absent;

    // Touch pressure passes as the device gives it, rounded.
    const std::optional<ContactEvent> pressed = touchContact(XI_TouchBegin, touch.event, 5, {});
    ASSERT_TRUE(pressed);
    EXPECT_EQ(text(pressed->record), "2 at 1,2 screen 10,20 pressure 88 flags 0 modifiers 0");
    // A device without a pressure valuator, or an event that leaves it out: no pressure.
    EXPECT_FALSE(touchContact(XI_TouchBegin, touch.event, -1, {})->record.pressureValid);
    EXPECT_FALSE(touchContact(XI_TouchBegin, touch.event, 3, {})->record.pressureValid);

    // A pen's pressure over its range becomes 0 to 1024; an empty range gives 0, still valid.
    struct Case
    {
        double minimum;
        double maximum;
        double value;
        int pressure;
    };
    const Case cases[] = {{0, 2048, 1024, 512},  {0, 2048, 2048, 1024}, {100, 1124, 100, 0},
                          {100, 1124, 612, 512}, {0, 65535, 1, 0},      {50, 50, 50, 0}};
    for (const Case& c : cases) {
        DeviceEvent pen(1, 0, 0, 0, 0);
        pen.carry({{2, c.value}});
        const PenDevice device{2, c.minimum, c.maximum, false};
        const std::optional<ContactEvent> contact = penContact(XI_Motion, pen.event, device, {});
        ASSERT_TRUE(contact);
        EXPECT_TRUE(contact->record.pressureValid);
        EXPECT_EQ(contact->record.pressure, c.pressure) << c.minimum << ".." << c.maximum << " " << c.value;
    }
}

TEST(XInputContacts, PenTipButtonsAndEraser)
{
    struct Case
    {
        int type;
        int button;
        std::optional<PointerPhase> phase;
    };
    const Case cases[] = {
        {XI_ButtonPress, 1, PointerPhase::pressed}, {XI_ButtonRelease, 1, PointerPhase::released},
        {XI_Motion, 0, PointerPhase::update},       {XI_ButtonPress, 2, std::nullopt},
        {XI_ButtonRelease, 3, std::nullopt},        {XI_TouchBegin, 1, std::nullopt}};
    const PenDevice pen{0, 0, 1024, false};
    for (const Case& c : cases) {
        DeviceEvent event(c.button, 640, 480, 40, 80);
        event.event.deviceid = 0x10013; // the pointer identifier is the device's, in 16 bits
        event.carry({{0, 300}});
        const std::optional<ContactEvent> contact = penContact(c.type, event.event, pen, {});
        ASSERT_EQ(contact.has_value(), c.phase.has_value()) << c.type << " button " << c.button;
        if (!contact)
            continue;
        EXPECT_EQ(contact->phase, *c.phase);
        EXPECT_EQ(contact->record.type, PointerType::pen);
        EXPECT_EQ(text(contact->record), "19 at 40,80 screen 640,480 pressure 300 flags 0 modifiers 0");
    }

    // A held barrel button (2 or 3) sets 0x1, an eraser 0x4; button 1 held alone sets nothing.
    for (const auto& [held, eraser, flags] :
         {std::tuple{0, false, 0}, {1, false, 0}, {2, false, 1}, {3, false, 1}, {0, true, 4}, {3, true, 5}}) {
        DeviceEvent event(0, 1, 1, 1, 1);
        if (held)
            XISetMask(event.buttonMask.data(), held);
        const PenDevice device{-1, 0, 0, eraser};
        EXPECT_EQ(penContact(XI_Motion, event.event, device, {})->record.penFlags, flags)
            << "held " << held << (eraser ? " eraser" : "");
    }
}

TEST(XInputContacts, ModifiersAndCapsLockComeWithTheContact)
{
    HeldInput held;
    held.keys.leftShift = true;
    held.keys.rightAlt = true;
    held.buttons = buttonBit(buttonRight);
    const int word = modifierShift | modifierRightAlt | 0x1000;

    DeviceEvent touch(1, 0, 0, 0, 0);
    touch.event.mods.effective = LockMask;
    const PointerRecord touched = touchContact(XI_TouchUpdate, touch.event, -1, held)->record;
    EXPECT_EQ(touched.modifiers, word);
    EXPECT_TRUE(touched.capsLock);

    // A pen reads Caps Lock from the locked modifiers.
    DeviceEvent pen(1, 0, 0, 0, 0);
    pen.event.mods.locked = LockMask;
    const PointerRecord penned = penContact(XI_ButtonPress, pen.event, {}, held)->record;
    EXPECT_EQ(penned.modifiers, word);
    EXPECT_TRUE(penned.capsLock);
}

} // namespace
} // namespace windowing
