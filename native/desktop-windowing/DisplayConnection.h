#pragma once

// The one layer of desktop-windowing that talks to the display server (X11 through Xlib): a
// connection with the event thread's wake pipe, the monitors, windows with their states, cursors
// and the clipboard's contents. Everything above it is plain code over these operations.
//
// Thread: the connection is made by Win32Display's create and from then on used by one thread at a
// time, the event thread once it runs; only wake() may be called from any thread.
#include "native/desktop-windowing/Cursors.h"
#include "native/desktop-windowing/KeyTranslation.h"
#include "native/desktop-windowing/PointerInput.h"
#include "native/desktop-windowing/Screens.h"
#include "native/desktop-windowing/WindowEvents.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace windowing {

enum class WindowKind { titled = 1, popup = 2 };

struct WindowSpec
{
    WindowKind kind = WindowKind::titled;
    Rectangle area;
    WindowId parent = 0; // titled windows: the window it belongs to (stays above it)
    bool maximized = false;
    bool openGl = false;
};

// The clipboard as another program offers it. Text and files are raw bytes of the offered length.
struct ClipboardContents
{
    bool own = false; // the application's own copy: it offers the internal marker target
    std::optional<std::string> utf8Text;
    std::optional<std::string> uriList;
};

// What the application offers on the clipboard while it owns it.
struct ClipboardOffer
{
    bool internal = false; // offers the internal marker target
    std::optional<std::string> utf8Text;
    std::optional<std::string> uriList; // drags only: files as a "text/uri-list"
};

// A 32-bit ARGB pixel buffer, top-down, rows of exactly width × 4 bytes, that the connection can
// put on a window. Owned by the connection; bits stays valid until releaseBitmap.
struct PixelBitmap
{
    int width = 0;
    int height = 0;
    unsigned char* bits = nullptr;
};

// What the event loop reports of the display server's events, on the event thread.
class EventSink
{
public:
    virtual ~EventSink() = default;
    virtual void clipboardChanged() = 0;
    virtual void windowActivated(WindowId window) = 0;
    virtual void windowDestroyed(WindowId window) = 0;
    virtual void windowEvent(const WindowEvent& event) = 0;
    virtual void mouseEvent(const MouseEvent& event) = 0;
    virtual void keyEvent(WindowId window, const KeyRecord& key) = 0;
    // A touch or pen contact; the record's type is never other. True when the contact was taken
    // as one; otherwise the pointer's copy of it goes on as mouse input.
    virtual bool pointerEvent(WindowId window, PointerPhase phase, const PointerRecord& record) = 0;
    // The monitors changed.
    virtual void screensChanged() = 0;
    // A drag over a window; over and dropped return the application's answer code.
    virtual int dragEvent(const DragEvent& event) = 0;
    // Runs the runnables posted since the last time, from within a nested loop (an outgoing drag).
    virtual void runPending() = 0;
    // After each event has been handled: a Java exception left by a callback is printed and cleared.
    virtual void eventHandled() = 0;
};

class DisplayConnection
{
public:
    // The display that DISPLAY names; nullptr when it cannot be reached. Bitmaps share memory
    // with the server where it allows that, unless sharedMemory is false.
    static std::unique_ptr<DisplayConnection> open(bool sharedMemory = true);
    virtual ~DisplayConnection() = default;

    virtual std::vector<Monitor> monitors() = 0;
    // The desktop's resolution setting ("Xft.dpi"), read afresh.
    virtual std::optional<int> desktopDpi() = 0;

    // Starts the clipboard-change notices, reported to the sink as clipboardChanged.
    virtual void watchClipboard() = 0;
    virtual ClipboardContents readClipboard() = 0;
    // Takes the clipboard and serves the offer to other programs from the event loop until another
    // program takes it; false when the clipboard could not be taken.
    virtual bool offerClipboard(const ClipboardOffer& offer) = 0;
    // Runs an outgoing drag of the offer from the pointer's position until the left button is
    // released or Escape pressed, dispatching every other event to the sink meanwhile; the
    // outcome as a drop code (DragActions.h), 0 when cancelled or refused.
    virtual int runOutgoingDrag(const ClipboardOffer& offer, EventSink& sink) = 0;

    // Waits until events or a wake() arrive and hands the events to the sink. False once the
    // connection is lost; the loop ends then.
    // With a watched descriptor it also returns once that descriptor is readable.
    virtual bool waitAndDispatch(EventSink& sink, int watched = -1) = 0;
    // True when wake() was called since the last call (and clears that).
    virtual bool takeWake() = 0;
    // Any thread: makes waitAndDispatch return.
    virtual void wake() noexcept = 0;

    // Windows. Each operation on a window id that is not (or no longer) a window does nothing.
    virtual WindowId createWindow(const WindowSpec& spec) = 0; // 0 on failure
    virtual void destroyWindow(WindowId window) = 0;
    virtual void setTitle(WindowId window, const std::string& utf8) = 0;
    virtual void show(WindowId window) = 0; // without taking the focus
    virtual void hide(WindowId window) = 0;
    virtual void moveResize(WindowId window, std::optional<Rectangle> area, bool move, bool resize) = 0;
    // The window's outer rectangle in root coordinates; nothing when it cannot be read.
    virtual std::optional<Rectangle> geometry(WindowId window) = 0;
    virtual bool isMaximized(WindowId window) = 0;
    virtual bool isIconic(WindowId window) = 0;
    virtual void setMaximized(WindowId window, bool maximized) = 0;
    virtual void setFullscreen(WindowId window, bool fullscreen) = 0;
    virtual void iconify(WindowId window) = 0;
    virtual void restoreFromIconic(WindowId window) = 0;
    virtual bool isForeground(WindowId window) = 0;
    virtual void activate(WindowId window) = 0;
    virtual void raise(WindowId window) = 0; // shows it too
    // The smallest size the window manager lets the user give the window.
    virtual void setMinimumSize(WindowId window, int width, int height) = 0;
    // Hands the pointer to the window manager's move (direction 8) or resize (0 to 7, top left
    // clockwise) of the window, while the server button that started it is held.
    virtual void beginMoveResize(WindowId window, int direction, int screenX, int screenY,
                                 unsigned serverButton) = 0;
    // Mouse input as if from the device, at screen pixels.
    virtual void synthesize(const SyntheticInput& input) = 0;

    // Cursors: one cursor is shown over every window of the library.
    virtual void showCursor(const CursorChoice& choice, const std::vector<std::uint64_t>& registered) = 0;
    // A cursor from an Xcursor file; 0 when it cannot be loaded.
    virtual std::uint64_t loadCursorFile(const std::string& path) = 0;
    virtual void setCursorVisible(bool visible) = 0;
    virtual void warpPointer(int x, int y) = 0;

    // Drawing. A device context is a graphics context of the window (window 0: the root window),
    // as a handle; 0 when none could be made. Each is released once with releaseDeviceContext.
    virtual std::uint64_t deviceContext(WindowId window) = 0;
    virtual bool releaseDeviceContext(std::uint64_t context) = 0;
    virtual bool swapBuffers(std::uint64_t context) = 0;
    // A cairo surface (cairo_surface_t*) that draws into the context's window; nullptr when none.
    virtual void* windowSurface(std::uint64_t context) = 0;
    // A pixel buffer of width × height pixels, shared with the display server where it can be;
    // nullptr when it cannot be made (a size not above 0 among the reasons).
    virtual PixelBitmap* createBitmap(int width, int height) = 0;
    virtual bool releaseBitmap(PixelBitmap* bitmap) = 0;
    // Puts the bitmap's rectangle at the same place in the window (clipped to the bitmap).
    virtual void blit(PixelBitmap& bitmap, WindowId window, int x, int y, int width, int height) = 0;
    // Resizes the window to width × height and puts the bitmap's rectangle at (x, y) as its whole
    // content, alpha and all.
    virtual void blitWithAlpha(PixelBitmap& bitmap, WindowId window, int x, int y, int width, int height) = 0;
};

} // namespace windowing
