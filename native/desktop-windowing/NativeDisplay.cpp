/*
 * Runs the desktop's event loop and passes what happens there on to Java. processEvents keeps the
 * JNIEnv of its thread and waits in the connection, which is handed this object to report events
 * to; drags and dispatchUntilReadable run nested loops the same way. Other threads pass work in
 * through post, and runPosted runs it on the loop's thread. The queue, the loop state and the
 * initialized flag share one mutex, while the window records are used without it. Those records
 * own the global references to the Java windows.
 */
#include "native/desktop-windowing/NativeDisplay.h"

#include "native/desktop-windowing/CallbackTable.h"
#include "native/desktop-windowing/ClipboardData.h"

#include <atomic>
#include <poll.h>

namespace windowing {

namespace {

// Null until processEvents first runs.
std::atomic<NativeDisplay*> current{nullptr};

// Set by every clipboard change (and at start), cleared when the clipboard has been reported at a
// window's activation.
std::atomic<bool> clipboardChangedFlag{true};

// Both character types are 16-bit UTF-16 units, so the text is passed unconverted and its length
// counts units, not characters. NewString returns null with an exception pending when it fails, so
// callers have to test the result.
jstring newJavaString(JNIEnv* env, const std::u16string& text)
{
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

} // namespace

NativeDisplay* currentDisplay() noexcept
{
    // Pairs with the release store in processEvents: a thread that gets the pointer also sees the
    // object as it was built.
    return current.load(std::memory_order_acquire);
}

// ThrowNew only leaves the exception pending. Native code runs on after this call, and Java sees
// the exception once control returns to it.
void throwWindowingError(JNIEnv* env, const char* message) noexcept
{
    if (callbacks().error)
        env->ThrowNew(callbacks().error, message);
}

NativeDisplay::NativeDisplay(std::unique_ptr<DisplayConnection> connection)
    : connection_(std::move(connection))
{
}

// Java gets a begin call, one call for each monitor and an end call. An exception stops the
// sequence and stays pending for the caller, and the end call is then left out.
void NativeDisplay::reportScreens(JNIEnv* env, jobject receiver)
{
    const CallbackTable& table = callbacks();
    env->CallVoidMethod(receiver, table.beginScreenEditing);
    const std::optional<int> dpi = connection_->desktopDpi();
    for (const Monitor& monitor : connection_->monitors()) {
        // JNI forbids further method calls while an exception is pending; this catches one from
        // the begin call or from the monitor before.
        if (env->ExceptionCheck())
            return;
        const Screen screen = screenOf(monitor, dpi);
        env->CallVoidMethod(receiver, table.addScreen, static_cast<jboolean>(screen.primary), screen.area.x,
                            screen.area.y, screen.area.width, screen.area.height, screen.effectiveDpi,
                            screen.rawDpi, screen.scale);
    }
    if (!env->ExceptionCheck())
        env->CallVoidMethod(receiver, table.endScreenEditing);
}

// Blocks until the connection's wait returns false. displayObject is kept as passed, without a
// global reference, so it must not be used after this call.
void NativeDisplay::processEvents(JNIEnv* env, jobject displayObject)
{
    current.store(this, std::memory_order_release);
    env_ = env;
    displayObject_ = displayObject;
    {
        // Both values change under one lock, so a thread released by waitUntilInitialized finds
        // the loop running and can post at once.
        std::lock_guard lock(mutex_);
        initialized_ = true;
        loopState_ = LoopState::running;
    }
    initializedChanged_.notify_all();
    connection_->watchClipboard();
    while (connection_->waitAndDispatch(*this)) {
        if (connection_->takeWake())
            runPosted();
    }
    std::deque<jobject> neverRun;
    {
        // Ending the loop and emptying the queue in one locked step leaves no gap: a runnable
        // posted before it is taken along here, and a later one is refused by post.
        std::lock_guard lock(mutex_);
        loopState_ = LoopState::ended;
        neverRun.swap(posted_);
    }
    // These runnables are dropped without being run, but their global references still have to be
    // released.
    for (jobject runnable : neverRun)
        env->DeleteGlobalRef(runnable);
    displayObject_ = nullptr;
}

// A nested loop that keeps events and posted runnables going while the caller waits for data.
// False means that the connection ended first.
bool NativeDisplay::dispatchUntilReadable(int descriptor)
{
    while (true) {
        pollfd ready{descriptor, POLLIN, 0};
        // The zero timeout only looks; the waiting is done in waitAndDispatch, which gets the
        // descriptor as well. A closed other end also counts, since poll reports a hang-up
        // unasked.
        if (poll(&ready, 1, 0) > 0)
            return true;
        if (!connection_->waitAndDispatch(*this, descriptor))
            return false;
        if (connection_->takeWake())
            runPosted();
    }
}

void NativeDisplay::runPending()
{
    if (connection_->takeWake())
        runPosted();
}

void NativeDisplay::runOutgoingDrag(const ClipboardOffer& offer, bool byTouch)
{
    OutgoingDrag& drag = outgoingDrag();
    drag.lastMoveX = -1;
    drag.lastMoveY = -1;
    drag.state = byTouch ? OutgoingDrag::byTouch : OutgoingDrag::byMouse;
    if (byTouch) {
        // The drag follows a pressed left button, which the touch handling then moves and releases.
        connection_->synthesize({SyntheticInput::Kind::leftPress, drag.lastDownX, drag.lastDownY});
    }
    // Returns when the drag is over. The state goes back to none before Java is told, so code
    // called from finishedDrop no longer sees a running drag.
    const int outcome = connection_->runOutgoingDrag(offer, *this);
    drag.state = OutgoingDrag::none;
    if (displayObject_ && env_) {
        env_->CallVoidMethod(displayObject_, callbacks().finishedDrop, outcome);
        eventHandled();
    }
}

// For over and dropped the result is Java's answer; the other kinds, and windows without a Java
// object, give 0.
int NativeDisplay::dragEvent(const DragEvent& event)
{
    const NativeWindow* record = window(event.window);
    if (!record || !record->javaWindow)
        return 0;
    const CallbackTable& table = callbacks();
    jobject target = record->javaWindow;
    switch (event.kind) {
    case DragEvent::Kind::entered:
        // The data goes to Java before the enter event, so the window already knows the content
        // when the drag enters. Text and files are each sent if present.
        for (const auto& [data, method] : {std::pair{&event.text, table.startExternalDragText},
                                           std::pair{&event.files, table.startExternalDragFile}}) {
            if (!*data)
                continue;
            if (jstring value = newJavaString(env_, **data)) {
                env_->CallVoidMethod(target, method, value);
                env_->DeleteLocalRef(value);
            }
        }
        if (!env_->ExceptionCheck())
            env_->CallVoidMethod(target, table.handleDragEnterEvent);
        return 0;
    case DragEvent::Kind::over:
        return env_->CallIntMethod(target, table.handleDragOverEvent, event.screenX, event.screenY,
                                   event.proposal, event.modifiers, static_cast<jboolean>(event.capsLock));
    case DragEvent::Kind::left:
        env_->CallVoidMethod(target, table.handleDragExitEvent);
        return 0;
    case DragEvent::Kind::dropped:
        return env_->CallIntMethod(target, table.handleDropEvent, event.proposal, event.modifiers,
                                   static_cast<jboolean>(event.capsLock));
    }
    return 0;
}

void NativeDisplay::waitUntilInitialized()
{
    std::unique_lock lock(mutex_);
    // The condition covers a loop that started before this call as well as spurious wake-ups.
    initializedChanged_.wait(lock, [this] { return initialized_; });
}

// May be called from any thread. The runnable needs a global reference because a local one is
// valid only in the caller's thread and call. The queue then owns it, until runPosted or the end
// of processEvents deletes it.
bool NativeDisplay::post(JNIEnv* env, jobject runnable)
{
    jobject global = env->NewGlobalRef(runnable);
    {
        std::lock_guard lock(mutex_);
        // The state is tested and the runnable queued under one lock, so the loop cannot end in
        // between.
        if (loopState_ == LoopState::running && global) {
            posted_.push_back(global);
            connection_->wake();
            return true;
        }
    }
    if (global)
        env->DeleteGlobalRef(global);
    throwWindowingError(env, "Could not post async message to event loop thread");
    return false;
}

void NativeDisplay::runPosted()
{
    // One at a time from the queue: a runnable that waits in a nested loop (a dialog, a drag) lets
    // the ones after it run meanwhile, still in posting order.
    while (true) {
        jobject runnable = nullptr;
        {
            // The lock is held for the removal only, so a runnable may call post itself without a
            // deadlock.
            std::lock_guard lock(mutex_);
            if (posted_.empty())
                return;
            runnable = posted_.front();
            posted_.pop_front();
        }
        env_->CallVoidMethod(runnable, callbacks().run);
        env_->DeleteGlobalRef(runnable);
        // Clears an exception left by this runnable, so that the next one can be called.
        eventHandled();
    }
}

// An exception from Java is printed and dropped here, so it does not end the loop.
void NativeDisplay::eventHandled()
{
    if (env_->ExceptionOccurred()) {
        env_->ExceptionDescribe();
        env_->ExceptionClear();
    }
}

void NativeDisplay::clipboardChanged()
{
    // Relaxed order is enough because the flag guards no other data: the contents are read from
    // the connection when they are reported.
    clipboardChangedFlag.store(true, std::memory_order_relaxed);
}

void NativeDisplay::windowActivated(WindowId id)
{
    const NativeWindow* record = window(id);
    if (!record)
        return;
    env_->CallVoidMethod(record->javaWindow, callbacks().handleActivatedEvent);
    // The report waits for an activation without a pending exception.
    if (!env_->ExceptionCheck() && clipboardChangedFlag.load(std::memory_order_relaxed)) {
        reportClipboardContents();
        clipboardChangedFlag.store(false, std::memory_order_relaxed);
    }
}

void NativeDisplay::reportClipboardContents()
{
    const ClipboardContents contents = connection_->readClipboard();
    // What this application put on the clipboard itself is not reported back to it.
    if (contents.own || !displayObject_)
        return;
    const CallbackTable& table = callbacks();
    // Files win over text. A URI list that yields no paths reports nothing, even if text is there
    // too.
    if (contents.uriList) {
        const std::vector<std::u16string> paths = uriListPaths(*contents.uriList);
        if (paths.empty())
            return;
        jclass stringClass = env_->FindClass("java/lang/String");
        if (!stringClass)
            return;
        jstring empty = env_->NewStringUTF("");
        auto array =
            empty ? env_->NewObjectArray(static_cast<jsize>(paths.size()), stringClass, empty) : nullptr;
        // The loop is skipped when the array could not be made, and a failed string ends it; the
        // exception check below then keeps a partly filled array from Java.
        for (std::size_t i = 0; array && i < paths.size(); ++i) {
            jstring path = newJavaString(env_, paths[i]);
            if (!path)
                break;
            env_->SetObjectArrayElement(array, static_cast<jsize>(i), path);
            env_->DeleteLocalRef(path);
        }
        if (array && !env_->ExceptionCheck())
            env_->CallVoidMethod(displayObject_, table.handleUpdateClipboardContentsWithFile, array);
        // Releasing local references is allowed with an exception pending, so this runs on success
        // and failure alike.
        for (jobject local :
             {static_cast<jobject>(array), static_cast<jobject>(empty), static_cast<jobject>(stringClass)}) {
            if (local)
                env_->DeleteLocalRef(local);
        }
    } else if (contents.utf8Text) {
        jstring text = newJavaString(env_, clipboardText(*contents.utf8Text));
        if (!text)
            return;
        env_->CallVoidMethod(displayObject_, table.handleUpdateClipboardContentsWithText, text);
        env_->DeleteLocalRef(text);
    }
}

void NativeDisplay::windowDestroyed(WindowId id)
{
    dropWindow(env_, id);
}

WindowId NativeDisplay::createWindow(JNIEnv* env, jobject javaWindow, const WindowSpec& spec)
{
    auto record = std::make_unique<NativeWindow>();
    record->kind = spec.kind;
    record->state = spec.maximized ? stateMaximized : stateNormal;
    const WindowId id = connection_->createWindow(spec);
    // Tested before the global reference is made, so a failed creation leaves nothing to release.
    if (id == 0)
        return 0;
    record->javaWindow = env->NewGlobalRef(javaWindow);
    windows_[id] = std::move(record);
    // There is no touch interaction mode on this desktop.
    env->CallVoidMethod(javaWindow, callbacks().handleWindowUserInteractionModeEvent, JNI_FALSE);
    return id;
}

void NativeDisplay::disposeWindow(JNIEnv* env, WindowId id)
{
    connection_->destroyWindow(id);
    dropWindow(env, id);
}

// An unknown id is ignored, so disposeWindow and a later windowDestroyed for the same window can
// both come here.
void NativeDisplay::dropWindow(JNIEnv* env, WindowId id)
{
    const auto found = windows_.find(id);
    if (found == windows_.end())
        return;
    if (env && found->second->javaWindow)
        env->DeleteGlobalRef(found->second->javaWindow);
    windows_.erase(found);
}

// The map holds the records by pointer, so the result stays valid while other windows come and go,
// until dropWindow erases this one.
NativeWindow* NativeDisplay::window(WindowId id) noexcept
{
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.get();
}

} // namespace windowing
