// The display connection on X11: Xlib with RandR monitors, XFixes clipboard notices and cursor
// visibility, Xcursor files, GLX visuals and the window manager's EWMH states; input through the
// core pointer and keyboard events (keys through an input method), touch through XInput 2, and
// synthesized mouse input through XTest.
#include "native/desktop-windowing/DisplayConnection.h"

#include "base/core/Display.h"
#include "native/desktop-windowing/CallbackTable.h"
#include "native/desktop-windowing/ClipboardData.h"
#include "native/desktop-windowing/DragActions.h"
#include "native/desktop-windowing/MouseInput.h"
#include "native/desktop-windowing/XInputContacts.h"

#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <set>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <utility>

namespace windowing {

namespace {

// X errors arrive after the request that caused them; a request on a window that is gone must not
// end the process, so every error is counted and otherwise ignored. The handler is process-wide.
std::atomic<unsigned long> errorCount{0};

int countError(Display*, XErrorEvent*)
{
    // Callers compare this count instead of resetting it: they note its value, issue a request,
    // call XSync so that a pending error must arrive, and look whether the count moved.
    // createWindow, deviceContext and attachShared work this way. Relaxed ordering is enough
    // because no other data is published through the counter.
    errorCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// A lost connection ends the event loop rather than the process (Xlib's default exits).
int ignoreIoError(Display*)
{
    // After this returns, Xlib goes on to the exit handler that XConnection's constructor
    // installs, connectionLost, which sets lost_ and returns too. The Xlib call that met the
    // broken connection then comes back to its caller, and the event loops stop by looking at
    // lost_.
    return 0;
}

// The action in the first data slot of a _NET_WM_STATE message, as EWMH numbers it. The type is
// long because Xlib carries format 32 data in long slots, whatever the size of a long is.
constexpr long wmStateRemove = 0;
constexpr long wmStateAdd = 1;
constexpr long sourcePager = 2; // requests from a pager are carried out without focus-stealing rules
// Bounds each wait for a reply in convertSelection, serverTime and dropData. Those waits run on
// the calling thread and dispatch nothing meanwhile, so a larger value means a longer standstill
// when another program does not answer.
constexpr int selectionWaitMilliseconds = 2000;
// The pieces of an incremental clipboard transfer, in bytes.
constexpr std::size_t incrementalPiece = 64 * 1024;

// The maximized and iconic flags keep their defaults here; the property notices in dispatch fill
// them in afterwards for a stateChanged event.
WindowEvent windowEventOf(WindowEvent::Kind kind, WindowId window, Rectangle area = {})
{
    WindowEvent event;
    event.kind = kind;
    event.window = window;
    event.area = area;
    return event;
}

// Code points from U+10000 up need a surrogate pair. For U+1F600 the subtraction leaves 0xF600;
// its upper bits, 0x3D, give the unit D83D and its lower ten bits, 0x200, give DE00. Code points
// below that range take one unit as they are.
void appendUtf16(std::u16string& units, char32_t code)
{
    if (code >= 0x10000) {
        code -= 0x10000;
        units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
        units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
        units.push_back(static_cast<char16_t>(code));
    }
}

// UTF-8 to UTF-16 units; a malformed sequence becomes U+FFFD.
std::u16string utf16Of(const char* bytes, int length)
{
    std::u16string units;
    for (int i = 0; i < length;) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the length of the sequence; a continuation byte in the lead position
        // (0x80 to 0xBF) gives 0 and is taken as malformed below. The next line keeps the payload
        // bits of the lead: for E2 82 AC the count is 3 and the payload 2, and the two following
        // bytes extend it to 0x82 and then 0x20AC, the euro sign.
        const int count = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        char32_t code = count == 1 ? lead : count == 2 ? lead & 0x1F : count == 3 ? lead & 0x0F : lead & 0x07;
        // Checking the length first keeps the loop from reading past the end when the text stops
        // in the middle of a sequence.
        bool valid = count > 0 && i + count <= length;
        for (int k = 1; valid && k < count; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid || code > 0x10FFFF) {
            units.push_back(u'\uFFFD');
            // Only one byte is skipped, so decoding picks up again at the very next byte: a broken
            // sequence does not swallow a good character after it, but its leftover continuation
            // bytes each yield a replacement character of their own.
            ++i;
            continue;
        }
        appendUtf16(units, code);
        i += count;
    }
    return units;
}

// A bitmap with the segment that the server shares, when it does.
struct SharedBitmap : PixelBitmap
{
    // Decides how the pixels are released (shmdt against free) and how they are drawn
    // (XShmPutImage against XPutImage). createBitmap sets it once, after the server has attached
    // the segment.
    bool shared = false;
    // Has meaning only while shared is true. It must stay in place as long as the bitmap lives,
    // since putImage and releaseBitmap hand its address to the shared-memory extension.
    XShmSegmentInfo segment{};
};

// One object owns the connection, the wake pipe and the records of the windows, bitmaps and device
// contexts made through it. waitAndDispatch is the main loop's step: it empties Xlib's queue
// through dispatch, which turns X events into EventSink calls, then sleeps on the sockets.
// Clipboard reads and outgoing drags run loops of their own inside a call, through waitForEvent
// and nextEvent. Each loop watches lost_, after which no more events come. Apart from wake, the
// methods use the connection and the records without locking, so they belong on one thread.
class XConnection final : public DisplayConnection
{
public:
    // Takes over the display and both ends of the pipe; the destructor closes them. Extensions are
    // probed here once, and the has... flags then decide which features the other methods use; a
    // missing extension turns a feature off and does not fail the construction.
    XConnection(Display* display, int wakeRead, int wakeWrite, bool sharedMemory)
        : display_(display), screen_(DefaultScreen(display)), root_(RootWindow(display, screen_)),
          wakeRead_(wakeRead), wakeWrite_(wakeWrite)
    {
        // Without this handler Xlib would end the process after the I/O error handler returns. The
        // handler gets this object's address, so the object must stay where it is while the
        // display is open.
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
                               "RESOURCE_MANAGER",
                               "_NET_WM_MOVERESIZE",
                               "MULTIPLE",
                               "XdndAware",
                               "XdndEnter",
                               "XdndPosition",
                               "XdndStatus",
                               "XdndLeave",
                               "XdndDrop",
                               "XdndFinished",
                               "XdndSelection",
                               "XdndTypeList",
                               "XdndActionCopy",
                               "XdndActionMove",
                               "XdndActionLink",
                               "XdndActionList",
                               "text/plain;charset=utf-8",
                               "text/plain",
                               "TENVOL_DROP"};
        // The names must stand in the order of AtomIndex, because atom() indexes the result by
        // that enumeration. The assertion catches a missing or surplus entry but not two swapped
        // ones, so a new atom has to go to the same position in both lists.
        static_assert(std::size(names) == atomCount);
        XInternAtoms(display_, const_cast<char**>(names), atomCount, False, atoms_);
        // The window that asks for the clipboard's contents: never shown.
        XSetWindowAttributes attributes{};
        // Property notices are what serverTime takes its time from, and what announces the pieces
        // of an incremental transfer; without this mask both waits would run into their time-out.
        attributes.event_mask = PropertyChangeMask;
        messageWindow_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                                       CopyFromParent, CWEventMask, &attributes);
        int error = 0;
        int major = 0;
        int minor = 0;
        // XFixes takes requests only after the version has been agreed; cursor hiding needs 4.
        hasXfixes_ = XFixesQueryExtension(display_, &xfixesEventBase_, &error) &&
                     XFixesQueryVersion(display_, &major, &minor) && major >= 4;
        // RandR 1.5 is needed for the monitor list alone. The change notices below ask just for
        // the extension itself, so an older server still reports a changed screen while monitors()
        // falls back to the whole screen.
        hasRandr15_ = XRRQueryExtension(display_, &randrEventBase_, &error) &&
                      XRRQueryVersion(display_, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
        // The event base doubles as the sign that the extension is there: dispatch compares event
        // types with it only when it is not 0.
        if (randrEventBase_ != 0)
            XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
        int event = 0;
        // These go in as the version the client supports and come back as the one agreed with the
        // server. Touch events exist from 2.2 on, so a server that answers 2.0 or 2.1 counts as
        // having no XInput 2 here, pens included.
        major = 2;
        minor = 2;
        hasXinput2_ = XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error) &&
                      XIQueryVersion(display_, &major, &minor) == Success && (major > 2 || minor >= 2);
        hasXtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
        // The extension's presence does not prove that the server can reach this machine's memory;
        // attachShared finds that out for each bitmap, and createBitmap falls back to ordinary
        // memory.
        hasShm_ = sharedMemory && XShmQueryExtension(display_);
        // A held key repeats as presses alone, without releases between them.
        Bool detectable = False;
        // key() relies on this: a press of a key that keysDown_ already holds counts as a repeat.
        // With the usual release before each repeated press, every repeat would look like a new
        // stroke.
        XkbSetDetectableAutoRepeat(display_, True, &detectable);
        if (hasXinput2_) {
            // Pens come and go: the device list is read again when it changes.
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_HierarchyChanged);
            XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
            XISelectEvents(display_, root_, &mask, 1);
            // Has to come before the first createWindow, because selectContacts asks for pen
            // events of just the devices found so far.
            findPens();
        }
        // Characters come through an input method (dead keys and compose sequences), when the
        // locale has one; otherwise from the keysyms alone.
        if (XSupportsLocale()) {
            // The empty string makes Xlib take the modifiers from the environment, which names the
            // input method to open. When none can be opened inputMethod_ stays null, windows get
            // no input context, and key() works from keysyms.
            XSetLocaleModifiers("");
            inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
        }
        XFlush(display_);
    }

    // Bitmaps and contexts that the caller did not release are freed here. Xlib is called only
    // while the connection still stands; after a loss the input contexts, the input method and the
    // display are left alone. Input contexts go before the input method they belong to, and that
    // one before the display.
    ~XConnection() override
    {
        for (SharedBitmap* bitmap : bitmaps_) {
            // The server's own attachment ends with the connection, and attachShared has already
            // marked the segment for removal, so detaching on this side is all that remains to do.
            if (bitmap->shared)
                shmdt(bitmap->segment.shmaddr);
            else
                std::free(bitmap->bits);
            delete bitmap;
        }
        for (DeviceContext* context : contexts_)
            delete context;
        if (!lost_) {
            for (auto& [window, record] : windows_) {
                if (record.inputContext)
                    XDestroyIC(record.inputContext);
            }
            if (inputMethod_)
                XCloseIM(inputMethod_);
            XCloseDisplay(display_);
        }
        close(wakeRead_);
        close(wakeWrite_);
    }

    std::vector<Monitor> monitors() override
    {
        std::vector<Monitor> found;
        if (hasRandr15_) {
            int count = 0;
            // True asks for active monitors alone. The array belongs to Xlib and is released after
            // copying.
            if (XRRMonitorInfo* monitors = XRRGetMonitors(display_, root_, True, &count)) {
                for (int i = 0; i < count; ++i) {
                    const XRRMonitorInfo& m = monitors[i];
                    found.push_back({m.primary != 0, {m.x, m.y, m.width, m.height}, m.mwidth, m.mheight});
                }
                XRRFreeMonitors(monitors);
            }
        }
        // Covers a server without RandR 1.5 as well as one that reports no active monitor, so
        // callers get at least one entry, marked as primary and spanning the whole screen.
        if (found.empty())
            found.push_back({true,
                             {0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)},
                             DisplayWidthMM(display_, screen_),
                             DisplayHeightMM(display_, screen_)});
        return found;
    }

    std::optional<int> desktopDpi() override
    {
        // Read from the root window at each call, so a setting changed while the program runs is
        // seen; the string that Xlib itself keeps dates from the opening of the display.
        const std::optional<std::string> resources = property(root_, atom(resourceManager), XA_STRING, false);
        if (!resources)
            return std::nullopt;
        return base::core::dpiFromResources(*resources);
    }

    void watchClipboard() override
    {
        // The notices go to the message window and reach the sink as clipboardChanged. Besides a
        // new owner, the mask covers an owner whose window or connection goes away, which also
        // changes what can be read. Without XFixes nothing is reported.
        if (hasXfixes_)
            XFixesSelectSelectionInput(display_, messageWindow_, atom(clipboard),
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        XFlush(display_);
    }

    // Asks the owner which targets it offers and then fetches at most one of them: our own marker
    // wins, then the file list, then UTF-8 text. A field stays empty when its format was not
    // offered, or when the owner refused or gave no answer in time. Each conversion may block for
    // the wait time.
    ClipboardContents readClipboard() override
    {
        ClipboardContents contents;
        const Window owner = XGetSelectionOwner(display_, atom(clipboard));
        if (owner == None)
            return contents;
        if (owner == messageWindow_) {
            // Our own offer: asking ourselves would wait for an answer that this thread gives.
            contents.own = !offered_ || offered_->internal;
            if (offered_ && !offered_->internal)
                contents.utf8Text = offered_->utf8Text;
            return contents;
        }
        const std::optional<std::string> targetBytes = convertSelection(atom(targets));
        if (!targetBytes)
            return contents;
        // Format 32 items arrive as longs and Atom is an unsigned long, so 24 bytes hold three
        // targets where a long has 8 bytes. The bytes are copied into a vector of atoms before the
        // search.
        const std::size_t count = targetBytes->size() / sizeof(Atom);
        std::vector<Atom> offered(count);
        std::copy_n(reinterpret_cast<const Atom*>(targetBytes->data()), count, offered.data());
        auto offers = [&](Atom target) {
            return std::find(offered.begin(), offered.end(), target) != offered.end();
        };
        // The marker ends the matter: content of this application is recognised by it, in another
        // running copy too, and no data is transferred.
        if (offers(atom(internalFormat))) {
            contents.own = true;
        } else if (offers(atom(uriList))) {
            contents.uriList = convertSelection(atom(uriList));
        } else if (offers(atom(utf8String))) {
            contents.utf8Text = convertSelection(atom(utf8String));
        }
        return contents;
    }

    // The offer is stored before ownership is asked for, so that a request arriving right after
    // the change finds its data in serveSelection. The data stays here and is handed out on demand
    // until another program takes the selection, which clears offered_ through SelectionClear.
    bool offerClipboard(const ClipboardOffer& offer) override
    {
        offered_ = offer;
        // Setting the owner gives no reply, and the server ignores a request with a time older
        // than the last change. Reading the owner back is therefore the way to learn whether it
        // worked. ICCCM wants a real server time here rather than CurrentTime.
        XSetSelectionOwner(display_, atom(clipboard), messageWindow_, serverTime());
        const bool taken = XGetSelectionOwner(display_, atom(clipboard)) == messageWindow_;
        if (!taken)
            offered_.reset();
        XFlush(display_);
        return taken;
    }

    // Runs a whole XDND drag as its source and returns once it is over: the code of the effect
    // carried out, or 0 when the drag was cancelled, refused or could not start. It holds the
    // pointer and the keyboard and runs its own event loop, in which events other than the drag's
    // go to dispatch as usual, so the sink is called from within this call.
    int runOutgoingDrag(const ClipboardOffer& offer, EventSink& sink) override
    {
        dragOffered_ = offer;
        const Time start = serverTime();
        XSetSelectionOwner(display_, atom(xdndSelection), messageWindow_, start);
        std::vector<Atom> types;
        // The order matters, as XdndEnter carries just the first three types itself: the marker in
        // front is visible to a target without reading the full list.
        if (offer.internal)
            types.push_back(atom(internalFormat)); // first: the application's own drags are told apart
        for (const Atom target : offeredTargets(offer))
            types.push_back(target);
        XChangeProperty(display_, messageWindow_, atom(xdndTypeList), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(types.data()), static_cast<int>(types.size()));
        const Atom actions[] = {atom(xdndActionCopy), atom(xdndActionMove), atom(xdndActionLink)};
        XChangeProperty(display_, messageWindow_, atom(xdndActionList), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(actions), 3);
        const unsigned pointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
        // The press that began the drag left an implicit grab on the window under the pointer; it
        // is given up before the explicit one is taken. With the grab on the root and owner events
        // off, the pointer's events come with root_ as their window, which the loop below tests
        // for.
        XUngrabPointer(display_, CurrentTime);
        const bool grabbed = XGrabPointer(display_, root_, False, pointerEvents, GrabModeAsync, GrabModeAsync,
                                          None, fontCursor(SystemCursor::hand), CurrentTime) == GrabSuccess;
        XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        outgoing_ = Outgoing{};
        int outcome = 0;
        // Without the pointer there would be no release to end the loop, so a failed grab skips it
        // and the outcome stays 0.
        bool ended = !grabbed;
        while (!ended && !lost_) {
            XEvent event;
            if (!nextEvent(event, sink))
                break;
            // Motion drives the protocol: moveOutgoing finds the target below the pointer,
            // announces entering and leaving, and sends the position. The window test tells the
            // grabbed events from motion reported earlier for one of our own windows.
            if (event.type == MotionNotify && event.xmotion.window == root_) {
                moveOutgoing(event.xmotion.x_root, event.xmotion.y_root, event.xmotion.state,
                             event.xmotion.time);
            } else if (event.type == ButtonRelease && event.xbutton.window == root_ &&
                       event.xbutton.button == 1) {
                // Only button 1 drops. dropOutgoing keeps dispatching events while it waits for
                // the target, so the grabs are released after the target has answered or the wait
                // has ended.
                outcome = dropOutgoing(event.xbutton.time, sink);
                ended = true;
            } else if (event.type == KeyPress && event.xkey.window == root_) {
                if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(event.xkey.keycode), 0, 0) ==
                    XK_Escape) {
                    leaveOutgoing();
                    ended = true;
                }
            } else if (event.type != ButtonPress && event.type != KeyRelease) {
                dispatch(event, sink);
                sink.eventHandled();
            }
        }
        XUngrabKeyboard(display_, CurrentTime);
        XUngrabPointer(display_, CurrentTime);
        XFlush(display_);
        // dragOffered_ is dropped last, once the target has reported that it finished or the wait
        // for it has run out; from then on serveSelection refuses requests for the drag's data.
        outgoing_.reset();
        dragOffered_.reset();
        return outcome;
    }

    // One step of the event loop. It handles what is queued, sleeps until the connection, the wake
    // pipe or the watched descriptor has something, and handles what came. It returns false once
    // the connection is lost or poll fails. A negative descriptor means that there is none to
    // watch; what arrives on a watched one is left for the caller to read.
    bool waitAndDispatch(EventSink& sink, int watched) override
    {
        // Must come before poll: events that Xlib has already read from the socket sit in its
        // queue, and poll would sleep although they are waiting. The call also flushes requests
        // that are still buffered.
        dispatchQueued(sink);
        if (lost_)
            return false;
        pollfd descriptors[3] = {
            {ConnectionNumber(display_), POLLIN, 0}, {wakeRead_, POLLIN, 0}, {watched, POLLIN, 0}};
        // A signal restarts the wait; any other failure ends the loop.
        while (poll(descriptors, watched >= 0 ? 3 : 2, -1) < 0) {
            if (errno != EINTR)
                return false;
        }
        if (descriptors[1].revents != 0) {
            char drained[256];
            // Empties the pipe, so that many wakes before this point count as one. The read end
            // does not block, which is what ends this loop.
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

    // Reading the flag clears it, so each wake-up is reported once, however many wake() calls led
    // to it.
    bool takeWake() override { return std::exchange(woken_, false); }

    void wake() noexcept override
    {
        // Touches nothing but the pipe, so unlike the other methods it does not depend on the Xlib
        // connection or the records and can be called while the event thread sleeps in poll.
        const char byte = 1;
        // A full pipe wakes the loop all the same.
        [[maybe_unused]] const ssize_t written = write(wakeWrite_, &byte, 1);
    }

    // Returns 0 when no fitting visual exists or the server refuses the window. A new window stays
    // unmapped until show(), except one created maximized, which is mapped here. Popups bypass the
    // window manager through override-redirect and take no input focus; ordinary windows get the
    // protocols and hints that a window manager reads.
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
            // An OpenGL window has to be created with a visual that GLX can draw to, and this
            // cannot be changed afterwards. The id found on the probe connection is looked up
            // again here, since a Visual pointer belongs to the connection that delivered it.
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
            // Depth 32 gives a popup room for an alpha value in each pixel. When the screen has no
            // such visual the popup is created with the default one instead of failing.
            if (XMatchVisualInfo(display_, screen_, 32, TrueColor, &info)) {
                visual = info.visual;
                depth = info.depth;
            }
        }
        if (visual != DefaultVisual(display_, screen_)) {
            // A visual other than the parent's needs a colormap of its own, and with a different
            // depth a border pixel as well; inheriting them from the root would make the server
            // refuse the window with BadMatch.
            attributes.colormap = XCreateColormap(display_, root_, visual, AllocNone);
            mask |= CWColormap;
        }
        attributes.border_pixel = 0;
        // With no background the server does not paint exposed areas before the application draws
        // them, which would show as flicker during a resize.
        attributes.background_pixmap = None;
        attributes.override_redirect = popup ? True : False;
        // The choice of events here determines what dispatch can see. StructureNotifyMask brings
        // moves, resizes, mapping and destruction; PropertyChangeMask brings the window manager's
        // state changes; KeymapStateMask brings the full set of held keys on entering and on
        // focus, which puts keysDown_ right again.
        attributes.event_mask = StructureNotifyMask | FocusChangeMask | ExposureMask | PropertyChangeMask |
                                ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                                LeaveWindowMask | KeyPressMask | KeyReleaseMask | KeymapStateMask;
        // showCursor reaches just the windows that exist at the time, so a window made later picks
        // up the current cursor here.
        if (currentCursor_ != None) {
            attributes.cursor = currentCursor_;
            mask |= CWCursor;
        }
        const unsigned long errorsBefore = errorCount.load(std::memory_order_relaxed);
        // The server rejects a size of 0, so each side is at least 1. The window's id is made up
        // on the client side and returned even when the request fails, which is why the error
        // count is compared after the round trip below.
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
        WindowRecord& record = windows_[window];
        // configured() reports differences from this rectangle, so a window that lands exactly
        // where it was asked for gives no moved or resized event, while one placed elsewhere by
        // the window manager does.
        record.area = spec.area;
        record.visual = visual;
        record.depth = depth;
        // Each window has an input context of its own; forget() or the destructor destroys it. The
        // style asks for no preedit or status area drawn here, leaving any display of unfinished
        // input to the input method.
        if (inputMethod_)
            record.inputContext = XCreateIC(inputMethod_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                            XNClientWindow, window, XNFocusWindow, window, nullptr);
        selectContacts(window);

        XSizeHints hints{};
        // Marks the position as chosen by the user and by the program, so that window managers
        // place the window there instead of choosing a spot.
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
        // A long, although the version would fit a byte: for format 32 Xlib reads an array of
        // longs. Sources look for this property to find drop targets, as dropTargetAt does for our
        // own drags.
        const long xdndVersion = 5;
        XChangeProperty(display_, window, atom(xdndAware), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&xdndVersion), 1);
        setAtoms(window, atom(windowType), {atom(popup ? windowTypePopup : windowTypeNormal)});
        if (!popup) {
            // No decorations drawn by the window manager: the application draws its own frame.
            const long motifHints[5] = {2, 0, 0, 0, 0};
            XChangeProperty(display_, window, atom(motifWmHints), atom(motifWmHints), 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(motifHints), 5);
            // By taking part in WM_DELETE_WINDOW the window gets a message when the user closes
            // it, which becomes closeRequested. Without it the window manager would cut the
            // connection or destroy the window.
            Atom protocols[] = {atom(deleteWindow)};
            XSetWMProtocols(display_, window, protocols, 1);
            if (spec.parent != 0)
                XSetTransientForHint(display_, window, static_cast<Window>(spec.parent));
            if (spec.maximized) {
                // The state must be in the property before the window is mapped, because the
                // window manager reads it at that moment. A message as in changeState would come
                // too early, with nothing managing the window yet.
                setAtoms(window, atom(wmState), {atom(maximizedVert), atom(maximizedHorz)});
                XMapWindow(display_, window);
            }
        }
        XFlush(display_);
        return window;
    }

    // Does nothing for a window that is not in the records, so a second call has no effect. The
    // sink hears of the destruction later: the server's DestroyNotify makes dispatch call
    // windowDestroyed, which happens whether or not the record still exists.
    void destroyWindow(WindowId window) override
    {
        if (!forget(window))
            return;
        XDestroyWindow(display_, window);
        XFlush(display_);
    }

    // The title is stored twice, under the EWMH name that current window managers read and under
    // the older WM_NAME, both as UTF-8.
    void setTitle(WindowId window, const std::string& utf8) override
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
        const int length = static_cast<int>(utf8.size());
        XChangeProperty(display_, window, atom(netWmName), atom(utf8String), 8, PropModeReplace, bytes,
                        length);
        XChangeProperty(display_, window, XA_WM_NAME, atom(utf8String), 8, PropModeReplace, bytes, length);
        XFlush(display_);
    }

    // Maps the window without asking for the focus; activate() does that. Popups are skipped for
    // the user time, as no window manager looks after them. An unknown or destroyed window ends
    // the call at the failed query.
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

    // Withdrawing does more than unmapping: it also tells the window manager through the root
    // window, so that an iconified window is given up as well and the window counts as unmanaged
    // afterwards.
    void hide(WindowId window) override
    {
        XWithdrawWindow(display_, window, screen_);
        XFlush(display_);
    }

    // Position and size change in one request when both are wanted, so the window does not pass
    // through a state with just one of them applied. Sizes below 1 are raised to 1, since the
    // server rejects a size of 0. For a managed window this is a request that the window manager
    // may alter; the real outcome arrives through configured().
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
        // The attributes give a position relative to the parent, which under many window managers
        // is a frame. Translating the window's origin to the root gives the client area's place on
        // the screen.
        if (!XTranslateCoordinates(display_, window, root_, 0, 0, &x, &y, &child))
            return std::nullopt;
        return Rectangle{x, y, attributes.width, attributes.height};
    }

    bool isMaximized(WindowId window) override
    {
        const std::vector<Atom> states = atomList(window, atom(wmState));
        auto has = [&](Atom a) { return std::find(states.begin(), states.end(), a) != states.end(); };
        // Both directions must be set: a window stretched in height alone does not count as
        // maximized.
        return has(atom(maximizedVert)) && has(atom(maximizedHorz));
    }

    // Looks at the ICCCM state first, whose first item is the state number, and then at the EWMH
    // hidden state. Either one is enough, since window managers differ in which of them they keep
    // up.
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

    // Nothing is changed here directly: the window manager decides, and its answer appears as a
    // property change that dispatch reports as stateChanged.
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
        // A window that is not iconic is left alone; mapping regardless would show one that had
        // been hidden on purpose.
        if (!isIconic(window))
            return;
        XMapWindow(display_, window);
        XFlush(display_);
    }

    bool isForeground(WindowId window) override
    {
        // The window manager's word counts where it gives one, even when it names no window. The
        // server's input focus is the fallback for a session that does not set this property.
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
        // With a window manager the focus is its decision, and the request goes out as a message.
        // Without one the focus is set directly, but only on a viewable window, as the server
        // answers BadMatch for any other.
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

    // The cursor becomes the current one for all existing windows and, through currentCursor_, for
    // later ones. The blank cursor stands in for the hidden kind, for an index past the registered
    // list and for a registered entry of 0, so no window falls back to its parent's cursor.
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
        for (const auto& [window, record] : windows_)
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
        // The server counts a client's hides, so each hide needs a matching show before the cursor
        // appears again.
        if (visible)
            XFixesShowCursor(display_, root_);
        else
            XFixesHideCursor(display_, root_);
        XFlush(display_);
    }

    void warpPointer(int x, int y) override
    {
        // No source window is given, so the pointer moves wherever it is, and the coordinates are
        // relative to the root, that is, screen pixels.
        XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
        XFlush(display_);
    }

    void setMinimumSize(WindowId window, int width, int height) override
    {
        if (!windows_.count(window))
            return;
        XSizeHints hints{};
        long supplied = 0;
        // The hints are read back first because setting them replaces the whole property; the
        // position flags from createWindow would otherwise be lost.
        XGetWMNormalHints(display_, window, &hints, &supplied);
        hints.flags |= PMinSize;
        hints.min_width = std::max(1, width);
        hints.min_height = std::max(1, height);
        XSetWMNormalHints(display_, window, &hints);
        XFlush(display_);
    }

    void beginMoveResize(WindowId window, int direction, int screenX, int screenY,
                         unsigned serverButton) override
    {
        // The window manager takes the pointer over: the press's implicit grab must end first.
        XUngrabPointer(display_, CurrentTime);
        const long sourceApplication = 1;
        // The five slots are the pointer's screen position, the direction, the button and the
        // source. From here on the window manager moves the window, and this side just sees the
        // resulting ConfigureNotify events.
        sendToRoot(window, atom(wmMoveResize),
                   {screenX, screenY, direction, static_cast<long>(serverButton), sourceApplication});
        XFlush(display_);
    }

    void synthesize(const SyntheticInput& input) override
    {
        if (!hasXtest_)
            return;
        // Screen pixels as they are: XTest takes positions unscaled.
        XTestFakeMotionEvent(display_, -1, input.x, input.y, CurrentTime);
        if (input.kind == SyntheticInput::Kind::leftRelease)
            XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        else if (input.kind == SyntheticInput::Kind::leftPress)
            XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XFlush(display_);
    }

    // Window 0 stands for the whole screen. The drawable may be gone or foreign, so the round trip
    // checks whether the server accepted the GC; 0 means that it did not. The handle is the
    // address of the record and stays valid until releaseDeviceContext.
    std::uint64_t deviceContext(WindowId window) override
    {
        const Window drawable = window == 0 ? root_ : static_cast<Window>(window);
        const unsigned long errorsBefore = errorCount.load(std::memory_order_relaxed);
        GC gc = XCreateGC(display_, drawable, 0, nullptr);
        XSync(display_, False);
        if (!gc || errorCount.load(std::memory_order_relaxed) != errorsBefore) {
            if (gc)
                XFreeGC(display_, gc);
            return 0;
        }
        auto* context = new DeviceContext{drawable, gc};
        contexts_.insert(context);
        return reinterpret_cast<std::uint64_t>(context);
    }

    bool releaseDeviceContext(std::uint64_t handle) override
    {
        // The set is searched by address before anything is read through the handle, so a value
        // that is not in it yields false without being dereferenced. swapBuffers and windowSurface
        // look handles up in the same way.
        const auto found = contexts_.find(reinterpret_cast<DeviceContext*>(handle));
        if (found == contexts_.end())
            return false;
        XFreeGC(display_, (*found)->gc);
        delete *found;
        contexts_.erase(found);
        XFlush(display_);
        return true;
    }

    bool swapBuffers(std::uint64_t handle) override
    {
        const auto found = contexts_.find(reinterpret_cast<DeviceContext*>(handle));
        if (found == contexts_.end())
            return false;
        // The true result says that the handle was known and the swap was issued; it does not tell
        // whether the server carried it out.
        glXSwapBuffers(display_, (*found)->drawable);
        return true;
    }

    void* windowSurface(std::uint64_t handle) override
    {
        const auto found = contexts_.find(reinterpret_cast<DeviceContext*>(handle));
        XWindowAttributes attributes{};
        if (found == contexts_.end() || !XGetWindowAttributes(display_, (*found)->drawable, &attributes))
            return nullptr;
        // The surface has the window's size at this moment and does not follow later resizes. It
        // passes to the caller, who must destroy it; null stands for an unknown handle, a window
        // that is gone or a surface that cairo could not create.
        cairo_surface_t* surface = cairo_xlib_surface_create(display_, (*found)->drawable, attributes.visual,
                                                             attributes.width, attributes.height);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return nullptr;
        }
        return surface;
    }

    PixelBitmap* createBitmap(int width, int height) override
    {
        // Rows and the whole buffer stay within what an image request and a signed int can address.
        if (width <= 0 || height <= 0 || width > INT_MAX / 4 / height)
            return nullptr;
        auto bitmap = std::make_unique<SharedBitmap>();
        bitmap->width = width;
        bitmap->height = height;
        const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
        // attachShared sets bits itself on success. Otherwise zeroed memory from calloc is used,
        // so a bitmap starts out cleared either way.
        if (hasShm_ && attachShared(*bitmap, size)) {
            bitmap->shared = true;
        } else {
            bitmap->bits = static_cast<unsigned char*>(std::calloc(size, 1));
            if (!bitmap->bits)
                return nullptr;
        }
        // Ownership moves from the unique_ptr to bitmaps_, which putImage and releaseBitmap
        // consult to tell living bitmaps from others.
        SharedBitmap* made = bitmap.release();
        bitmaps_.insert(made);
        return made;
    }

    bool releaseBitmap(PixelBitmap* handle) override
    {
        const auto found = bitmaps_.find(static_cast<SharedBitmap*>(handle));
        if (found == bitmaps_.end())
            return false;
        SharedBitmap* bitmap = *found;
        bitmaps_.erase(found);
        if (bitmap->shared) {
            // The order matters: the server detaches first, the round trip makes sure that it has
            // done so and that earlier puts are through, and then this side lets go of the memory.
            XShmDetach(display_, &bitmap->segment);
            XSync(display_, False);
            shmdt(bitmap->segment.shmaddr);
        } else {
            std::free(bitmap->bits);
        }
        delete bitmap;
        return true;
    }

    void blit(PixelBitmap& bitmap, WindowId window, int x, int y, int width, int height) override
    {
        // The rectangle is cut to the bitmap, and the source and target positions are the same:
        // the bitmap is a picture of the whole window. With a bitmap 80 wide, x = 60 and width =
        // 50 leave columns 60 to 79. Nothing is drawn when the cut leaves no area.
        const int left = std::max(x, 0);
        const int top = std::max(y, 0);
        const int right = std::min(x + width, bitmap.width);
        const int bottom = std::min(y + height, bitmap.height);
        if (right > left && bottom > top)
            putImage(bitmap, static_cast<Window>(window), left, top, left, top, right - left, bottom - top);
    }

    // Here the rectangle of the bitmap fills the window from its top left corner, and the window
    // takes the rectangle's size first. For x = 10, y = 5, 100 by 50 of a bitmap of 80 by 60, the
    // columns 10 to 79 and rows 5 to 54 go to (0, 0), an area of 70 by 50.
    void blitWithAlpha(PixelBitmap& bitmap, WindowId window, int x, int y, int width, int height) override
    {
        if (width <= 0 || height <= 0)
            return;
        XResizeWindow(display_, static_cast<Window>(window), static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
        const int left = std::max(x, 0);
        const int top = std::max(y, 0);
        const int right = std::min(x + width, bitmap.width);
        const int bottom = std::min(y + height, bitmap.height);
        if (right > left && bottom > top)
            putImage(bitmap, static_cast<Window>(window), left, top, left - x, top - y, right - left,
                     bottom - top);
        XFlush(display_);
    }

private:
    // What the connection keeps of a window it made.
    struct WindowRecord
    {
        Rectangle area; // as last reported: client origin on the screen and size
        // Null when there is no input method; key() then uses the keysym's own character. Owned by
        // the record and destroyed in forget().
        XIC inputContext = nullptr;
        // Visual and depth are kept from the creation, where they are fixed for good, so that
        // putImage need not ask the server at each draw.
        Visual* visual = nullptr;
        int depth = 0;
        bool exposing = false; // exposures are being gathered into exposed
        Rectangle exposed;
    };

    // Positions in atoms_, in the same order as the names in the constructor. atomCount must stay
    // last, since it gives the size of the array.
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
        wmMoveResize,
        multiple,
        xdndAware,
        xdndEnter,
        xdndPosition,
        xdndStatus,
        xdndLeave,
        xdndDrop,
        xdndFinished,
        xdndSelection,
        xdndTypeList,
        xdndActionCopy,
        xdndActionMove,
        xdndActionLink,
        xdndActionList,
        textPlainUtf8,
        textPlain,
        dropProperty,
        atomCount
    };

    Atom atom(AtomIndex index) const noexcept { return atoms_[index]; }

    // Runs inside whatever Xlib call noticed the loss. It does no more than set the flag, and by
    // returning it lets that call return.
    static void connectionLost(Display*, void* self) { static_cast<XConnection*>(self)->lost_ = true; }

    void dispatchQueued(EventSink& sink)
    {
        // lost_ is tested first because the connection may break during any dispatch. Asking with
        // QueuedAfterFlush sends the buffered requests when the queue is empty, so the answers
        // that the next wait hopes for can come.
        while (!lost_ && XEventsQueued(display_, QueuedAfterFlush) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            dispatch(event, sink);
            sink.eventHandled();
        }
    }

    void dispatch(XEvent& event, EventSink& sink)
    {
        // The extensions' event types are assigned by the server at run time, so they cannot be
        // case labels and are compared before the switch.
        if (hasXfixes_ && event.type == xfixesEventBase_ + XFixesSelectionNotify) {
            sink.clipboardChanged();
            return;
        }
        if (randrEventBase_ != 0 && event.type == randrEventBase_ + RRScreenChangeNotify) {
            // Brings Xlib's own idea of the screen size up to date. The fallback in monitors()
            // reads that size, so this must come before the sink is told.
            XRRUpdateConfiguration(&event);
            sink.screensChanged();
            return;
        }
        switch (event.type) {
        case FocusIn:
        case FocusOut:
            // Grabs, such as a window manager's shortcut, move the focus for a moment without the
            // user changing windows; those notices are passed over, as are those that concern the
            // pointer's position or a child window.
            if (event.xfocus.mode != NotifyGrab && event.xfocus.mode != NotifyUngrab &&
                event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior &&
                windows_.count(event.xfocus.window)) {
                if (event.type == FocusIn)
                    sink.windowActivated(event.xfocus.window);
                else
                    sink.windowEvent(windowEventOf(WindowEvent::Kind::deactivated, event.xfocus.window));
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == event.xdestroywindow.event) {
                // The record goes first, so the sink no longer finds the window among the known
                // ones when it hears of the destruction. For a window ended by destroyWindow the
                // record is already gone and only the report remains.
                forget(event.xdestroywindow.window);
                sink.windowDestroyed(event.xdestroywindow.window);
            }
            break;
        case MapNotify:
            if (event.xmap.window == event.xmap.event && windows_.count(event.xmap.window))
                sink.windowEvent(windowEventOf(WindowEvent::Kind::shown, event.xmap.window));
            break;
        case UnmapNotify:
            if (event.xunmap.window == event.xunmap.event && windows_.count(event.xunmap.window))
                sink.windowEvent(windowEventOf(WindowEvent::Kind::hidden, event.xunmap.window));
            break;
        case ConfigureNotify:
            if (event.xconfigure.window == event.xconfigure.event)
                configured(event.xconfigure, sink);
            break;
        case Expose:
            exposed(event.xexpose, sink);
            break;
        case ClientMessage:
            // Drag messages are looked at first; dragMessage returns true for any message of that
            // protocol, even one that it ignores, so these never reach the test for a close
            // request.
            if (dragMessage(event.xclient, sink))
                break;
            if (event.xclient.message_type == atom(wmProtocols) && event.xclient.format == 32 &&
                static_cast<Atom>(event.xclient.data.l[0]) == atom(deleteWindow) &&
                windows_.count(event.xclient.window))
                sink.windowEvent(windowEventOf(WindowEvent::Kind::closeRequested, event.xclient.window));
            break;
        case PropertyNotify:
            // A deletion may be a requestor asking for the next piece of a transfer; when it
            // matches one, the notice has done its work.
            if (event.xproperty.state == PropertyDelete && continueTransfer(event.xproperty))
                break;
            if ((event.xproperty.atom == atom(wmState) || event.xproperty.atom == atom(wmIcccmState)) &&
                windows_.count(event.xproperty.window)) {
                WindowEvent changed = windowEventOf(WindowEvent::Kind::stateChanged, event.xproperty.window);
                // The notice tells which property changed but not its value, so both states are
                // read afresh. One change by the user may touch both properties and give two
                // events with the same content.
                changed.maximized = isMaximized(event.xproperty.window);
                changed.iconic = isIconic(event.xproperty.window);
                sink.windowEvent(changed);
            }
            break;
        case SelectionRequest:
            serveSelection(event.xselectionrequest);
            break;
        case SelectionClear:
            // Losing the drag selection does not matter here, because dragOffered_ lives exactly
            // as long as the drag. Losing the clipboard drops the stored data, as another program
            // now answers for it.
            if (event.xselectionclear.window == messageWindow_ &&
                event.xselectionclear.selection == atom(clipboard))
                offered_.reset();
            break;
        case MappingNotify:
            XRefreshKeyboardMapping(&event.xmapping);
            break;
        case KeymapNotify:
            // Bytes 1 to 31 hold the keys 8 to 255.
            keysDown_.reset();
            for (int key = 8; key < 256; ++key) {
                if (event.xkeymap.key_vector[key / 8] & (1 << (key % 8)))
                    keysDown_.set(static_cast<std::size_t>(key));
            }
            break;
        case KeyPress:
        case KeyRelease:
            key(event, sink);
            break;
        case ButtonPress:
        case ButtonRelease:
            button(event.xbutton, sink);
            break;
        case MotionNotify: {
            const XMotionEvent& motion = event.xmotion;
            // Motion bearing the time of the last pen contact is the core pointer's copy of it and
            // is passed over; otherwise one pen stroke would arrive as contact and as mouse input.
            if (windows_.count(motion.window) && (penTime_ == 0 || motion.time != penTime_))
                sink.mouseEvent(mouseEventOf(MouseEvent::Kind::moved, motion.window, motion.state,
                                             buttonsOf(motion.state), motion.x, motion.y, motion.x_root,
                                             motion.y_root, motion.time));
            break;
        }
        case EnterNotify:
        case LeaveNotify: {
            const XCrossingEvent& crossing = event.xcrossing;
            // While a button holds the pointer (the capture) the window is not left; the end of the
            // grab outside the window leaves it.
            const bool held = buttonsOf(crossing.state) != 0;
            const bool counts = crossing.mode == NotifyUngrab || (crossing.mode == NotifyNormal && !held);
            if (counts && crossing.detail != NotifyInferior && windows_.count(crossing.window))
                sink.mouseEvent(mouseEventOf(
                    event.type == EnterNotify ? MouseEvent::Kind::entered : MouseEvent::Kind::exited,
                    crossing.window, crossing.state, buttonsOf(crossing.state), crossing.x, crossing.y,
                    crossing.x_root, crossing.y_root, crossing.time));
            break;
        }
        case GenericEvent:
            // XInput 2 events carry their data separately: it must be fetched before it can be
            // read, and each successful fetch needs the XFreeEventData below.
            if (hasXinput2_ && event.xcookie.extension == xiOpcode_ &&
                XGetEventData(display_, &event.xcookie)) {
                if (event.xcookie.evtype == XI_HierarchyChanged) {
                    // The list of pens is rebuilt and every window asks again, because each
                    // window's selection names the devices one by one and a new pen would
                    // otherwise send it nothing.
                    findPens();
                    for (const auto& [window, record] : windows_)
                        selectContacts(window);
                } else if (event.xcookie.evtype == XI_ButtonPress ||
                           event.xcookie.evtype == XI_ButtonRelease || event.xcookie.evtype == XI_Motion) {
                    pen(event.xcookie, sink);
                } else {
                    touch(event.xcookie, sink);
                }
                XFreeEventData(display_, &event.xcookie);
            }
            break;
        default:
            break;
        }
    }

    // Takes the window out of the connection's records; false when it was none of them.
    bool forget(Window window)
    {
        const auto found = windows_.find(window);
        if (found == windows_.end())
            return false;
        // The input context is tied to this window and goes with the record; erasing the record
        // alone would leak it.
        if (found->second.inputContext)
            XDestroyIC(found->second.inputContext);
        windows_.erase(found);
        return true;
    }

    void configured(const XConfigureEvent& configure, EventSink& sink)
    {
        const auto found = windows_.find(configure.window);
        if (found == windows_.end())
            return;
        Rectangle& area = found->second.area;
        int x = 0;
        int y = 0;
        Window child = None;
        // The coordinates in the event are relative to a frame when the window manager has put the
        // window into one, so the place on the screen is asked for. When the window is gone by
        // now, the event is dropped.
        if (!XTranslateCoordinates(display_, configure.window, root_, 0, 0, &x, &y, &child))
            return;
        if (x != area.x || y != area.y) {
            area.x = x;
            area.y = y;
            sink.windowEvent(windowEventOf(WindowEvent::Kind::moved, configure.window, area));
        }
        if (configure.width != area.width || configure.height != area.height) {
            area.width = configure.width;
            area.height = configure.height;
            sink.windowEvent(windowEventOf(WindowEvent::Kind::resized, configure.window, area));
        }
    }

    // The exposures of one series (up to the one whose count is 0) become one report of their
    // bounding rectangle; a series without area reports nothing.
    void exposed(const XExposeEvent& expose, EventSink& sink)
    {
        const auto found = windows_.find(expose.window);
        if (found == windows_.end())
            return;
        WindowRecord& record = found->second;
        // Pieces without area are left out of the union but their count is still looked at below,
        // as one of them may end the series.
        if (expose.width > 0 && expose.height > 0) {
            const Rectangle piece{expose.x, expose.y, expose.width, expose.height};
            if (!record.exposing || record.exposed.width == 0) {
                record.exposed = piece;
            } else {
                // The union grows from the edges: pieces of 10 by 10 at (0, 0) and at (30, 5) give
                // left 0, top 0, right 40 and bottom 15, so one report of 40 by 15, including the
                // space between them.
                const int left = std::min(record.exposed.x, piece.x);
                const int top = std::min(record.exposed.y, piece.y);
                const int right = std::max(record.exposed.x + record.exposed.width, piece.x + piece.width);
                const int bottom = std::max(record.exposed.y + record.exposed.height, piece.y + piece.height);
                record.exposed = {left, top, right - left, bottom - top};
            }
            record.exposing = true;
        }
        if (expose.count == 0) {
            if (record.exposing && record.exposed.width > 0 && record.exposed.height > 0)
                sink.windowEvent(windowEventOf(WindowEvent::Kind::exposed, expose.window, record.exposed));
            // Starts afresh for the next series whether or not this one was reported.
            record.exposing = false;
            record.exposed = {};
        }
    }

    // The modifier keys down, by the keysyms of the keys down; where no key of a modifier is known
    // to be down but the event's state holds it (keys pressed while another window had the focus),
    // it counts as the left one.
    ModifierKeys modifierKeys(unsigned state)
    {
        ModifierKeys keys;
        for (std::size_t code = 8; code < keysDown_.size(); ++code) {
            if (!keysDown_.test(code))
                continue;
            // Group 0 and level 0 are used on purpose: the key's plain symbol tells which modifier
            // key it is, independent of the layout and the modifiers now in force.
            switch (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(code), 0, 0)) {
            case XK_Shift_L:
                keys.leftShift = true;
                break;
            case XK_Shift_R:
                keys.rightShift = true;
                break;
            case XK_Control_L:
                keys.leftControl = true;
                break;
            case XK_Control_R:
                keys.rightControl = true;
                break;
            case XK_Alt_L:
            case XK_Meta_L:
                keys.leftAlt = true;
                break;
            case XK_Alt_R:
            case XK_Meta_R:
            case XK_ISO_Level3_Shift:
                keys.rightAlt = true;
                break;
            default:
                break;
            }
        }
        // The state tells that some Shift is down but not which one. With the right one known to
        // be down nothing is added; otherwise the left one is set, so the answer has at least one
        // side whenever the state has the modifier. Control and Alt follow the same rule.
        if ((state & ShiftMask) && !keys.rightShift)
            keys.leftShift = true;
        if ((state & ControlMask) && !keys.rightControl)
            keys.leftControl = true;
        if ((state & Mod1Mask) && !keys.rightAlt)
            keys.leftAlt = true;
        return keys;
    }

    // The buttons down by the state of an event (before it), with the X buttons as tracked here.
    ButtonSet buttonsOf(unsigned state) const noexcept
    {
        // An event's state has mask bits for buttons 1 to 5 alone, so the two extra buttons come
        // from what button() has tracked.
        ButtonSet buttons = xButtons_;
        if (state & Button1Mask)
            buttons |= buttonBit(buttonLeft);
        if (state & Button2Mask)
            buttons |= buttonBit(buttonMiddle);
        if (state & Button3Mask)
            buttons |= buttonBit(buttonRight);
        return buttons;
    }

    // Buttons are passed in separately from the state because the state describes the moment
    // before the event; for presses and releases button() hands in the set as corrected by the
    // event.
    MouseEvent mouseEventOf(MouseEvent::Kind kind, Window window, unsigned state, ButtonSet buttons, int x,
                            int y, int rootX, int rootY, Time time)
    {
        MouseEvent event;
        event.kind = kind;
        event.window = window;
        const ModifierKeys keys = modifierKeys(state);
        event.modifiers = modifierWord(keys, buttons);
        event.capsLock = (state & LockMask) != 0;
        event.controlHeld = keys.leftControl || keys.rightControl;
        event.x = x;
        event.y = y;
        event.screenX = rootX;
        event.screenY = rootY;
        event.time = time;
        return event;
    }

    // The buttons' implicit grab is the capture: the server sends the pointer's events to the
    // window of the first press until every button is up again.
    void button(const XButtonEvent& press, EventSink& sink)
    {
        if (penTime_ != 0 && press.time == penTime_)
            return; // the pointer's own copy of a pen contact that was reported as one
        // Classifies the server's number: a real button, a wheel step, or neither. X reports each
        // wheel step as a press and a release of a button, so the wheel is reported on the press
        // alone.
        const ServerButton meaning = serverButton(press.button);
        const bool pressed = press.type == ButtonPress;
        if (meaning.button == 0) {
            if (meaning.wheelDelta == 0 || !pressed || !windows_.count(press.window))
                return; // the wheel's releases, and buttons past 9
            MouseEvent wheel =
                mouseEventOf(MouseEvent::Kind::wheel, press.window, press.state, buttonsOf(press.state),
                             press.x, press.y, press.x_root, press.y_root, press.time);
            wheel.wheelDelta = meaning.wheelDelta;
            wheel.horizontal = meaning.horizontal;
            sink.mouseEvent(wheel);
            return;
        }
        // Button state as it stands after this event.
        ButtonSet buttons = buttonsOf(press.state);
        const ButtonSet bit = buttonBit(meaning.button);
        // The event's state is the one before it, so the button's own change is applied here: with
        // the left button held, a press of the right one gives both, and the release of the left
        // one leaves it out.
        buttons = pressed ? (buttons | bit) : (buttons & ~bit);
        // Updated before the window is checked, so that the tracked buttons stay right even when
        // the event belongs to a window that is no longer in the records.
        if (meaning.button >= buttonX1)
            xButtons_ = pressed ? (xButtons_ | bit) : (xButtons_ & ~bit);
        if (!windows_.count(press.window))
            return;
        MouseEvent event =
            mouseEventOf(pressed ? MouseEvent::Kind::pressed : MouseEvent::Kind::released, press.window,
                         press.state, buttons, press.x, press.y, press.x_root, press.y_root, press.time);
        event.button = meaning.button;
        // The server's own number is kept along with the meaning, as beginMoveResize later hands a
        // server button to the window manager.
        event.serverButton = press.button;
        sink.mouseEvent(event);
    }

    void key(XEvent& event, EventSink& sink)
    {
        XKeyEvent& key = event.xkey;
        const bool up = event.type == KeyRelease;
        KeyCode code = static_cast<KeyCode>(key.keycode);
        KeyRecord record;
        record.up = up;
        if (code != 0) {
            // Must be read before the set is updated in the next line: a press of a key already
            // down is a repeat. The set is updated for every event with a key code, also for
            // windows not in the records, because modifierKeys reads it for later events.
            record.repeat = !up && keysDown_.test(code);
            keysDown_.set(code, !up);
        }
        // The input method may take the event: a dead key, or a key of a sequence under way. What
        // it composes comes back as a press without a key code, which counts as the key it took.
        const bool heldBack = XFilterEvent(&event, None) == True;
        // With a dead accent followed by a letter, the input method takes both presses and then
        // delivers the composed character in a press with code 0. The code remembered here, that
        // of the letter, then stands in for it below.
        if (heldBack && !up && code != 0)
            heldBack_ = code;
        else if (code == 0)
            code = heldBack_;
        const auto found = windows_.find(key.window);
        if (found == windows_.end())
            return;
        KeySym eventKeysym = NoSymbol;
        // A press or release that the input method kept is still reported, marked as dead and
        // without text, so the application sees the key while the character comes later.
        if (heldBack) {
            record.dead = true;
        } else if (!up && found->second.inputContext) {
            char buffer[64];
            Status status = 0;
            // The status tells whether the buffer holds text, a keysym or both. The text is taken
            // only when the status says so, as the buffer is not filled in the other cases.
            const int length = Xutf8LookupString(found->second.inputContext, &key, buffer, sizeof buffer,
                                                 &eventKeysym, &status);
            if (status == XLookupChars || status == XLookupBoth)
                record.typed = utf16Of(buffer, length);
            record.dead = isDeadKeysym(static_cast<std::uint32_t>(eventKeysym)) && record.typed.empty();
        } else {
            // Releases, and keys without an input method: the keysym's own character.
            char buffer[64];
            const int length = XLookupString(&key, buffer, sizeof buffer, &eventKeysym, nullptr);
            record.dead = isDeadKeysym(static_cast<std::uint32_t>(eventKeysym));
            // With Control held, XLookupString turns letters into control characters, Control and
            // C into the byte 3, and that is what is reported. In the other cases the character
            // comes from the keysym, because the buffer holds Latin-1 at best.
            if (length > 0 && (key.state & ControlMask))
                record.typed.assign(buffer, buffer + length); // control characters
            else if (const std::uint32_t character = keysymCharacter(static_cast<std::uint32_t>(eventKeysym)))
                appendUtf16(record.typed, character);
        }
        // The layout in force is taken from bits of the state, so a user with two layouts gets the
        // virtual key and the plain character of the active one. Level 0 is the key alone, level 1
        // the key with Shift.
        const int group = XkbGroupForCoreState(key.state);
        const KeySym unshifted = code ? XkbKeycodeToKeysym(display_, code, group, 0) : NoSymbol;
        const KeySym shifted = code ? XkbKeycodeToKeysym(display_, code, group, 1) : NoSymbol;
        record.virtualKey =
            virtualKeyOfKey(static_cast<std::uint32_t>(eventKeysym), static_cast<std::uint32_t>(unshifted),
                            static_cast<std::uint32_t>(shifted));
        record.usVirtualKey = usVirtualKeyForKeyCode(code);
        record.unshifted = unshiftedCharacter(record.virtualKey, static_cast<std::uint32_t>(unshifted));
        // The key's own change counts: a released Shift is up, whatever the state before it says.
        record.modifiers = modifierWord(modifierKeys(0), buttonsOf(key.state));
        record.capsLock = (key.state & LockMask) != 0;
        sink.keyEvent(key.window, record);
    }

    void touch(const XGenericEventCookie& cookie, EventSink& sink)
    {
        const auto* event = static_cast<const XIDeviceEvent*>(cookie.data);
        if (!windows_.count(event->event))
            return;
        // The device's effective modifiers come with the event itself. The buttons are the tracked
        // extra ones alone: a state of 0 leaves out the left, middle and right button.
        const HeldInput held{modifierKeys(static_cast<unsigned>(event->mods.effective)), buttonsOf(0)};
        if (const std::optional<ContactEvent> contact =
                touchContact(cookie.evtype, *event, pressureValuator(event->sourceid), held))
            sink.pointerEvent(event->event, contact->phase, contact->record);
    }

    // Touch contacts on the master devices, and the pens' own events, for the window.
    void selectContacts(Window window)
    {
        if (!hasXinput2_)
            return;
        unsigned char touchBits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(touchBits, XI_TouchBegin);
        XISetMask(touchBits, XI_TouchUpdate);
        XISetMask(touchBits, XI_TouchEnd);
        unsigned char penBits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(penBits, XI_ButtonPress);
        XISetMask(penBits, XI_ButtonRelease);
        XISetMask(penBits, XI_Motion);
        // Touch is selected on the master devices, pens on their own device, because the pointer
        // that a master reports no longer tells a pen from a mouse. The masks point into the local
        // arrays, which must live until the call below.
        std::vector<XIEventMask> masks = {
            {XIAllMasterDevices, static_cast<int>(sizeof touchBits), touchBits}};
        for (const auto& [device, description] : pens_)
            masks.push_back({device, static_cast<int>(sizeof penBits), penBits});
        XISelectEvents(display_, window, masks.data(), static_cast<int>(masks.size()));
    }

    // The pens: physical pointer devices with a pressure valuator and no touch class.
    void findPens()
    {
        // Built anew each time, so pens that were unplugged drop out. The ids are those that
        // selectContacts and pen() use.
        pens_.clear();
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        for (int d = 0; devices && d < count; ++d) {
            const XIDeviceInfo& device = devices[d];
            if (device.use != XISlavePointer)
                continue;
            PenDevice pen;
            bool touch = false;
            for (int c = 0; c < device.num_classes; ++c) {
                if (device.classes[c]->type == XITouchClass)
                    touch = true;
                if (device.classes[c]->type != XIValuatorClass)
                    continue;
                const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(device.classes[c]);
                // The label is the name that drivers give to the axis; its number and range are
                // kept, since the raw values differ between devices.
                if (valuator->label != None && atomName(valuator->label) == "Abs Pressure") {
                    pen.pressureValuator = valuator->number;
                    pen.minimum = valuator->min;
                    pen.maximum = valuator->max;
                }
            }
            // Devices with touch are left to the touch path, so one contact is not reported twice.
            // A pressureValuator still below 0 means that no pressure axis was found, as for a
            // mouse.
            if (touch || pen.pressureValuator < 0)
                continue;
            const std::string name = device.name ? device.name : "";
            // The eraser end of a pen shows up as a device of its own, and its name is what sets
            // it apart here.
            pen.eraser = name.find("eraser") != std::string::npos || name.find("Eraser") != std::string::npos;
            pens_[device.deviceid] = pen;
        }
        if (devices)
            XIFreeDeviceInfo(devices);
    }

    std::string atomName(Atom value)
    {
        std::string text;
        // The name is allocated by Xlib and copied before it is freed; an atom that the server
        // does not know gives an empty string.
        if (char* name = XGetAtomName(display_, value)) {
            text = name;
            XFree(name);
        }
        return text;
    }

    // A pen's tip and moves, from the pen's own device.
    void pen(const XGenericEventCookie& cookie, EventSink& sink)
    {
        const auto* event = static_cast<const XIDeviceEvent*>(cookie.data);
        const auto found = pens_.find(event->deviceid);
        if (found == pens_.end() || !windows_.count(event->event))
            return;
        // The tracked extra buttons alone are passed on, without the core buttons, which for a pen
        // are its tip.
        const HeldInput held{modifierKeys(static_cast<unsigned>(event->mods.effective)), xButtons_};
        const std::optional<ContactEvent> contact = penContact(cookie.evtype, *event, found->second, held);
        // The time is noted only when the sink took the contact. If it did not, the core pointer's
        // copy passes through dispatch and button() as ordinary mouse input, so the pen still
        // works as a mouse.
        if (contact && sink.pointerEvent(event->event, contact->phase, contact->record))
            penTime_ = event->time;
    }

    // The index of the touch device's pressure valuator, -1 when it has none.
    int pressureValuator(int device)
    {
        // Asking for a device takes round trips and touches arrive in quick succession, so the
        // answer is kept per device. A device without pressure is remembered too, as -1, and not
        // asked about again.
        const auto known = pressureValuators_.find(device);
        if (known != pressureValuators_.end())
            return known->second;
        int found = -1;
        int count = 0;
        if (XIDeviceInfo* info = XIQueryDevice(display_, device, &count)) {
            for (int c = 0; count > 0 && c < info->num_classes; ++c) {
                if (info->classes[c]->type != XIValuatorClass)
                    continue;
                const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(info->classes[c]);
                if (valuator->label == None)
                    continue;
                const std::string name = atomName(valuator->label);
                if (name == "Abs MT Pressure" || name == "Abs Pressure")
                    found = valuator->number;
            }
            XIFreeDeviceInfo(info);
        }
        pressureValuators_[device] = found;
        return found;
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
        // The length is given in units of four bytes and is large enough to ask for the whole
        // property at once. With remove set, the server deletes the property after it has been
        // read to its end, which incremental transfers use as the sign to go on.
        if (XGetWindowProperty(display_, window, name, 0, LONG_MAX / 4, remove ? True : False, type, &actual,
                               &format, &items, &after, &data) != Success)
            return std::nullopt;
        std::optional<std::string> bytes;
        // A present property with no items gives an empty string, while a missing one or one of
        // another type gives nothing; callers depend on the difference.
        if (actual != None && (type == AnyPropertyType || actual == type) && data) {
            // Format 32 items occupy a whole long in memory even where that has 8 bytes, so three
            // of them are 24 bytes there, not 12.
            const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
            bytes = std::string(reinterpret_cast<const char*>(data), items * unit);
        }
        // Handed out even when the type did not match, so a caller can tell INCR from the data it
        // asked for.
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
            // A remainder that does not fill an atom is cut off. A missing property gives an empty
            // list, just as an empty one does.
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

    // A window manager that follows EWMH keeps this property on the root window; its presence is
    // all that is tested.
    bool hasWindowManager() { return property(root_, atom(supportingWmCheck), XA_WINDOW, false).has_value(); }

    // A client message about the window, of 32-bit data, sent to the destination.
    void sendMessage(Window destination, Window window, Atom type, std::initializer_list<long> data,
                     long mask)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        // The event has room for five longs, so callers pass at most five values; slots not given
        // stay 0 through the initialisation above.
        std::copy(data.begin(), data.end(), event.xclient.data.l);
        XSendEvent(display_, destination, False, mask, &event);
    }

    void sendToRoot(Window window, Atom type, std::initializer_list<long> data)
    {
        // Window managers listen for the root's substructure events, and EWMH asks for requests to
        // be sent with exactly these two masks.
        sendMessage(root_, window, type, data, SubstructureRedirectMask | SubstructureNotifyMask);
    }

    // A managed window asks the window manager; one it does not manage (not mapped yet) carries
    // the state in its own property, which the window manager reads when the window is mapped.
    void changeState(Window window, bool add, Atom first, Atom second)
    {
        // The window manager sets WM_STATE on the windows it manages, so its presence tells the
        // two cases apart.
        if (property(window, atom(wmIcccmState), atom(wmIcccmState), false)) {
            sendToRoot(window, atom(wmState),
                       {add ? wmStateAdd : wmStateRemove, static_cast<long>(first), static_cast<long>(second),
                        sourcePager, 0});
        } else {
            std::vector<Atom> states = atomList(window, atom(wmState));
            for (const Atom state : {first, second}) {
                if (state == None)
                    continue;
                // Removing first keeps the list free of duplicates when the state is already
                // there, and is the whole work when the state is to be cleared. Other states in
                // the list are left as they are.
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
            // Looks through the queue for this type and this window and takes out the first match;
            // the rest keeps its order for the main loop.
            if (XCheckTypedWindowEvent(display_, window, type, &event))
                return true;
            // The time left is worked out anew at each turn, because unrelated events end the poll
            // early and would otherwise stretch the wait.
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
        // A value left over from an earlier conversion must not be taken for the answer to this
        // one.
        XDeleteProperty(display_, messageWindow_, into);
        XConvertSelection(display_, atom(clipboard), target, into, messageWindow_, CurrentTime);
        auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(selectionWaitMilliseconds);
        XEvent event;
        // An answer that names no property is the owner's refusal, and gives the same result as no
        // answer at all.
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

    // The server's current time, from the notice of a change to the message window's property.
    Time serverTime()
    {
        const unsigned char nothing = 0;
        // Appending nothing leaves the value as it is, yet the server still sends a notice, and
        // that carries its time. When no notice comes, CurrentTime stands in.
        XChangeProperty(display_, messageWindow_, atom(selectionProperty), XA_STRING, 8, PropModeAppend,
                        &nothing, 0);
        XEvent event;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(selectionWaitMilliseconds);
        return waitForEvent(messageWindow_, PropertyNotify, event, deadline) ? event.xproperty.time
                                                                             : CurrentTime;
    }

    // Answers another program's request for the clipboard while the application owns it: the
    // targets, the marker (no data), the text as UTF-8 or Latin-1; a text longer than one request
    // may carry goes in pieces (INCR).
    void serveSelection(const XSelectionRequestEvent& request)
    {
        // Obsolete clients name no property: the target's name is used.
        const Atom into = request.property == None ? request.target : request.property;
        bool served = false;
        // Each selection has its own store, so a drag and the clipboard can hold different data at
        // once. An empty store leads to a refusal below.
        const std::optional<ClipboardOffer>& source =
            request.selection == atom(xdndSelection) ? dragOffered_ : offered_;
        if (source && (request.selection == atom(clipboard) || request.selection == atom(xdndSelection)) &&
            request.owner == messageWindow_) {
            const ClipboardOffer& offer = *source;
            // The list must name exactly what the branches below can serve, since requestors
            // choose from it; offeredTargets supplies the data formats for this and for the drag's
            // type list.
            if (request.target == atom(targets)) {
                std::vector<Atom> list = {atom(targets)};
                if (offer.internal)
                    list.push_back(atom(internalFormat));
                for (const Atom target : offeredTargets(offer))
                    list.push_back(target);
                XChangeProperty(display_, request.requestor, into, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()),
                                static_cast<int>(list.size()));
                served = true;
            } else if (request.target == atom(internalFormat) && offer.internal) {
                // The marker has no bytes: its mere presence in the target list is the message.
                XChangeProperty(display_, request.requestor, into, atom(internalFormat), 8, PropModeReplace,
                                nullptr, 0);
                served = true;
            } else if ((request.target == atom(utf8String) || request.target == atom(textPlainUtf8)) &&
                       offer.utf8Text) {
                served = sendBytes(request.requestor, into, request.target, *offer.utf8Text);
            } else if ((request.target == XA_STRING || request.target == atom(textPlain)) && offer.utf8Text) {
                // These two targets are defined for 8-bit text, so the UTF-8 is converted. The
                // type written is the one that was requested.
                served = sendBytes(request.requestor, into, request.target, latin1Of(*offer.utf8Text));
            } else if (request.target == atom(uriList) && offer.uriList) {
                served = sendBytes(request.requestor, into, atom(uriList), *offer.uriList);
            }
        }
        // The reply is sent for a refusal too, with property None, so that the requestor need not
        // wait for its time-out. Selection, target and time are repeated from the request, as the
        // requestor matches the reply by them.
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.property = served ? into : None;
        reply.xselection.time = request.time;
        XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
        XFlush(display_);
    }

    // UTF-8 as Latin-1; characters beyond it become '?'.
    static std::string latin1Of(const std::string& utf8)
    {
        const std::u16string units = utf16Of(utf8.data(), static_cast<int>(utf8.size()));
        std::string bytes;
        bytes.reserve(units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            const char16_t unit = units[i];
            if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size())
                ++i; // a pair: one character
            // An é, C3 A9 in UTF-8, is the unit 0xE9 and becomes that one byte. A euro sign
            // becomes a single question mark, and so does a pair of surrogates, because the second
            // half was skipped above.
            bytes.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
        }
        return bytes;
    }

    bool sendBytes(Window requestor, Atom into, Atom type, std::string bytes)
    {
        // The server states its limit in units of four bytes; 1024 bytes are kept back for the
        // request's own header. A limit of 65535 units allows 261116 bytes of data in one go.
        const std::size_t oneRequest = static_cast<std::size_t>(XMaxRequestSize(display_)) * 4 - 1024;
        if (bytes.size() <= oneRequest) {
            XChangeProperty(display_, requestor, into, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
            return true;
        }
        // The requestor deletes the property to ask for each next piece.
        XSelectInput(display_, requestor, PropertyChangeMask);
        // The INCR property announces the size and carries no text. True is returned at once, so
        // serveSelection sends its reply while the data follows as the event loop runs on.
        const long size = static_cast<long>(bytes.size());
        XChangeProperty(display_, requestor, into, atom(incr), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        // A new request for the same window and property replaces an unfinished transfer, as two
        // of them would answer the same deletions.
        std::erase_if(transfers_,
                      [&](const Transfer& t) { return t.requestor == requestor && t.property == into; });
        transfers_.push_back({requestor, into, type, std::move(bytes), 0});
        return true;
    }

    // The next piece of an incremental transfer once the requestor deleted the last; an empty
    // piece ends it. False when the notice belongs to no transfer.
    bool continueTransfer(const XPropertyEvent& deleted)
    {
        const auto found = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
            return t.requestor == deleted.window && t.property == deleted.atom;
        });
        if (found == transfers_.end())
            return false;
        // 300000 bytes go as four pieces of 65536, one of 37856 and then an empty one. The empty
        // piece comes from the same code: once the offset has reached the end, the length is 0,
        // which tells the requestor that the data is complete.
        const std::size_t length = std::min(incrementalPiece, found->bytes.size() - found->offset);
        XChangeProperty(display_, found->requestor, found->property, found->type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(found->bytes.data() + found->offset),
                        static_cast<int>(length));
        found->offset += length;
        if (length == 0) {
            XSelectInput(display_, found->requestor, NoEventMask);
            // The erase comes last, as the request above still reads the window from the entry.
            transfers_.erase(found);
        }
        XFlush(display_);
        return true;
    }

    // The next event, dispatching runnables woken meanwhile (they run on this thread); false once
    // the connection is lost.
    bool nextEvent(XEvent& event, EventSink& sink)
    {
        while (!lost_) {
            // Xlib's queue is asked before the socket, since events already read no longer make
            // poll return.
            if (XEventsQueued(display_, QueuedAfterFlush) > 0) {
                XNextEvent(display_, &event);
                return true;
            }
            pollfd descriptors[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            // The limit of 100 milliseconds ends the sleep regularly, so that the queue and lost_
            // are looked at again even when neither descriptor reports anything.
            if (poll(descriptors, 2, 100) < 0 && errno != EINTR)
                return false;
            if (descriptors[1].revents != 0) {
                char drained[256];
                while (read(wakeRead_, drained, sizeof drained) > 0) {
                }
                woken_ = true;
                // During a drag the main loop stands still, so work posted through wake() is run
                // from here. woken_ is set as well, and the main loop sees it after the drag.
                sink.runPending();
            }
            XEventsQueued(display_, QueuedAfterReading);
        }
        return false;
    }

    void moveOutgoing(int x, int y, unsigned state, Time time)
    {
        Outgoing& drag = *outgoing_;
        const auto [target, version] = dropTargetAt(x, y);
        // Crossing into another window ends the old target's part before the new one begins.
        // leaveOutgoing puts the record back to its defaults, so an acceptance by the old target
        // does not carry over to the new one.
        if (target != drag.target) {
            leaveOutgoing();
            drag.target = target;
            // The lower of the target's version and ours, 5, is the one both sides understand;
            // dragMessage uses it to read XdndFinished.
            drag.targetVersion = std::min(version, 5);
            if (target != None) {
                const std::vector<Atom> types = atomList(messageWindow_, atom(xdndTypeList), XA_ATOM);
                sendClient(target, atom(xdndEnter),
                           {static_cast<long>(messageWindow_),
                            (static_cast<long>(drag.targetVersion) << 24) | (types.size() > 3 ? 1 : 0),
                            types.size() > 0 ? static_cast<long>(types[0]) : 0,
                            types.size() > 1 ? static_cast<long>(types[1]) : 0,
                            types.size() > 2 ? static_cast<long>(types[2]) : 0});
            }
        }
        if (target == None)
            return;
        // Control asks for a copy, Shift for a move, both for a link; otherwise a copy.
        const bool control = state & ControlMask;
        const bool shift = state & ShiftMask;
        const Atom action = control && shift ? atom(xdndActionLink)
                            : shift          ? atom(xdndActionMove)
                                             : atom(xdndActionCopy);
        drag.statusPending = true;
        // The position packs into one value, x in the upper half and y in the lower: (800, 600)
        // gives 800 * 65536 + 600 = 52429400. The time lets the target ask for the data with a
        // valid time stamp.
        sendClient(target, atom(xdndPosition),
                   {static_cast<long>(messageWindow_), 0, (static_cast<long>(x) << 16) | (y & 0xFFFF),
                    static_cast<long>(time), static_cast<long>(action)});
    }

    void leaveOutgoing()
    {
        // Without a target there is nobody to tell, and the record is left as it is. Resetting it
        // afterwards makes a second call do nothing.
        if (outgoing_ && outgoing_->target != None) {
            sendClient(outgoing_->target, atom(xdndLeave), {static_cast<long>(messageWindow_), 0, 0, 0, 0});
            *outgoing_ = Outgoing{};
        }
    }

    // The drop on the current target once it has answered the last position; the outcome code.
    int dropOutgoing(Time time, EventSink& sink)
    {
        Outgoing& drag = *outgoing_;
        // Takes the flag by reference because dragMessage changes it while events are dispatched
        // from inside this wait. Other events, among them the target's requests for the data, are
        // served meanwhile; without that the target could not finish.
        auto waitFor = [&](const bool& flag, bool expected) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (flag != expected && std::chrono::steady_clock::now() < deadline && !lost_) {
                XEvent event;
                if (!nextEvent(event, sink))
                    return;
                dispatch(event, sink);
                sink.eventHandled();
            }
        };
        if (drag.target == None)
            return 0;
        // The answer to the last position decides about the drop, so it is awaited first. A target
        // that has not accepted is told that the drag left, and the outcome is 0.
        waitFor(drag.statusPending, false);
        if (!drag.accepted) {
            leaveOutgoing();
            return 0;
        }
        sendClient(drag.target, atom(xdndDrop),
                   {static_cast<long>(messageWindow_), 0, static_cast<long>(time), 0, 0});
        waitFor(drag.finished, true);
        // Up to version 4 the action is the one of the last XdndStatus; from version 5 on
        // XdndFinished brings it, with None for a target that did not carry it out. A target that
        // does not report back gives 0.
        return drag.finished ? codeOfEffect(effectOfAction(drag.action)) : 0;
    }

    // The data targets of an offer, the marker not among them.
    std::vector<Atom> offeredTargets(const ClipboardOffer& offer)
    {
        std::vector<Atom> list;
        if (offer.utf8Text)
            list = {atom(utf8String), atom(textPlainUtf8), XA_STRING, atom(textPlain)};
        if (offer.uriList)
            list.push_back(atom(uriList));
        return list;
    }

    void sendClient(Window to, Atom type, std::initializer_list<long> data)
    {
        sendMessage(to, to, type, data, NoEventMask);
        XFlush(display_);
    }

    Atom actionOfEffect(int effect) const noexcept
    {
        // The counterpart of effectOfAction for a single effect. No effect, or a combination,
        // gives None, which the answers to a drag source treat as a refusal.
        return effect == effectCopy   ? atom(xdndActionCopy)
               : effect == effectMove ? atom(xdndActionMove)
               : effect == effectLink ? atom(xdndActionLink)
                                      : None;
    }

    int effectOfAction(Atom action) const noexcept
    {
        if (action == atom(xdndActionCopy))
            return effectCopy;
        if (action == atom(xdndActionMove))
            return effectMove;
        if (action == atom(xdndActionLink))
            return effectLink;
        // The value for an unknown action is not one of the three effects, so dragMessage masks it
        // away when it gathers what the source allows.
        return action == None ? effectNone : 8; // another effect
    }

    // The pointer's modifier keys and buttons now.
    unsigned pointerState()
    {
        Window rootReturn = None;
        Window child = None;
        int rootX = 0;
        int rootY = 0;
        int x = 0;
        int y = 0;
        unsigned mask = 0;
        // Drag messages carry no key or button state, so it is asked for at the time the message
        // is handled.
        XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
        return mask;
    }

    // The drag's data converted to the target within the time, at most the property's length.
    std::optional<std::string> dropData(Window window, Atom target, Time time)
    {
        // A separate property from the clipboard's is used, on the target window itself, and
        // cleared first so that old data cannot pass for the answer.
        XDeleteProperty(display_, window, atom(dropProperty));
        XConvertSelection(display_, atom(xdndSelection), target, atom(dropProperty), window, time);
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(selectionWaitMilliseconds);
        XEvent event;
        if (!waitForEvent(window, SelectionNotify, event, deadline) || event.xselection.property == None)
            return std::nullopt;
        Atom type = None;
        std::optional<std::string> bytes = property(window, atom(dropProperty), AnyPropertyType, true, &type);
        if (type == atom(incr))
            return std::nullopt; // a drop's data comes whole
        return bytes;
    }

    // The XDND messages: a foreign drag over one of our windows (messages from a window that sent
    // no XdndEnter are ignored), and the answers to our own outgoing drag. False for any other
    // client message.
    bool dragMessage(const XClientMessageEvent& message, EventSink& sink)
    {
        const Atom type = message.message_type;
        const auto source = static_cast<Window>(message.data.l[0]);
        if (type == atom(xdndStatus) || type == atom(xdndFinished)) {
            // The answer counts only when it comes from the present target; a late one from a
            // window already left would otherwise change the new target's state.
            if (outgoing_ && message.window == messageWindow_ && source == outgoing_->target) {
                if (type == atom(xdndStatus)) {
                    outgoing_->statusPending = false;
                    outgoing_->accepted = (message.data.l[1] & 1) != 0;
                    outgoing_->action = static_cast<Atom>(message.data.l[4]);
                } else {
                    outgoing_->finished = true;
                    if (outgoing_->targetVersion >= 5)
                        outgoing_->action =
                            (message.data.l[1] & 1) ? static_cast<Atom>(message.data.l[2]) : None;
                }
            }
            return true;
        }
        if (type != atom(xdndEnter) && type != atom(xdndPosition) && type != atom(xdndLeave) &&
            type != atom(xdndDrop))
            return false;
        // Consumed without an answer, as the window has been destroyed in the meantime.
        if (!windows_.count(message.window))
            return true;
        if (type == atom(xdndEnter)) {
            // Replaces a record left by an earlier drag that ended without a leave. The version is
            // the top byte: 0x05000001 means version 5 with bit 0 set, which tells that the types
            // are to be read from the source's property instead of the three slots.
            incoming_ =
                Incoming{source, message.window, static_cast<int>((message.data.l[1] >> 24) & 0xFF), {}};
            if (message.data.l[1] & 1) {
                incoming_->types = atomList(source, atom(xdndTypeList), XA_ATOM);
            } else {
                for (int i = 2; i < 5; ++i)
                    if (message.data.l[i] != 0)
                        incoming_->types.push_back(static_cast<Atom>(message.data.l[i]));
            }
            DragEvent entered;
            entered.kind = DragEvent::Kind::entered;
            entered.window = message.window;
            // The application's own drag is not reported as foreign: its data is not read.
            if (source != messageWindow_ && outgoingDrag().state == OutgoingDrag::none)
                readDropData(entered, message.window);
            sink.dragEvent(entered);
            return true;
        }
        // A position, leave or drop counts only if it continues the drag that entered this window.
        if (!incoming_ || incoming_->source != source || incoming_->window != message.window)
            return true;
        if (type == atom(xdndLeave)) {
            incoming_.reset();
            DragEvent left;
            left.kind = DragEvent::Kind::left;
            left.window = message.window;
            sink.dragEvent(left);
            return true;
        }
        const unsigned state = pointerState();
        DragEvent event;
        event.window = message.window;
        event.modifiers = modifierWord(modifierKeys(state), buttonsOf(state));
        event.capsLock = (state & LockMask) != 0;
        int allowed = 0;
        // The list names all actions the source can do, while the position message names the one
        // it would like; both are joined below, so a source without the list still has its wish
        // allowed.
        for (const Atom action : atomList(source, atom(xdndActionList), XA_ATOM))
            allowed |= effectOfAction(action) & (effectCopy | effectMove | effectLink);
        if (type == atom(xdndPosition)) {
            incoming_->action = static_cast<Atom>(message.data.l[4]);
            event.kind = DragEvent::Kind::over;
            // The reverse of the packing in moveOutgoing: 52429400 gives 800 in the upper half and
            // 600 in the lower.
            event.screenX = static_cast<int>((message.data.l[2] >> 16) & 0xFFFF);
            event.screenY = static_cast<int>(message.data.l[2] & 0xFFFF);
        } else {
            event.kind = DragEvent::Kind::dropped;
        }
        allowed |= effectOfAction(incoming_->action) & (effectCopy | effectMove | effectLink);
        event.proposal = proposedDropCode((state & ControlMask) != 0, (state & ShiftMask) != 0, allowed);
        // The sink's answer decides. Anything that does not come down to one of the three effects
        // becomes None in the next line, and the source is told that the drop is refused.
        const int effect = effectOfAnswer(sink.dragEvent(event));
        const Atom action = actionOfEffect(effect);
        if (type == atom(xdndPosition)) {
            // Positions keep coming (bit 1) so that every move is asked about.
            sendClient(source, atom(xdndStatus),
                       {static_cast<long>(message.window), (action != None ? 1 : 0) | 2, 0, 0,
                        static_cast<long>(action)});
        } else {
            sendClient(
                source, atom(xdndFinished),
                {static_cast<long>(message.window), action != None ? 1 : 0, static_cast<long>(action), 0, 0});
            incoming_.reset();
        }
        return true;
    }

    // The dragged data in the order text, 8-bit text, files, decoded with replacement.
    void readDropData(DragEvent& entered, Window window)
    {
        auto offers = [&](Atom target) {
            return std::find(incoming_->types.begin(), incoming_->types.end(), target) !=
                   incoming_->types.end();
        };
        // Returning at the first success means that text wins over files, and UTF-8 over 8-bit
        // text. When an offered target fails to arrive, the next one is tried; each failed try may
        // cost the full wait time.
        for (const Atom target : {atom(utf8String), atom(textPlainUtf8)}) {
            if (offers(target)) {
                if (const std::optional<std::string> bytes = dropData(window, target, CurrentTime)) {
                    entered.text = clipboardText(*bytes);
                    return;
                }
            }
        }
        for (const Atom target : {XA_STRING, atom(textPlain)}) {
            if (offers(target)) {
                if (const std::optional<std::string> bytes = dropData(window, target, CurrentTime)) {
                    std::u16string text;
                    for (const char byte : *bytes) {
                        if (byte == 0)
                            break;
                        // Latin-1 bytes equal the first 256 code points, so each widens directly;
                        // going through unsigned char keeps bytes from 0x80 up from turning
                        // negative. The text ends at a zero byte.
                        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
                    }
                    entered.text = text;
                    return;
                }
            }
        }
        if (offers(atom(uriList))) {
            if (const std::optional<std::string> bytes = dropData(window, atom(uriList), CurrentTime)) {
                std::u16string files;
                for (const std::u16string& path : uriListPaths(*bytes)) {
                    files += path;
                    // Each path ends with a zero unit, the last one included, so two files give
                    // two terminators and the receiver can split the string there.
                    files.push_back(u'\0');
                }
                entered.files = files;
            }
        }
    }

    // The deepest window under the screen position that takes XDND drops, with its version.
    std::pair<Window, int> dropTargetAt(int x, int y)
    {
        Window window = root_;
        for (int depth = 0; depth < 16; ++depth) {
            // The walk goes down from the root and stops at the first window that carries
            // XdndAware. Under a window manager that is often a child of the frame, which is why
            // the top level alone would not do. The root itself is passed over.
            const std::vector<Atom> aware = atomList(window, atom(xdndAware), XA_ATOM);
            if (!aware.empty() && window != root_)
                return {window, static_cast<int>(aware.front())};
            int childX = 0;
            int childY = 0;
            Window child = None;
            // Gives the child of this window that lies under the point. None means that the walk
            // has reached the bottom without finding a target, and so does a window that vanished
            // meanwhile.
            if (!XTranslateCoordinates(display_, root_, window, x, y, &childX, &childY, &child) ||
                child == None)
                return {None, 0};
            window = child;
        }
        return {None, 0};
    }

    // A shared-memory segment for the bitmap, attached by the server too; false when the server
    // cannot attach it (a remote server among the reasons).
    bool attachShared(SharedBitmap& bitmap, std::size_t size)
    {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0)
            return false;
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            // Removes the segment by hand, as it would otherwise outlive the process with nobody
            // attached to it.
            shmctl(id, IPC_RMID, nullptr);
            return false;
        }
        bitmap.segment.shmid = id;
        bitmap.segment.shmaddr = static_cast<char*>(address);
        bitmap.segment.readOnly = False;
        const unsigned long errorsBefore = errorCount.load(std::memory_order_relaxed);
        // The server attaches later than the call returns, so its refusal shows up as an error
        // after the round trip. The comma expression runs XSync for its effect and yields true.
        const bool attached = XShmAttach(display_, &bitmap.segment) && (XSync(display_, False), true) &&
                              errorCount.load(std::memory_order_relaxed) == errorsBefore;
        // The segment goes away once both sides have detached it.
        shmctl(id, IPC_RMID, nullptr);
        if (!attached) {
            shmdt(address);
            return false;
        }
        bitmap.bits = static_cast<unsigned char*>(address);
        return true;
    }

    // The bitmap's rectangle at (sourceX, sourceY) to (x, y) in the window, in the window's depth.
    void putImage(PixelBitmap& pixels, Window window, int sourceX, int sourceY, int x, int y, int width,
                  int height)
    {
        auto& bitmap = static_cast<SharedBitmap&>(pixels);
        // A bitmap that has been released, or was not made here, is not drawn.
        if (!bitmaps_.count(&bitmap))
            return;
        Visual* visual = nullptr;
        int depth = 0;
        // The recorded values spare a round trip for our own windows; for another window, the root
        // among them, the server is asked, and a window that is gone ends the call.
        if (const auto found = windows_.find(window); found != windows_.end()) {
            visual = found->second.visual;
            depth = found->second.depth;
        } else {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display_, window, &attributes))
                return;
            visual = attributes.visual;
            depth = attributes.depth;
        }
        // A GC works with any drawable of the depth and screen it was made for, so one per depth
        // serves all windows and is kept for later draws.
        GC& gc = imageGcs_[depth];
        if (!gc)
            gc = XCreateGC(display_, window, 0, nullptr);
        XImage* image = nullptr;
        if (bitmap.shared)
            image = XShmCreateImage(
                display_, visual, static_cast<unsigned>(depth), ZPixmap, reinterpret_cast<char*>(bitmap.bits),
                &bitmap.segment, static_cast<unsigned>(bitmap.width), static_cast<unsigned>(bitmap.height));
        else
            image = XCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(bitmap.bits), static_cast<unsigned>(bitmap.width),
                                 static_cast<unsigned>(bitmap.height), 32, bitmap.width * 4);
        if (!image)
            return;
        // The bitmap has four bytes a pixel without gaps between rows. Where the server wants
        // another layout for this depth nothing is drawn, since the pixels would be misread.
        if (image->bits_per_pixel == 32 && image->bytes_per_line == bitmap.width * 4) {
            const auto w = static_cast<unsigned>(width);
            const auto h = static_cast<unsigned>(height);
            if (bitmap.shared) {
                XShmPutImage(display_, window, gc, image, sourceX, sourceY, x, y, w, h, False);
                // The server has read the pixels once the round trip is back: the application may
                // draw into the buffer again.
                XSync(display_, False);
            } else {
                XPutImage(display_, window, gc, image, sourceX, sourceY, x, y, w, h);
                XFlush(display_);
            }
        }
        // XDestroyImage would free the pixels along with the image, but the bitmap goes on owning
        // them.
        image->data = nullptr; // the bitmap's, not the image's
        XDestroyImage(image);
    }

    // An RGBA visual of 8 bits a colour that OpenGL can draw to, chosen on a connection of its own
    // that is closed at once: the GLX library keeps state for every connection it has seen and
    // closes it when the process ends, which would wait for ever on the event thread's connection
    // once that has been lost.
    std::optional<VisualID> openGlVisual()
    {
        // The same display string leads to the same server, so the id found here names the same
        // visual on the main connection. The pointer in info would not be usable there.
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
        // The lookup adds an entry of None for a shape not used before, so each font cursor is
        // created once and shared by all windows. The table above is indexed by the enumeration's
        // value: its order must follow SystemCursor, and a new enumerator needs its own row.
        Cursor& cursor = fontCursors_[system];
        if (cursor == None)
            cursor = XCreateFontCursor(display_, shapes[static_cast<int>(system)]);
        return cursor;
    }

    Cursor blankCursor()
    {
        if (blankCursor_ == None) {
            const char bits = 0;
            // One pixel with the value 0 serves as shape and as mask; a mask of 0 leaves the pixel
            // transparent. The server keeps its own copy for the cursor, so the bitmap can be
            // freed at once.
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
    // The window that owns our selections, receives converted data and stands as the source in
    // outgoing drags. It is not in windows_, so its events are not reported as those of an
    // application window.
    Window messageWindow_ = None;
    bool hasXfixes_ = false;
    int xfixesEventBase_ = 0;
    bool hasRandr15_ = false;
    int randrEventBase_ = 0;
    bool hasXinput2_ = false;
    int xiOpcode_ = 0;
    bool hasXtest_ = false;
    XIM inputMethod_ = nullptr;
    std::bitset<256> keysDown_;            // by key code, as the events so far left them
    ButtonSet xButtons_ = 0;               // the X buttons down, which the events' state does not carry
    KeyCode heldBack_ = 0;                 // the last key press that the input method took
    std::map<int, int> pressureValuators_; // by touch device: the pressure valuator's index, or -1
    std::map<int, PenDevice> pens_;        // by physical device
    // The time of the last pen event taken as a contact: the pointer's copy of it, which comes
    // with the same time, is not mouse input. 0 before any.
    Time penTime_ = 0;
    // Set by connectionLost and not cleared again; the object is of no further use then except to
    // be destroyed.
    bool lost_ = false;
    // Set when the wake pipe had something to read, in the main loop or inside a drag, and cleared
    // by takeWake().
    bool woken_ = false;
    std::map<Window, WindowRecord> windows_; // made here and not destroyed: they show the current cursor
    std::map<SystemCursor, Cursor> fontCursors_;
    Cursor blankCursor_ = None;
    Cursor currentCursor_ = None;

    std::optional<ClipboardOffer> offered_;     // while the application owns the clipboard
    std::optional<ClipboardOffer> dragOffered_; // while an outgoing drag runs
    // The foreign drag over one of our windows, from its XdndEnter to its leave or drop.
    struct Incoming
    {
        Window source;
        Window window;
        int version;
        std::vector<Atom> types;
        // The action the source last asked for in a position message. The drop message names none,
        // so it is judged by this one.
        Atom action = None;
    };
    std::optional<Incoming> incoming_;
    struct Outgoing
    {
        Window target = None;
        int targetVersion = 0;
        // True from sending a position until the target answers; dropOutgoing waits for it to
        // become false before it decides.
        bool statusPending = false;
        bool accepted = false;
        bool finished = false;
        // From the last XdndStatus, and for targets of version 5 replaced by what XdndFinished
        // says was done.
        Atom action = None;
    };
    std::optional<Outgoing> outgoing_;
    struct Transfer
    {
        Window requestor;
        Atom property;
        Atom type;
        std::string bytes;
        // How much has been sent so far. Once it equals the size, the next deletion by the
        // requestor is answered with the empty piece that ends the transfer.
        std::size_t offset;
    };
    std::vector<Transfer> transfers_; // incremental clipboard transfers under way

    struct DeviceContext
    {
        Window drawable;
        GC gc;
    };
    // Owns the contexts handed out as handles and tells valid handles from others.
    std::set<DeviceContext*> contexts_;
    std::set<SharedBitmap*> bitmaps_;
    bool hasShm_ = false;
    std::map<int, GC> imageGcs_; // by depth, for putting bitmaps
};

} // namespace

std::unique_ptr<DisplayConnection> DisplayConnection::open(bool sharedMemory)
{
    // Installed before the display is opened, so that errors from the first request on are
    // counted. Both handlers hold for the whole process, including connections that other
    // libraries open.
    XSetErrorHandler(&countError);
    XSetIOErrorHandler(&ignoreIoError);
    // A null name means the display that the environment names. Without one, or when it cannot be
    // reached, the caller gets null.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    int wake[2];
    // Both ends must not block: the loops that drain the pipe read until nothing is left, and
    // wake() must return even when the pipe is full. Closing on exec keeps child programs from
    // inheriting the descriptors.
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<XConnection>(display, wake[0], wake[1], sharedMemory);
}

} // namespace windowing
