// Keys under Xvfb: layouts switched with setxkbmap, keys typed with xdotool into an activated
// window, the callbacks read back through the stubs' recorder.
#include "native/desktop-windowing/WindowingTest.h"

#include <thread>

namespace windowing::test {
namespace {

class KeyboardLayouts : public WindowingSuite
{
protected:
    void SetUp() override
    {
        WindowingSuite::SetUp();
        window = shownWindow(env, {100, 100, 300, 200});
        call(env, titledWindow, "activate", "(J)V", window);
        const std::string activated = "handleActivatedEvent " + std::to_string(window) + "\n";
        std::string seen;
        ASSERT_TRUE(eventually([&] {
            seen += takeRecorded(env);
            return seen.find(activated) != std::string::npos;
        }));
    }

    void TearDown() override
    {
        VirtualServer::run("setxkbmap us");
        call(env, windowHandle, "dispose", "(J)V", window);
        WindowingSuite::TearDown();
    }

    static void layout(const std::string& name)
    {
        VirtualServer::run("setxkbmap " + name);
        // Every client has seen the new map once a round trip after the change has been made.
        VirtualServer::run("xdotool getmouselocation");
    }

    // The key and character callbacks of the window since the last take, without the window id.
    std::string keys() { return recordedFor(env, window, {"handleKey", "handleChar"}); }

    jlong window = 0;
};

TEST_F(KeyboardLayouts, AzertyKeysNameTheirLetterAndTheirUsPlace)
{
    layout("fr");
    // The key labelled A: the character, vk 0x41 with code 1, and Q's code 17 for its place.
    VirtualServer::run("xdotool key a");
    EXPECT_EQ(keys(), "handleCharEvent 0 97 0\n"
                      "handleKeyPressedEvent 0 false 65 1 17 65 false true\n"
                      "handleKeyReleasedEvent 0 false 65 1 17 65\n");
    // The digit row's first key types "&" and is the key 1.
    VirtualServer::run("xdotool key ampersand");
    EXPECT_EQ(keys(), "handleCharEvent 0 38 0\n"
                      "handleKeyPressedEvent 0 false 49 28 28 38 false true\n"
                      "handleKeyReleasedEvent 0 false 49 28 28 38\n");
    // With Shift (the left one) the character is upper case and the word has Shift.
    VirtualServer::run("xdotool key shift+a");
    const std::string shifted = keys();
    EXPECT_NE(shifted.find("handleCharEvent 1 65 0\nhandleKeyPressedEvent 1 false 65 1 17 65 false true\n"),
              std::string::npos)
        << shifted;

    // A dead key reports no character and no press; the letter after it comes composed.
    VirtualServer::run("xdotool key dead_circumflex");
    const std::string dead = keys();
    EXPECT_EQ(dead.find("handleKeyPressedEvent"), std::string::npos) << dead;
    EXPECT_EQ(dead.find("handleCharEvent"), std::string::npos) << dead;
    VirtualServer::run("xdotool key e");
    const std::string composed = keys();
    EXPECT_TRUE(
        composed.starts_with("handleCharEvent 0 234 0\nhandleKeyPressedEvent 0 false 69 5 5 69 false true\n"))
        << composed;
}

TEST_F(KeyboardLayouts, EnterF10AndControlReportKeysWithoutCharacters)
{
    layout("us");
    VirtualServer::run("xdotool key Return");
    EXPECT_EQ(keys(), "handleKeyPressedEvent 0 false 13 105 105 13 false false\n"
                      "handleKeyReleasedEvent 0 false 13 105 105 13\n");
    VirtualServer::run("xdotool key F10");
    EXPECT_EQ(keys(), "handleKeyPressedEvent 0 false 121 140 140 0 false false\n"
                      "handleKeyReleasedEvent 0 false 121 140 140 0\n");
    // Control+A types a control character: no character event (xdotool lets Control go first).
    VirtualServer::run("xdotool key ctrl+a");
    EXPECT_EQ(keys(), "handleKeyPressedEvent 2 false 17 98 98 0 false false\n"
                      "handleKeyPressedEvent 2 false 65 1 1 65 false false\n"
                      "handleKeyReleasedEvent 0 false 17 98 98 0\n"
                      "handleKeyReleasedEvent 0 false 65 1 1 65\n");
}

TEST_F(KeyboardLayouts, AHeldKeyRepeatsAsPressesWithRepeatTrue)
{
    layout("us");
    VirtualServer::run("xset r rate 200 50");
    VirtualServer::run("xdotool keydown b");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    VirtualServer::run("xdotool keyup b");
    const std::string held = keys();
    const std::string first = "handleCharEvent 0 98 0\nhandleKeyPressedEvent 0 false 66 2 2 66 false true\n";
    const std::string repeat = "handleCharEvent 0 98 0\nhandleKeyPressedEvent 0 false 66 2 2 66 true true\n";
    const std::string release = "handleKeyReleasedEvent 0 false 66 2 2 66\n";
    ASSERT_TRUE(held.starts_with(first + repeat)) << held;
    EXPECT_TRUE(held.ends_with(repeat + release)) << held;
    // One release only: the repeats come without releases between them.
    EXPECT_EQ(held.find("Released"), held.rfind("Released")) << held;
}

} // namespace
} // namespace windowing::test
