// The editor windows on X11, through libX11 loaded at run time. The X headers give the records'
// layouts and the constants only; every call goes through the symbols resolved here.
#include "base/core/EditorWindows.h"

#include "base/core/DynamicLibrary.h"
#include "base/core/Exception.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace base::core {

namespace {

// X errors come after the request that caused them; one on a window that has gone (a parent
// handle that names nothing) must not end the process, so those of the editor windows' connections
// are dropped. The handler is the process's: a plug-in's toolkit may set its own, which then keeps
// the errors of the toolkit's connections (handleErrors).
// Never destroyed: a plug-in's toolkit may call exit() while a host thread still takes X errors or
// opens an editor, and the process's exit handlers must not pull these from under that thread.
struct ErrorRouting
{
    std::mutex mutex;
    // The connections that open() made and whose EditorWindows still lives; dropError() swallows
    // the errors of these.
    std::set<::Display*> ownDisplays;     // guarded by mutex
    // Null until handleErrors() finds a foreign handler in place of dropError().
    XErrorHandler otherHandler = nullptr; // guarded by mutex
};

ErrorRouting& errorRouting()
{
    static ErrorRouting* routing = new ErrorRouting;
    return *routing;
}

int dropError(::Display* display, XErrorEvent* error)
{
    XErrorHandler other = nullptr;
    {
        ErrorRouting& routing = errorRouting();
        std::lock_guard<std::mutex> lock(routing.mutex);
        if (routing.ownDisplays.count(display) != 0)
            return 0;
        // Copied out so that the call below runs without the lock: a foreign handler may do
        // anything, and taking this mutex a second time on the same thread would hang.
        other = routing.otherHandler;
    }
    return other ? other(display, error) : 0;
}

// Casts to the type of the member it fills, so each signature stands in one place. getSymbol()
// already throws for an unknown name; the test here is for a symbol that exists with a null
// address.
template <typename F> void resolve(DynamicLibrary& library, F& function, const char* name)
{
    function = reinterpret_cast<F>(library.getSymbol(name));
    if (!function)
        throw IOException(String((std::string("libX11 lacks ") + name).c_str()));
}

} // namespace

// The Xlib calls as function pointers, filled by load(). A new call needs both a member here and a
// line in resolveSymbols(); without the line the pointer stays null.
struct EditorWindows::Library final : DynamicLibrary
{
    Status (*initThreads)() = nullptr;
    ::Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(::Display*) = nullptr;
    XErrorHandler (*setErrorHandler)(XErrorHandler) = nullptr;
    ::Window (*createWindow)(::Display*, ::Window, int, int, unsigned, unsigned, unsigned, int, unsigned,
                             Visual*, unsigned long, XSetWindowAttributes*) = nullptr;
    int (*destroyWindow)(::Display*, ::Window) = nullptr;
    int (*mapWindow)(::Display*, ::Window) = nullptr;
    int (*raiseWindow)(::Display*, ::Window) = nullptr;
    int (*resizeWindow)(::Display*, ::Window, unsigned, unsigned) = nullptr;
    int (*changeProperty)(::Display*, ::Window, Atom, Atom, int, int, const unsigned char*, int) = nullptr;
    int (*getWindowProperty)(::Display*, ::Window, Atom, long, long, Bool, Atom, Atom*, int*, unsigned long*,
                             unsigned long*, unsigned char**) = nullptr;
    Atom (*internAtom)(::Display*, const char*, Bool) = nullptr;
    Status (*setWmProtocols)(::Display*, ::Window, Atom*, int) = nullptr;
    void (*setWmNormalHints)(::Display*, ::Window, XSizeHints*) = nullptr;
    int (*pending)(::Display*) = nullptr;
    int (*nextEvent)(::Display*, XEvent*) = nullptr;
    Status (*sendEvent)(::Display*, ::Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(::Display*) = nullptr;
    Status (*getWindowAttributes)(::Display*, ::Window, XWindowAttributes*) = nullptr;
    Bool (*translateCoordinates)(::Display*, ::Window, ::Window, int, int, int*, int*, ::Window*) = nullptr;
    int (*free)(void*) = nullptr;
    int (*lookupString)(XKeyEvent*, char*, int, KeySym*, XComposeStatus*) = nullptr;
    KeySym (*lookupKeysym)(XKeyEvent*, int) = nullptr;
    KeyCode (*keysymToKeycode)(::Display*, KeySym) = nullptr;
    int (*sync)(::Display*, Bool) = nullptr;

    // Guards the set-up that open() does once for the process. It lives beside the pointers
    // because all EditorWindows share this one library.
    std::once_flag started;

private:
    void resolveSymbols() override
    {
        resolve(*this, initThreads, "XInitThreads");
        resolve(*this, openDisplay, "XOpenDisplay");
        resolve(*this, closeDisplay, "XCloseDisplay");
        resolve(*this, setErrorHandler, "XSetErrorHandler");
        resolve(*this, createWindow, "XCreateWindow");
        resolve(*this, destroyWindow, "XDestroyWindow");
        resolve(*this, mapWindow, "XMapWindow");
        resolve(*this, raiseWindow, "XRaiseWindow");
        resolve(*this, resizeWindow, "XResizeWindow");
        resolve(*this, changeProperty, "XChangeProperty");
        resolve(*this, getWindowProperty, "XGetWindowProperty");
        resolve(*this, internAtom, "XInternAtom");
        resolve(*this, setWmProtocols, "XSetWMProtocols");
        resolve(*this, setWmNormalHints, "XSetWMNormalHints");
        resolve(*this, pending, "XPending");
        resolve(*this, nextEvent, "XNextEvent");
        resolve(*this, sendEvent, "XSendEvent");
        resolve(*this, flush, "XFlush");
        resolve(*this, getWindowAttributes, "XGetWindowAttributes");
        resolve(*this, translateCoordinates, "XTranslateCoordinates");
        resolve(*this, free, "XFree");
        resolve(*this, lookupString, "XLookupString");
        resolve(*this, lookupKeysym, "XLookupKeysym");
        resolve(*this, keysymToKeycode, "XKeysymToKeycode");
        resolve(*this, sync, "XSync");
    }
};

namespace {

// The key message's lParam: repeat count 1 in bits 0-15, the X key code in bits 16-23, the
// modifiers in bits 32-34, the X state in bits 48-63.
constexpr int shiftBit = 32;
constexpr int controlBit = 33;
constexpr int leftAltBit = 34;
constexpr int stateShift = 48;

// The virtual key of a keysym; 0 for keys without one.
std::uint32_t virtualKeyOf(KeySym keysym)
{
    // Both cases of a letter give the capital's code: XK_c is 2 past XK_a, so it becomes 'A' + 2 =
    // 67.
    if (keysym >= XK_a && keysym <= XK_z)
        return std::uint32_t('A' + (keysym - XK_a));
    if (keysym >= XK_A && keysym <= XK_Z)
        return std::uint32_t(keysym);
    // Keysyms of capitals and digits equal their ASCII codes, so they pass unchanged: XK_0 is 48.
    if (keysym >= XK_0 && keysym <= XK_9)
        return std::uint32_t(keysym);
    // The keypad's digits have a range of their own, 96 to 105: XK_KP_5 gives 101.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return std::uint32_t(96 + (keysym - XK_KP_0));
    // F1 gives 112 and F24 gives 135.
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return std::uint32_t(112 + (keysym - XK_F1));
    // Left and right modifiers share one value, and the keypad's navigation keys share that of the
    // main ones. A receiver that must tell them apart has the X key code in lParam.
    switch (keysym) {
    case XK_BackSpace:
        return 8;
    case XK_Tab:
        return 9;
    case XK_Clear:
        return 12;
    case XK_Return:
    case XK_KP_Enter:
        return 13;
    case XK_Shift_L:
    case XK_Shift_R:
        return 16;
    case XK_Control_L:
    case XK_Control_R:
        return 17;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
        return 18;
    case XK_Pause:
        return 19;
    case XK_Caps_Lock:
        return 20;
    case XK_Escape:
        return 27;
    case XK_space:
        return 32;
    case XK_Prior:
    case XK_KP_Prior:
        return 33;
    case XK_Next:
    case XK_KP_Next:
        return 34;
    case XK_End:
    case XK_KP_End:
        return 35;
    case XK_Home:
    case XK_KP_Home:
        return 36;
    case XK_Left:
    case XK_KP_Left:
        return 37;
    case XK_Up:
    case XK_KP_Up:
        return 38;
    case XK_Right:
    case XK_KP_Right:
        return 39;
    case XK_Down:
    case XK_KP_Down:
        return 40;
    case XK_Select:
        return 41;
    case XK_Execute:
        return 43;
    case XK_Print:
        return 44;
    case XK_Insert:
    case XK_KP_Insert:
        return 45;
    case XK_Delete:
    case XK_KP_Delete:
        return 46;
    case XK_Help:
        return 47;
    case XK_KP_Multiply:
        return 106;
    case XK_KP_Add:
        return 107;
    case XK_KP_Separator:
        return 108;
    case XK_KP_Subtract:
        return 109;
    case XK_KP_Decimal:
        return 110;
    case XK_KP_Divide:
        return 111;
    case XK_Num_Lock:
        return 144;
    case XK_Scroll_Lock:
        return 145;
    default:
        return 0;
    }
}

} // namespace

// One libX11 for the process: Xlib's thread support must be switched on before any display opens,
// and the error handler is the process's anyway. Each EditorWindows has its own connection. Never
// destroyed, like the error routing above.
static EditorWindows::Library& loadedLibrary()
{
    static std::mutex* mutex = new std::mutex;
    static EditorWindows::Library* library = new EditorWindows::Library;
    // load() checks and sets its module without a lock of its own, so threads that open their
    // first editor at the same time take turns here.
    std::lock_guard<std::mutex> lock(*mutex);
    // Throws when the library is missing; nothing is kept then, so the next call tries again.
    library->load(String("libX11.so.6"));
    return *library;
}

// Gives each caller a connection of its own on the shared library. Throws IOException when libX11
// or the display cannot be had.
std::unique_ptr<EditorWindows> EditorWindows::open()
{
    Library* library = nullptr;
    try {
        library = &loadedLibrary();
    } catch (const IOException& error) {
        throw IOException(
            String((std::string("No X library for editor windows: ") + error.getMessage().toUtf8()).c_str()));
    }
    // Has to come before openDisplay() below, as XInitThreads must precede other Xlib calls.
    // Threads that arrive meanwhile wait in call_once until it is done.
    std::call_once(library->started, [&] {
        library->initThreads();
        library->setErrorHandler(&dropError);
    });
    ::Display* display = library->openDisplay(nullptr);
    if (display) {
        // Registered before the constructor sends its first requests, so that errors from those
        // are dropped already.
        ErrorRouting& routing = errorRouting();
        std::lock_guard<std::mutex> lock(routing.mutex);
        routing.ownDisplays.insert(display);
    }
    if (!display) {
        const char* name = std::getenv("DISPLAY");
        throw IOException(String(
            (std::string("Cannot open the X display ") + (name ? name : "(DISPLAY is not set)")).c_str()));
    }
    return std::unique_ptr<EditorWindows>(new EditorWindows(*library, display));
}

EditorWindows::EditorWindows(Library& library, void* display) : x_(&library), display_(display)
{
    ::Display* d = static_cast<::Display*>(display_);
    // False asks the server to create the atom if it is new, so translate() has a real value to
    // compare with.
    deleteWindowAtom_ = x_->internAtom(d, "WM_DELETE_WINDOW", False);
    protocolsAtom_ = x_->internAtom(d, "WM_PROTOCOLS", False);
    // One descriptor for the queue's wait: the X connection and the windows' timer.
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    // Non-blocking, because nextEvent() reads the timer on each pass that finds no posted message
    // and must go on at once when no tick is due.
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    epoll_event connection{};
    connection.events = EPOLLIN;
    connection.data.fd = ConnectionNumber(d);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, ConnectionNumber(d), &connection);
    epoll_event timer{};
    timer.events = EPOLLIN;
    timer.data.fd = timer_;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, timer_, &timer);
}

EditorWindows::~EditorWindows()
{
    ::Display* d = static_cast<::Display*>(display_);
    // The windows go without messages: their procedures hear nothing of it, since no event is read
    // from this connection any more.
    for (const auto& [window, state] : windows_)
        x_->destroyWindow(d, ::Window(window));
    x_->closeDisplay(d);
    {
        // Unregistered after the close, because closing still exchanges requests with the server
        // and can bring in late errors.
        ErrorRouting& routing = errorRouting();
        std::lock_guard<std::mutex> lock(routing.mutex);
        routing.ownDisplays.erase(d);
    }
    close(timer_);
    close(epoll_);
}

// Puts dropError() back in front after other code, such as a plug-in's toolkit, may have set a
// handler, and keeps that handler for the connections that are not ours.
void EditorWindows::handleErrors()
{
    const XErrorHandler previous = x_->setErrorHandler(&dropError);
    // Storing dropError() as the other handler would make it call itself without end on a foreign
    // connection's error. When it was still in place, the handler remembered earlier stays.
    if (previous != &dropError) {
        ErrorRouting& routing = errorRouting();
        std::lock_guard<std::mutex> lock(routing.mutex);
        routing.otherHandler = previous;
    }
}

void EditorWindows::flush()
{
    x_->flush(static_cast<::Display*>(display_));
}

WindowRect EditorWindows::workArea()
{
    ::Display* d = static_cast<::Display*>(display_);
    const ::Window root = DefaultRootWindow(d);
    // The whole screen is the answer unless the window manager's property below passes all checks.
    WindowRect area{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Length 4 counts 32-bit units: x, y, width and height. The property holds such a group for
    // each desktop, and offset 0 reads the first.
    if (x_->getWindowProperty(d, root, x_->internAtom(d, "_NET_WORKAREA", False), 0, 4, False, XA_CARDINAL,
                              &type, &format, &count, &after, &data) == Success &&
        data) {
        // The call also succeeds when the property is absent or has another type, so type, format
        // and count are checked before the values are read.
        if (type == XA_CARDINAL && format == 32 && count >= 4) {
            // Format 32 properties come as longs, whatever the word size.
            const long* values = reinterpret_cast<const long*>(data);
            // Position and size become edges: 0, 32, 1920, 1048 gives left 0, top 32, right 1920,
            // bottom 1080.
            if (values[2] > 0 && values[3] > 0)
                area = {std::int32_t(values[0]), std::int32_t(values[1]), std::int32_t(values[0] + values[2]),
                        std::int32_t(values[1] + values[3])};
        }
        // Xlib allocated the data, so it is freed with XFree even when its contents were refused.
        x_->free(data);
    }
    return area;
}

// The rectangle of the window's contents in root coordinates, also for windows of other programs.
// On false rect is unchanged.
bool EditorWindows::windowRect(WindowHandle window, WindowRect& rect)
{
    ::Display* d = static_cast<::Display*>(display_);
    XWindowAttributes attributes{};
    if (window == 0 || !x_->getWindowAttributes(d, ::Window(window), &attributes))
        return false;
    int x = 0;
    int y = 0;
    ::Window child = None;
    // The attributes' own x and y count from the parent, which may be the window manager's frame,
    // so the window's point 0,0 is translated to the root instead. An origin of 100,50 with size
    // 400 x 300 gives 100, 50, 500, 350.
    if (!x_->translateCoordinates(d, ::Window(window), attributes.root, 0, 0, &x, &y, &child))
        return false;
    rect = {x, y, x + attributes.width, y + attributes.height};
    return true;
}

// The top left corner from windowRect(); x and y keep their values when that fails.
bool EditorWindows::contentOrigin(WindowHandle window, std::int32_t& x, std::int32_t& y)
{
    WindowRect rect{};
    if (!windowRect(window, rect))
        return false;
    x = rect.left;
    y = rect.top;
    return true;
}

// Makes the window but does not map it: show() does that, after the properties set here are in
// place for the window manager to read. Returns 0 when Xlib gives no window.
WindowHandle EditorWindows::createWindow(const WindowRect& client, WindowHandle owner, bool topmost,
                                         const String& title, Procedure procedure)
{
    ::Display* d = static_cast<::Display*>(display_);
    const ::Window root = DefaultRootWindow(d);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0xC0C0C0; // light grey until the editor draws
    // Selects what translate() understands: keys, moves and the window's end. Another kind of
    // event needs its mask here as well as a case there.
    attributes.event_mask = KeyPressMask | KeyReleaseMask | StructureNotifyMask;
    // X refuses a width or height of 0, and a negative difference would turn into a huge unsigned
    // number, so both become 1.
    const unsigned width = unsigned(std::max(1, client.right - client.left));
    const unsigned height = unsigned(std::max(1, client.bottom - client.top));
    const ::Window window =
        x_->createWindow(d, root, client.left, client.top, width, height, 0, CopyFromParent, InputOutput,
                         nullptr, CWBackPixel | CWEventMask, &attributes);
    if (window == None)
        return 0;

    // The position is the program's own choice and names the contents area: the frame goes around.
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PWinGravity;
    hints.x = client.left;
    hints.y = client.top;
    hints.width = int(width);
    hints.height = int(height);
    hints.win_gravity = StaticGravity;
    x_->setWmNormalHints(d, window, &hints);

    // WM_CLASS is two strings, instance and class, each with its terminator. sizeof counts the
    // last one as well: 15 + 1 + 15 + 1 = 32 bytes.
    static const char windowClass[] = "vstpluginwindow\0vstpluginwindow";
    x_->changeProperty(d, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                       reinterpret_cast<const unsigned char*>(windowClass), sizeof windowClass);
    // With this protocol the window manager's close button sends a message, which translate()
    // turns into messages::close, instead of cutting the whole connection.
    Atom protocols[] = {Atom(deleteWindowAtom_)};
    x_->setWmProtocols(d, window, protocols, 1);

    const Atom atomType = x_->internAtom(d, "ATOM", False);
    if (topmost) {
        const Atom above = x_->internAtom(d, "_NET_WM_STATE_ABOVE", False);
        // Format 32 data is handed over as an array of longs, which is how Atom is stored, so its
        // address can be passed directly. Writing the state property works before the window is
        // mapped; afterwards it belongs to the window manager.
        x_->changeProperty(d, window, x_->internAtom(d, "_NET_WM_STATE", False), atomType, 32,
                           PropModeReplace, reinterpret_cast<const unsigned char*>(&above), 1);
        // A topmost window is recorded without an owner, so parentOf() returns 0 for it.
        owner = 0;
    } else {
        const Atom utility = x_->internAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False);
        x_->changeProperty(d, window, x_->internAtom(d, "_NET_WM_WINDOW_TYPE", False), atomType, 32,
                           PropModeReplace, reinterpret_cast<const unsigned char*>(&utility), 1);
        if (owner != 0) {
            const ::Window ownerWindow = ::Window(owner);
            // Asks the window manager to keep the window above its owner.
            x_->changeProperty(d, window, XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, PropModeReplace,
                               reinterpret_cast<const unsigned char*>(&ownerWindow), 1);
        }
    }
    // Without this record translate() would drop the window's events. It starts at the requested
    // position, so a first ConfigureNotify at that same place gives no move message.
    windows_[WindowHandle(window)] = Window{owner, procedure, 0, false, false, client.left, client.top};
    setTitle(WindowHandle(window), title);
    // The plug-in's own connection will use the window at once: the server has it before then.
    x_->sync(d, False);
    return WindowHandle(window);
}

void EditorWindows::setTitle(WindowHandle window, const String& title)
{
    ::Display* d = static_cast<::Display*>(display_);
    const std::string text = title.toUtf8();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    x_->changeProperty(d, ::Window(window), XA_WM_NAME, XA_STRING, 8, PropModeReplace, bytes,
                       int(text.size()));
    // The UTF-8 name, which window managers that know it prefer to WM_NAME.
    x_->changeProperty(d, ::Window(window), x_->internAtom(d, "_NET_WM_NAME", False),
                       x_->internAtom(d, "UTF8_STRING", False), 8, PropModeReplace, bytes, int(text.size()));
    flush();
}

void EditorWindows::show(WindowHandle window, bool activate)
{
    // Mapped before activate(), which asks the window manager to bring forward a window it should
    // know by then.
    x_->mapWindow(static_cast<::Display*>(display_), ::Window(window));
    if (activate)
        this->activate(window);
    flush();
}

void EditorWindows::activate(WindowHandle window)
{
    ::Display* d = static_cast<::Display*>(display_);
    x_->raiseWindow(d, ::Window(window));
    // Zeroed, so the message carries neither a time stamp nor a currently active window.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = ::Window(window);
    event.xclient.message_type = x_->internAtom(d, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // from a pager: carried out without focus-stealing rules
    // Sent to the root window with the masks that the window manager listens on. Without a window
    // manager nobody acts on it, and the raise above is all that happens.
    x_->sendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    flush();
}

void EditorWindows::setContentSize(WindowHandle window, std::int32_t width, std::int32_t height)
{
    // Ignored rather than raised to 1 as in createWindow(): the window keeps the size it has.
    if (width <= 0 || height <= 0)
        return;
    x_->resizeWindow(static_cast<::Display*>(display_), ::Window(window), unsigned(width), unsigned(height));
    flush();
}

void EditorWindows::startTimer(WindowHandle window, std::uint32_t periodMillis)
{
    auto found = windows_.find(window);
    if (found == windows_.end())
        return;
    found->second.timer = true;
    // One timer serves every window; the period is the editors' one.
    itimerspec period{};
    // Split into seconds and nanoseconds, as tv_nsec must stay below one second: 1500 gives 1 s
    // and 500000000 ns.
    period.it_interval.tv_sec = periodMillis / 1000;
    period.it_interval.tv_nsec = long(periodMillis % 1000) * 1000000L;
    // The first tick comes after one full period. A period of 0 makes this value 0 too, which
    // stops the timer for every window, and any call replaces the period of the one before.
    period.it_value = period.it_interval;
    timerfd_settime(timer_, 0, &period, nullptr);
}

void EditorWindows::setUserData(WindowHandle window, std::uintptr_t data)
{
    auto found = windows_.find(window);
    if (found != windows_.end())
        found->second.userData = data;
}

std::uintptr_t EditorWindows::userData(WindowHandle window) const
{
    auto found = windows_.find(window);
    // 0 stands both for an unknown window and for one whose data was never set.
    return found == windows_.end() ? 0 : found->second.userData;
}

// The character that the key gives by itself. The key code comes back out of lParam, 2490369 = 38
// * 65536 + 1 giving key code 38, and goes to XLookupString with no modifiers, so Shift does not
// change the result.
int EditorWindows::characterOf(const ThreadMessage& keyMessage)
{
    XKeyEvent event{};
    event.type = KeyPress;
    event.display = static_cast<::Display*>(display_);
    event.keycode = unsigned((keyMessage.lParam >> 16) & 0xFF);
    event.state = 0;
    char text[8] = {};
    const int count = x_->lookupString(&event, text, sizeof text, nullptr, nullptr);
    // Keys without text, or with more than one byte of it, give 0. The unsigned cast keeps bytes
    // above 127 positive.
    return count == 1 ? static_cast<unsigned char>(text[0]) : 0;
}

KeyModifiers EditorWindows::modifiersOf(const ThreadMessage& keyMessage) noexcept
{
    // Unsigned, because the topmost bit of the X state lands in bit 63 and makes lParam negative.
    // The modifiers are those at the time of the message, not of this call.
    const auto bits = std::uint64_t(keyMessage.lParam);
    return {((bits >> shiftBit) & 1) != 0, ((bits >> controlBit) & 1) != 0, ((bits >> leftAltBit) & 1) != 0};
}

// Readable when the X connection has data or the timer has run out. Call nextEvent() until it
// returns false before waiting on it: posted messages, queued ticks and events that Xlib has
// already read do not make it readable.
int EditorWindows::eventDescriptor()
{
    return epoll_;
}

// Turns one X event into a message; false tells nextEvent() to try the next one. Key events also
// update the state kept for Alt and Caps Lock, so they must pass through here in order.
bool EditorWindows::translate(void* rawEvent, ThreadMessage& message)
{
    XEvent& event = *static_cast<XEvent*>(rawEvent);
    const WindowHandle window = WindowHandle(event.xany.window);
    auto found = windows_.find(window);
    // Events of windows without a record, for example after their destroy message was dispatched,
    // are dropped.
    if (found == windows_.end())
        return false;
    switch (event.type) {
    case KeyPress:
    case KeyRelease: {
        XKeyEvent& key = event.xkey;
        // Index 0 is the key's symbol without Shift, so Shift with a letter or digit key still
        // gives that key's virtual key.
        const KeySym keysym = x_->lookupKeysym(&key, 0);
        lastKeyState_ = key.state;
        const bool down = event.type == KeyPress;
        // The state is the one before this key; the Alt keys' own events say which one is held.
        if (keysym == XK_Alt_R || keysym == XK_ISO_Level3_Shift)
            rightAltDown_ = down;
        if (keysym == XK_Alt_L)
            leftAltDown_ = down;
        // Mod1 counts as Alt unless the right Alt key alone is held. With both held it counts
        // again.
        const bool alt = (key.state & Mod1Mask) != 0 && !(rightAltDown_ && !leftAltDown_);
        // Key code 38 with Shift, whose X state is 1, gives 0x0001000100260001: the state from bit
        // 48, Shift in bit 32, the key code from bit 16 and the repeat count 1.
        std::uint64_t bits =
            1 | (std::uint64_t(key.keycode & 0xFF) << 16) | (std::uint64_t(key.state & 0xFFFF) << stateShift);
        bits |= std::uint64_t((key.state & ShiftMask) != 0) << shiftBit;
        bits |= std::uint64_t((key.state & ControlMask) != 0) << controlBit;
        bits |= std::uint64_t(alt) << leftAltBit;
        // Keys that virtualKeyOf() does not know are still reported, with 0; lParam identifies
        // them.
        message = {window, down ? messages::keyDown : messages::keyUp, virtualKeyOf(keysym),
                   std::int64_t(bits)};
        return true;
    }
    case ClientMessage:
        // WM_PROTOCOLS carries several kinds of request, and the first value says which; others
        // than the close request are dropped.
        if (event.xclient.message_type == Atom(protocolsAtom_) && event.xclient.format == 32 &&
            Atom(event.xclient.data.l[0]) == Atom(deleteWindowAtom_)) {
            message = {window, messages::close, 0, 0};
            return true;
        }
        return false;
    case ConfigureNotify: {
        // A window that has gone would answer with an error, which a plug-in's own error handler
        // may take for fatal.
        if (found->second.destroyed)
            return false;
        std::int32_t x = 0;
        std::int32_t y = 0;
        // The event's own position may count from the frame, so the server is asked for the root
        // position. A pure change of size leaves it as recorded and gives no message.
        if (!contentOrigin(window, x, y) || (x == found->second.x && y == found->second.y))
            return false;
        found->second.x = x;
        found->second.y = y;
        // y goes in the upper and x in the lower 16 bits: 100,50 gives 50 * 65536 + 100 = 3276900.
        // A negative x such as -5 arrives as 0xFFFB, so the receiver must read each half as a
        // signed 16-bit number.
        message = {window, messages::move, 0,
                   std::int64_t((std::uint32_t(y) << 16) | (std::uint32_t(x) & 0xFFFF))};
        return true;
    }
    case DestroyNotify:
        // The window looked up above is the one the event was reported to; the end of a child must
        // not pass for the end of the window itself.
        if (event.xdestroywindow.window != event.xdestroywindow.event)
            return false;
        message = {window, messages::destroy, 0, 0};
        return true;
    default:
        return false;
    }
}

// Fetches the next message without waiting: posted messages first, then timer ticks, then X
// events. False means that nothing is there now.
bool EditorWindows::nextEvent(ThreadMessage& message)
{
    if (!posted_.empty()) {
        message = posted_.front();
        posted_.pop_front();
        return true;
    }
    std::uint64_t expirations = 0;
    // The read gives the number of periods since the last one and resets it. That number is not
    // used: however many periods passed, each window with a timer gets one tick.
    if (read(timer_, &expirations, sizeof expirations) == sizeof expirations)
        for (const auto& [window, state] : windows_)
            if (state.timer)
                ticks_.push_back({window, messages::timer, windowTimerId, 0});
    if (!ticks_.empty()) {
        message = ticks_.front();
        ticks_.pop_front();
        return true;
    }
    ::Display* d = static_cast<::Display*>(display_);
    // Events that translate() refuses are consumed here, so the loop goes on until one gives a
    // message or the queue is empty.
    while (x_->pending(d) > 0) {
        XEvent event{};
        x_->nextEvent(d, &event);
        if (translate(&event, message))
            return true;
    }
    return false;
}

// The window's procedure comes first, and true from it suppresses the default step below. For a
// destroy message that step removes the record, so the procedure has to return false for the
// record to go.
void EditorWindows::dispatch(const ThreadMessage& message)
{
    auto found = windows_.find(message.window);
    if (found == windows_.end())
        return;
    if (found->second.procedure && found->second.procedure(*this, message))
        return;
    // The handle is used again rather than found, because the procedure may have changed windows_
    // and left the iterator invalid.
    if (message.message == messages::close)
        destroyWindow(message.window);
    else if (message.message == messages::destroy)
        windows_.erase(message.window);
}

// Starts the end of a window. The server answers with DestroyNotify, nextEvent() returns it as
// messages::destroy, and dispatch() then erases the record.
void EditorWindows::destroyWindow(WindowHandle window)
{
    auto found = windows_.find(window);
    if (found == windows_.end())
        return;
    // The record goes with the destroy message, so that the window's procedure still sees it.
    found->second.timer = false;
    // Keeps translate() from asking the server for the position of a window that is gone when
    // older ConfigureNotify events are still queued.
    found->second.destroyed = true;
    x_->destroyWindow(static_cast<::Display*>(display_), ::Window(window));
    flush();
}

// The owner recorded by createWindow(), not the X parent; 0 for unknown windows and for those
// without an owner.
WindowHandle EditorWindows::parentOf(WindowHandle window)
{
    auto found = windows_.find(window);
    return found == windows_.end() ? 0 : found->second.owner;
}

// For a window of ours the message joins the queue that nextEvent() empties first, and the
// procedure runs at dispatch, not here. For any other window it goes out as an X event at once,
// and messages other than keys are dropped.
void EditorWindows::postToWindow(WindowHandle window, const ThreadMessage& message)
{
    if (windows_.count(window) != 0) {
        ThreadMessage posted = message;
        // The copy is addressed to the window asked for, whatever window the message named before.
        posted.window = window;
        posted_.push_back(posted);
        return;
    }
    if (message.message != messages::keyDown && message.message != messages::keyUp)
        return;
    // Another program's window: the same key as that window system's event.
    ::Display* d = static_cast<::Display*>(display_);
    XEvent event{};
    event.xkey.type = message.message == messages::keyDown ? KeyPress : KeyRelease;
    event.xkey.display = d;
    event.xkey.window = ::Window(window);
    event.xkey.root = DefaultRootWindow(d);
    event.xkey.subwindow = None;
    // Messages carry no time stamp, so the event uses the value that stands for now.
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    // Undoes the packing of translate(): 0x0001000100260001 gives key code 38 and, from bit 48,
    // state 1, which is Shift.
    event.xkey.keycode = unsigned((message.lParam >> 16) & 0xFF);
    event.xkey.state = unsigned((std::uint64_t(message.lParam) >> stateShift) & 0xFFFF);
    // True lets the event pass up to the window's ancestors when no program has selected keys on
    // the window itself.
    x_->sendEvent(d, ::Window(window), True, event.xkey.type == KeyPress ? KeyPressMask : KeyReleaseMask,
                  &event);
    flush();
}

// Caps Lock as of the last key event that reached one of these windows. X reports the state before
// the key, so a press of Caps Lock itself shows from the event after it.
bool EditorWindows::capsLockToggled()
{
    return (lastKeyState_ & LockMask) != 0;
}

} // namespace base::core
