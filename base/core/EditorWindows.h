#pragma once

#include "base/core/String.h"
#include "base/core/ThreadMessageQueue.h"
#include "base/core/WindowPlacement.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

namespace base::core {

// Window messages of the editor windows, besides the key and timer messages of the queue.
namespace messages {
inline constexpr std::uint32_t destroy = 0x0002;
inline constexpr std::uint32_t move = 0x0003;
inline constexpr std::uint32_t close = 0x0010;
} // namespace messages

// The modifier keys of a key message, as the window system saw them when the key went.
struct KeyModifiers
{
    bool shift = false;
    bool control = false;
    bool leftAlt = false; // the right Alt key never counts here
};

// The top-level windows that hold plug-in editors, on the X window system: windows of the class
// "vstpluginwindow" that a plug-in draws into, owned (transient for) another program's window or
// unowned and kept above the others. Its events come out of the thread's message queue as window
// messages (the queue's window side) and go to each window's procedure.
//
// libX11 is loaded at run time, so a program without X libraries (the 32-bit host on a 64-bit
// system) runs everything but the editors. Thread: the thread that opened it, only.
class EditorWindows final : public WindowEvents
{
public:
    // Answers a message for a window; true when answered, false for the default handling (a close
    // destroys the window; everything else is dropped).
    using Procedure = bool (*)(EditorWindows& windows, const ThreadMessage& message);

    // The key timer's id in timer messages to a window.
    static constexpr std::uint64_t windowTimerId = 1;

    // Loads libX11 and connects to the display that DISPLAY names. IOException with the reason when
    // there is no libX11 or no display.
    static std::unique_ptr<EditorWindows> open();

    ~EditorWindows();
    EditorWindows(const EditorWindows&) = delete;
    EditorWindows& operator=(const EditorWindows&) = delete;

    // The usable area of the screen (the window manager's work area, else the whole screen).
    WindowRect workArea();
    // The area of a window's own contents on the screen (without a window manager's frame); false
    // when handle names no window.
    bool windowRect(WindowHandle window, WindowRect& rect);

    // A hidden window whose contents area is client (screen coordinates), of the class
    // "vstpluginwindow"; owned by owner (0 for none), or, when topmost, unowned and above all other
    // windows. 0 when the window system refuses it.
    WindowHandle createWindow(const WindowRect& client, WindowHandle owner, bool topmost, const String& title,
                              Procedure procedure);
    void setTitle(WindowHandle window, const String& title);
    // Maps the window; activate also raises it and asks for the input focus.
    void show(WindowHandle window, bool activate);
    void activate(WindowHandle window);
    // Makes the contents area exactly width × height, where it is.
    void setContentSize(WindowHandle window, std::int32_t width, std::int32_t height);
    // The screen position of the contents area's top-left corner; false for no window.
    bool contentOrigin(WindowHandle window, std::int32_t& x, std::int32_t& y);
    // Timer messages (windowTimerId) to the window every periodMillis until it goes.
    void startTimer(WindowHandle window, std::uint32_t periodMillis);
    // Takes the process's X error handler back after a plug-in's toolkit set its own, which from
    // then on gets only the errors of connections other than these windows'.
    void handleErrors();
    // A word for the window's procedure; 0 at first.
    void setUserData(WindowHandle window, std::uintptr_t data);
    std::uintptr_t userData(WindowHandle window) const;

    // Of a key message from these windows: its character (the key's unshifted character when it
    // is exactly one), or 0; and its modifiers.
    int characterOf(const ThreadMessage& keyMessage);
    static KeyModifiers modifiersOf(const ThreadMessage& keyMessage) noexcept;

    // WindowEvents. parentOf answers a window's owner; postToWindow queues a message to one of
    // these windows, or sends a key message to any other window as that window system's key event.
    int eventDescriptor() override;
    bool nextEvent(ThreadMessage& message) override;
    void dispatch(const ThreadMessage& message) override;
    WindowHandle parentOf(WindowHandle window) override;
    void postToWindow(WindowHandle window, const ThreadMessage& message) override;
    bool capsLockToggled() override;

    struct Library;

private:
    struct Window
    {
        WindowHandle owner = 0;
        Procedure procedure = nullptr;
        std::uintptr_t userData = 0;
        bool timer = false;
        bool destroyed = false; // asked to go: no more requests about it
        std::int32_t x = 0;
        std::int32_t y = 0;
    };

    EditorWindows(Library& library, void* display);
    bool translate(void* event, ThreadMessage& message);
    void destroyWindow(WindowHandle window);
    void flush();

    Library* x_; // loaded once, never unloaded
    void* display_;
    int epoll_ = -1;
    int timer_ = -1;
    std::map<WindowHandle, Window> windows_;
    std::deque<ThreadMessage> posted_;
    std::deque<ThreadMessage> ticks_;
    unsigned lastKeyState_ = 0;
    bool rightAltDown_ = false;
    bool leftAltDown_ = false;
    std::uintptr_t deleteWindowAtom_ = 0;
    std::uintptr_t protocolsAtom_ = 0;
};

} // namespace base::core
