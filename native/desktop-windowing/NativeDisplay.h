#pragma once

// The display record: the connection to the display server, the event thread that runs its loop
// inside Win32Display's processEvents, the runnables handed to that thread, and the records of the
// library's windows. One per display, made by create and never freed; the current one is the one
// whose processEvents started last.
//
// Threads: post() and waitUntilInitialized() from any thread; everything else on the event thread
// (and, before it starts, on the thread that made the display).
#include "native/desktop-windowing/DisplayConnection.h"
#include "native/desktop-windowing/MouseInput.h"
#include "native/desktop-windowing/NativeWindow.h"

#include <jni.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace windowing {

class NativeDisplay final : private EventSink
{
public:
    explicit NativeDisplay(std::unique_ptr<DisplayConnection> connection);

    DisplayConnection& connection() noexcept { return *connection_; }

    // "beginScreenEditing", one "addScreen" per monitor, "endScreenEditing" on the receiver.
    void reportScreens(JNIEnv* env, jobject receiver);

    // Runs the event thread on the calling thread until the connection to the display is lost.
    void processEvents(JNIEnv* env, jobject displayObject);
    void waitUntilInitialized();

    // Hands the runnable to the event thread, which runs it after those posted before it and then
    // deletes the global reference made here. Raises java.lang.Error and returns false while no
    // event loop runs (not started yet, or ended).
    bool post(JNIEnv* env, jobject runnable);

    // Runs the event loop on the event thread (events, runnables) until the descriptor is
    // readable; false once the connection to the display is lost. For the modal waits of the
    // dialogs and the outgoing drag.
    bool dispatchUntilReadable(int descriptor);

    // Runs an outgoing drag of the offer to its end (the event loop keeps running) and reports its
    // outcome through "finishedDrop" on the Win32Display object.
    void runOutgoingDrag(const ClipboardOffer& offer, bool byTouch);

    // The Win32Display object whose processEvents runs; nullptr outside it.
    jobject displayObject() const noexcept { return displayObject_; }
    JNIEnv* eventEnvironment() const noexcept { return env_; }

    // Windows: the record made with the window, found by its id; nullptr for any other id.
    WindowId createWindow(JNIEnv* env, jobject javaWindow, const WindowSpec& spec);
    void disposeWindow(JNIEnv* env, WindowId id);
    NativeWindow* window(WindowId id) noexcept;

    // A touch or pen contact on the window, as the display connection delivers it (and tests with
    // records of their own): the window's callback of the phase, or the mouse input that a drag
    // started by touch follows. Event thread only.
    bool pointerEvent(WindowId window, PointerPhase phase, const PointerRecord& record) override;

private:
    enum class LoopState { notStarted, running, ended };

    void clipboardChanged() override;
    void windowActivated(WindowId window) override;
    void windowDestroyed(WindowId window) override;
    void eventHandled() override;
    // The window procedure (WindowProcedure.cpp): the window's events become its callbacks.
    void windowEvent(const WindowEvent& event) override;
    void mouseEvent(const MouseEvent& event) override;
    void keyEvent(WindowId window, const KeyRecord& key) override;
    void screensChanged() override;
    int dragEvent(const DragEvent& event) override;
    void runPending() override;
    // A press of the left button on a titled window's caption or border: hands the pointer to the
    // window manager's move or resize and returns true.
    bool startedMoveResize(const MouseEvent& event, const NativeWindow& record);

    void runPosted();
    void reportClipboardContents();
    void dropWindow(JNIEnv* env, WindowId id);

    std::unique_ptr<DisplayConnection> connection_;
    JNIEnv* env_ = nullptr;           // the event thread's
    jobject displayObject_ = nullptr; // valid while processEvents runs

    std::mutex mutex_;
    std::condition_variable initializedChanged_;
    bool initialized_ = false;
    LoopState loopState_ = LoopState::notStarted;
    std::deque<jobject> posted_; // global references, in posting order

    std::map<WindowId, std::unique_ptr<NativeWindow>> windows_;
    DoubleClickTracker clicks_;
    int pointerX_ = -1; // the screen position of the last mouse event
    int pointerY_ = -1;
};

// The display whose event thread started last; nullptr before any.
NativeDisplay* currentDisplay() noexcept;

// Raises the library's java.lang.Error with the message.
void throwWindowingError(JNIEnv* env, const char* message) noexcept;

} // namespace windowing
