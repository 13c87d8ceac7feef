// The display connection on X11: Xlib with RandR monitors, XFixes clipboard notices and cursor
// visibility, Xcursor files, GLX visuals and the window manager's EWMH states.
#include "native/desktop-windowing/DisplayConnection.h"

#include "base/core/Display.h"
#include "native/desktop-windowing/CallbackTable.h"

#include <GL/glx.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <set>
#include <unistd.h>
#include <utility>

namespace windowing {

namespace {

// X errors arrive after the request that caused them; a request on a window that is gone must not
// end the process, so every error is counted and otherwise ignored. The handler is process-wide.
std::atomic<unsigned long> errorCount{0};

int countError(Display*, XErrorEvent*)
{
    errorCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// A lost connection ends the event loop rather than the process (Xlib's default exits).
int ignoreIoError(Display*)
{
    return 0;
}

constexpr long wmStateRemove = 0;
constexpr long wmStateAdd = 1;
constexpr long sourcePager = 2; // requests from a pager are carried out without focus-stealing rules
constexpr int selectionWaitMilliseconds = 2000;

class XConnection final : public DisplayConnection
{
public:
    XConnection(Display* display, int wakeRead, int wakeWrite)
        : display_(display), screen_(DefaultScreen(display)), root_(RootWindow(display, screen_)),
          wakeRead_(wakeRead), wakeWrite_(wakeWrite)
    {
        XSetIOErrorExitHandler(display_, &XConnection::connectionLost, this);
        const char* names[] = {"CLIPBOARD",
                               "TARGETS",
                               "UTF8_STRING",
                               "text/uri-list",
                               "INCR",
                               internalClipboardFormat,
                               "TENVOL_SELECTION",
                               "_NET_WM_STATE",
                               "_NET_WM_STATE_MAXIMIZED_VERT",
                               "_NET_WM_STATE_MAXIMIZED_HORZ",
                               "_NET_WM_STATE_FULLSCREEN",
                               "_NET_WM_STATE_HIDDEN",
                               "_NET_ACTIVE_WINDOW",
                               "_NET_WM_NAME",
                               "_NET_WM_WINDOW_TYPE",
                               "_NET_WM_WINDOW_TYPE_NORMAL",
                               "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                               "_NET_WM_USER_TIME",
                               "_NET_SUPPORTING_WM_CHECK",
                               "_MOTIF_WM_HINTS",
                               "WM_PROTOCOLS",
                               "WM_DELETE_WINDOW",
                               "WM_STATE",
                               "RESOURCE_MANAGER"};
        static_assert(std::size(names) == atomCount);
        XInternAtoms(display_, const_cast<char**>(names), atomCount, False, atoms_);
        // The window that asks for the clipboard's contents: never shown.
        XSetWindowAttributes attributes{};
        attributes.event_mask = PropertyChangeMask;
        messageWindow_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                       CopyFromParent, CWEventMask, &attributes);
        int error = 0;
        int major = 0;
        int minor = 0;
        // XFixes takes requests only after the version has been agreed; cursor hiding needs 4.
        hasXfixes_ = XFixesQueryExtension(display_, &xfixesEventBase_, &error) &&
                     XFixesQueryVersion(display_, &major, &minor) && major >= 4;
        hasRandr15_ = XRRQueryExtension(display_, &error, &error) &&
                      XRRQueryVersion(display_, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    }

    ~XConnection() override
    {
        if (!lost_)
            XCloseDisplay(display_);
        close(wakeRead_);
        close(wakeWrite_);
    }

    std::vector<Monitor> monitors() override
    {
        std::vector<Monitor> found;
        if (hasRandr15_) {
            int count = 0;
            if (XRRMonitorInfo* monitors = XRRGetMonitors(display_, root_, True, &count)) {
                for (int i = 0; i < count; ++i) {
                    const XRRMonitorInfo& m = monitors[i];
                    found.push_back({m.primary != 0, {m.x, m.y, m.width, m.height}, m.mwidth, m.mheight});
                }
                XRRFreeMonitors(monitors);
            }
        }
        if (found.empty())
            found.push_back({true,
                             {0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)},
                             DisplayWidthMM(display_, screen_),
                             DisplayHeightMM(display_, screen_)});
        return found;
    }

    std::optional<int> desktopDpi() override
    {
        const std::optional<std::string> resources = property(root_, atom(resourceManager), XA_STRING, false);
        if (!resources)
            return std::nullopt;
        return base::core::dpiFromResources(*resources);
    }

    void watchClipboard() override
    {
        if (hasXfixes_)
            XFixesSelectSelectionInput(display_, messageWindow_, atom(clipboard),
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        XFlush(display_);
    }

    ClipboardContents readClipboard() override
    {
        ClipboardContents contents;
        if (XGetSelectionOwner(display_, atom(clipboard)) == None)
            return contents;
        const std::optional<std::string> targetBytes = convertSelection(atom(targets));
        if (!targetBytes)
            return contents;
        const std::size_t count = targetBytes->size() / sizeof(Atom);
        std::vector<Atom> offered(count);
        std::copy_n(reinterpret_cast<const Atom*>(targetBytes->data()), count, offered.data());
        auto offers = [&](Atom target) {
            return std::find(offered.begin(), offered.end(), target) != offered.end();
        };
        if (offers(atom(internalFormat))) {
            contents.own = true;
        } else if (offers(atom(uriList))) {
            contents.uriList = convertSelection(atom(uriList));
        } else if (offers(atom(utf8String))) {
            contents.utf8Text = convertSelection(atom(utf8String));
        }
        return contents;
    }

    bool waitAndDispatch(EventSink& sink) override
    {
        dispatchQueued(sink);
        if (lost_)
            return false;
        pollfd descriptors[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        while (poll(descriptors, 2, -1) < 0) {
            if (errno != EINTR)
                return false;
        }
        if (descriptors[1].revents != 0) {
            char drained[256];
            while (read(wakeRead_, drained, sizeof drained) > 0) {
            }
            woken_ = true;
        }
        if (descriptors[0].revents != 0) {
            // Reads what arrived, or meets the lost connection.
            XEventsQueued(display_, QueuedAfterReading);
            dispatchQueued(sink);
        }
        return !lost_;
    }

    bool takeWake() override { return std::exchange(woken_, false); }

    void wake() noexcept override
    {
        const char byte = 1;
        // A full pipe wakes the loop all the same.
        [[maybe_unused]] const ssize_t written = write(wakeWrite_, &byte, 1);
    }

    WindowId createWindow(const WindowSpec& spec) override
    {
        const bool popup = spec.kind == WindowKind::popup;
        Visual* visual = DefaultVisual(display_, screen_);
        int depth = DefaultDepth(display_, screen_);
        XSetWindowAttributes attributes{};
        unsigned long mask = CWEventMask | CWBorderPixel | CWBackPixmap | CWOverrideRedirect;
        if (spec.openGl) {
            XVisualInfo wanted{};
            wanted.screen = screen_;
            int count = 0;
            XVisualInfo* info = nullptr;
            if (const std::optional<VisualID> id = openGlVisual()) {
                wanted.visualid = *id;
                info = XGetVisualInfo(display_, VisualIDMask | VisualScreenMask, &wanted, &count);
            }
            if (!info)
                return 0;
            visual = info->visual;
            depth = info->depth;
            XFree(info);
        } else if (popup) {
            XVisualInfo info{};
            if (XMatchVisualInfo(display_, screen_, 32, TrueColor, &info)) {
                visual = info.visual;
                depth = info.depth;
            }
        }
        if (visual != DefaultVisual(display_, screen_)) {
            attributes.colormap = XCreateColormap(display_, root_, visual, AllocNone);
            mask |= CWColormap;
        }
        attributes.border_pixel = 0;
        attributes.background_pixmap = None;
        attributes.override_redirect = popup ? True : False;
        attributes.event_mask = StructureNotifyMask | FocusChangeMask | ExposureMask | PropertyChangeMask |
                                ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                                LeaveWindowMask | KeyPressMask | KeyReleaseMask;
        if (currentCursor_ != None) {
            attributes.cursor = currentCursor_;
            mask |= CWCursor;
        }
        const unsigned long errorsBefore = errorCount.load(std::memory_order_relaxed);
        const Window window = XCreateWindow(display_, root_, spec.area.x, spec.area.y,
                                            static_cast<unsigned>(std::max(1, spec.area.width)),
                                            static_cast<unsigned>(std::max(1, spec.area.height)), 0, depth,
                                            InputOutput, visual, mask, &attributes);
        XSync(display_, False);
        if (window == None || errorCount.load(std::memory_order_relaxed) != errorsBefore) {
            if (window != None)
                XDestroyWindow(display_, window);
            XFlush(display_);
            return 0;
        }
        windows_.insert(window);

        XSizeHints hints{};
        hints.flags = USPosition | PPosition;
        hints.x = spec.area.x;
        hints.y = spec.area.y;
        XSetWMNormalHints(display_, window, &hints);
        XWMHints wmHints{};
        wmHints.flags = InputHint;
        wmHints.input = popup ? False : True;
        XSetWMHints(display_, window, &wmHints);
        XClassHint classHint{const_cast<char*>(popup ? "tenvolpopup" : "tenvol"),
                             const_cast<char*>("Tenvol")};
        XSetClassHint(display_, window, &classHint);
        setAtoms(window, atom(windowType), {atom(popup ? windowTypePopup : windowTypeNormal)});
        if (!popup) {
            // No decorations drawn by the window manager: the application draws its own frame.
            const long motifHints[5] = {2, 0, 0, 0, 0};
            XChangeProperty(display_, window, atom(motifWmHints), atom(motifWmHints), 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(motifHints), 5);
            Atom protocols[] = {atom(deleteWindow)};
            XSetWMProtocols(display_, window, protocols, 1);
            if (spec.parent != 0)
                XSetTransientForHint(display_, window, static_cast<Window>(spec.parent));
            if (spec.maximized) {
                setAtoms(window, atom(wmState), {atom(maximizedVert), atom(maximizedHorz)});
                XMapWindow(display_, window);
            }
        }
        XFlush(display_);
        return window;
    }

    void destroyWindow(WindowId window) override
    {
        if (!windows_.erase(window))
            return;
        XDestroyWindow(display_, window);
        XFlush(display_);
    }

    void setTitle(WindowId window, const std::string& utf8) override
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
        const int length = static_cast<int>(utf8.size());
        XChangeProperty(display_, window, atom(netWmName), atom(utf8String), 8, PropModeReplace, bytes,
                        length);
        XChangeProperty(display_, window, XA_WM_NAME, atom(utf8String), 8, PropModeReplace, bytes, length);
        XFlush(display_);
    }

    void show(WindowId window) override
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window, &attributes))
            return;
        if (!attributes.override_redirect) {
            // A user time of 0 asks the window manager not to give the window the focus.
            const long zero = 0;
            XChangeProperty(display_, window, atom(userTime), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&zero), 1);
        }
        XMapWindow(display_, window);
        XFlush(display_);
    }

    void hide(WindowId window) override
    {
        XWithdrawWindow(display_, window, screen_);
        XFlush(display_);
    }

    void moveResize(WindowId window, std::optional<Rectangle> area, bool move, bool resize) override
    {
        if (!area || (!move && !resize))
            return;
        const auto width = static_cast<unsigned>(std::max(1, area->width));
        const auto height = static_cast<unsigned>(std::max(1, area->height));
        if (move && resize)
            XMoveResizeWindow(display_, window, area->x, area->y, width, height);
        else if (move)
            XMoveWindow(display_, window, area->x, area->y);
        else
            XResizeWindow(display_, window, width, height);
        XFlush(display_);
    }

    std::optional<Rectangle> geometry(WindowId window) override
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window, &attributes))
            return std::nullopt;
        int x = 0;
        int y = 0;
        Window child = None;
        if (!XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child))
            return std::nullopt;
        return Rectangle{x, y, attributes.width, attributes.height};
    }

    bool isMaximized(WindowId window) override
    {
        const std::vector<Atom> states = atomList(window, atom(wmState));
        auto has = [&](Atom a) { return std::find(states.begin(), states.end(), a) != states.end(); };
        return has(atom(maximizedVert)) && has(atom(maximizedHorz));
    }

    bool isIconic(WindowId window) override
    {
        const std::optional<std::string> state =
            property(window, atom(wmIcccmState), atom(wmIcccmState), false);
        if (state && state->size() >= sizeof(long) &&
            *reinterpret_cast<const long*>(state->data()) == IconicState)
            return true;
        const std::vector<Atom> states = atomList(window, atom(wmState));
        return std::find(states.begin(), states.end(), atom(hidden)) != states.end();
    }

    void setMaximized(WindowId window, bool maximized) override
    {
        changeState(window, maximized, atom(maximizedVert), atom(maximizedHorz));
    }

    void setFullscreen(WindowId window, bool fullscreen) override
    {
        changeState(window, fullscreen, atom(fullscreenState), None);
    }

    void iconify(WindowId window) override
    {
        XIconifyWindow(display_, window, screen_);
        XFlush(display_);
    }

    void restoreFromIconic(WindowId window) override
    {
        if (!isIconic(window))
            return;
        XMapWindow(display_, window);
        XFlush(display_);
    }

    bool isForeground(WindowId window) override
    {
        const std::vector<Atom> active = atomList(root_, atom(activeWindow), XA_WINDOW);
        if (!active.empty())
            return active.front() == window;
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window;
    }

    void activate(WindowId window) override
    {
        XRaiseWindow(display_, window);
        if (hasWindowManager()) {
            sendToRoot(window, atom(activeWindow), {sourcePager, CurrentTime, 0, 0, 0});
        } else {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable)
                XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        }
        XFlush(display_);
    }

    void raise(WindowId window) override
    {
        XMapRaised(display_, window);
        XFlush(display_);
    }

    void showCursor(const CursorChoice& choice, const std::vector<std::uint64_t>& registered) override
    {
        Cursor cursor = None;
        switch (choice.kind) {
        case CursorChoice::Kind::system:
            cursor = fontCursor(choice.system);
            break;
        case CursorChoice::Kind::registered:
            cursor = choice.registeredIndex < registered.size() ? registered[choice.registeredIndex] : None;
            break;
        case CursorChoice::Kind::hidden:
            break;
        }
        if (cursor == None)
            cursor = blankCursor();
        currentCursor_ = cursor;
        for (const Window window : windows_)
            XDefineCursor(display_, window, cursor);
        XFlush(display_);
    }

    std::uint64_t loadCursorFile(const std::string& path) override
    {
        return XcursorFilenameLoadCursor(display_, path.c_str());
    }

    void setCursorVisible(bool visible) override
    {
        if (!hasXfixes_)
            return;
        if (visible)
            XFixesShowCursor(display_, root_);
        else
            XFixesHideCursor(display_, root_);
        XFlush(display_);
    }

    void warpPointer(int x, int y) override
    {
        XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
        XFlush(display_);
    }

private:
    enum AtomIndex {
        clipboard,
        targets,
        utf8String,
        uriList,
        incr,
        internalFormat,
        selectionProperty,
        wmState,
        maximizedVert,
        maximizedHorz,
        fullscreenState,
        hidden,
        activeWindow,
        netWmName,
        windowType,
        windowTypeNormal,
        windowTypePopup,
        userTime,
        supportingWmCheck,
        motifWmHints,
        wmProtocols,
        deleteWindow,
        wmIcccmState,
        resourceManager,
        atomCount
    };

    Atom atom(AtomIndex index) const noexcept { return atoms_[index]; }

    static void connectionLost(Display*, void* self) { static_cast<XConnection*>(self)->lost_ = true; }

    void dispatchQueued(EventSink& sink)
    {
        while (!lost_ && XEventsQueued(display_, QueuedAfterFlush) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            dispatch(event, sink);
            sink.eventHandled();
        }
    }

    void dispatch(const XEvent& event, EventSink& sink)
    {
        if (hasXfixes_ && event.type == xfixesEventBase_ + XFixesSelectionNotify) {
            sink.clipboardChanged();
            return;
        }
        switch (event.type) {
        case FocusIn:
            if (event.xfocus.mode != NotifyGrab && event.xfocus.detail != NotifyPointer &&
                event.xfocus.detail != NotifyInferior)
                sink.windowActivated(event.xfocus.window);
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == event.xdestroywindow.event) {
                windows_.erase(event.xdestroywindow.window);
                sink.windowDestroyed(event.xdestroywindow.window);
            }
            break;
        default:
            break;
        }
    }

    // The property's bytes, at most its length (format 32 items come as longs, as Xlib stores
    // them); nothing when it is missing or of another type. AnyPropertyType takes any type.
    std::optional<std::string> property(Window window, Atom name, Atom type, bool remove,
                                        Atom* actualType = nullptr)
    {
        Atom actual = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, name, 0, LONG_MAX / 4, remove ? True : False, type, &actual,
                               &format, &items, &after, &data) != Success)
            return std::nullopt;
        std::optional<std::string> bytes;
        if (actual != None && (type == AnyPropertyType || actual == type) && data) {
            const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
            bytes = std::string(reinterpret_cast<const char*>(data), items * unit);
        }
        if (actualType)
            *actualType = actual;
        if (data)
            XFree(data);
        return bytes;
    }

    std::vector<Atom> atomList(Window window, Atom name, Atom type = XA_ATOM)
    {
        const std::optional<std::string> bytes = property(window, name, type, false);
        std::vector<Atom> list;
        if (bytes) {
            list.resize(bytes->size() / sizeof(Atom));
            std::copy_n(reinterpret_cast<const Atom*>(bytes->data()), list.size(), list.data());
        }
        return list;
    }

    void setAtoms(Window window, Atom name, std::initializer_list<Atom> values)
    {
        const std::vector<Atom> list(values);
        XChangeProperty(display_, window, name, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
    }

    bool hasWindowManager() { return property(root_, atom(supportingWmCheck), XA_WINDOW, false).has_value(); }

    void sendToRoot(Window window, Atom type, std::initializer_list<long> data)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        std::copy(data.begin(), data.end(), event.xclient.data.l);
        XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    }

    // A managed window asks the window manager; one it does not manage (not mapped yet) carries
    // the state in its own property, which the window manager reads when the window is mapped.
    void changeState(Window window, bool add, Atom first, Atom second)
    {
        if (property(window, atom(wmIcccmState), atom(wmIcccmState), false)) {
            sendToRoot(window, atom(wmState),
                       {add ? wmStateAdd : wmStateRemove, static_cast<long>(first), static_cast<long>(second),
                        sourcePager, 0});
        } else {
            std::vector<Atom> states = atomList(window, atom(wmState));
            for (const Atom state : {first, second}) {
                if (state == None)
                    continue;
                std::erase(states, state);
                if (add)
                    states.push_back(state);
            }
            XChangeProperty(display_, window, atom(wmState), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(states.data()),
                            static_cast<int>(states.size()));
        }
        XFlush(display_);
    }

    // Waits for an event of the type for the window, leaving every other event queued; false after
    // the time-out or when the connection is lost.
    bool waitForEvent(Window window, int type, XEvent& event,
                      const std::chrono::steady_clock::time_point deadline)
    {
        XFlush(display_);
        while (!lost_) {
            if (XCheckTypedWindowEvent(display_, window, type, &event))
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd descriptor{ConnectionNumber(display_), POLLIN, 0};
            if (poll(&descriptor, 1, static_cast<int>(left.count())) > 0)
                XEventsQueued(display_, QueuedAfterReading);
        }
        return false;
    }

    // The clipboard converted to the target, read whole (also when the owner sends it in pieces);
    // nothing when the owner refuses or does not answer in time.
    std::optional<std::string> convertSelection(Atom target)
    {
        const Atom into = atom(selectionProperty);
        XDeleteProperty(display_, messageWindow_, into);
        XConvertSelection(display_, atom(clipboard), target, into, messageWindow_, CurrentTime);
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(selectionWaitMilliseconds);
        XEvent event;
        if (!waitForEvent(messageWindow_, SelectionNotify, event, deadline) ||
            event.xselection.property == None)
            return std::nullopt;
        Atom type = None;
        std::optional<std::string> bytes = property(messageWindow_, into, AnyPropertyType, true, &type);
        if (type != atom(incr))
            return bytes;
        // Incremental transfer: each new value of the property is the next piece; an empty one ends it.
        std::string whole;
        while (true) {
            deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(selectionWaitMilliseconds);
            if (!waitForEvent(messageWindow_, PropertyNotify, event, deadline))
                return std::nullopt;
            if (event.xproperty.atom != into || event.xproperty.state != PropertyNewValue)
                continue;
            const std::optional<std::string> piece = property(messageWindow_, into, AnyPropertyType, true);
            if (!piece || piece->empty())
                return whole;
            whole += *piece;
        }
    }

    // An RGBA visual of 8 bits a colour that OpenGL can draw to, chosen on a connection of its own
    // that is closed at once: the GLX library keeps state for every connection it has seen and
    // closes it when the process ends, which would wait for ever on the event thread's connection
    // once that has been lost.
    std::optional<VisualID> openGlVisual()
    {
        Display* probe = XOpenDisplay(DisplayString(display_));
        if (!probe)
            return std::nullopt;
        int wanted[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
        std::optional<VisualID> id;
        if (XVisualInfo* info = glXChooseVisual(probe, screen_, wanted)) {
            id = info->visualid;
            XFree(info);
        }
        XCloseDisplay(probe);
        return id;
    }

    Cursor fontCursor(SystemCursor system)
    {
        static constexpr unsigned shapes[] = {
            XC_left_ptr,            // arrow
            XC_question_arrow,      // help
            XC_sb_h_double_arrow,   // sizeWestEast
            XC_sb_v_double_arrow,   // sizeNorthSouth
            XC_bottom_right_corner, // sizeNorthWestSouthEast
            XC_bottom_left_corner,  // sizeNorthEastSouthWest
            XC_hand2,               // hand
            XC_circle,              // forbidden
            XC_xterm,               // textBeam
            XC_crosshair,           // cross
        };
        Cursor& cursor = fontCursors_[system];
        if (cursor == None)
            cursor = XCreateFontCursor(display_, shapes[static_cast<int>(system)]);
        return cursor;
    }

    Cursor blankCursor()
    {
        if (blankCursor_ == None) {
            const char bits = 0;
            const Pixmap empty = XCreateBitmapFromData(display_, root_, &bits, 1, 1);
            XColor black{};
            blankCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
            XFreePixmap(display_, empty);
        }
        return blankCursor_;
    }

    Display* display_;
    int screen_;
    Window root_;
    int wakeRead_;
    int wakeWrite_;
    Atom atoms_[atomCount] = {};
    Window messageWindow_ = None;
    bool hasXfixes_ = false;
    int xfixesEventBase_ = 0;
    bool hasRandr15_ = false;
    bool lost_ = false;
    bool woken_ = false;
    std::set<Window> windows_; // made here and not destroyed: they show the current cursor
    std::map<SystemCursor, Cursor> fontCursors_;
    Cursor blankCursor_ = None;
    Cursor currentCursor_ = None;
};

} // namespace

std::unique_ptr<DisplayConnection> DisplayConnection::open()
{
    XSetErrorHandler(&countError);
    XSetIOErrorHandler(&ignoreIoError);
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<XConnection>(display, wake[0], wake[1]);
}

} // namespace windowing
