package com.tenvol.desktop_windowing;

/** The callbacks of top-level windows, recorded with the window's id. */
public class Win32TopLevelWindowHandle extends Win32WindowHandle {
    public void handleExposedEvent(int x, int y, int width, int height) {
        record("handleExposedEvent " + x + " " + y + " " + width + " " + height);
    }

    public void handleMouseButtonPressedEvent(int modifiers, boolean capsLock, int button, int x, int y, int screenX, int screenY, int doubleClick) {
        record("handleMouseButtonPressedEvent " + modifiers + " " + capsLock + " " + button + " " + x + " " + y + " " + screenX + " " + screenY + " " + doubleClick);
    }

    public void handleMouseButtonReleasedEvent(int modifiers, boolean capsLock, int button, int x, int y, int screenX, int screenY, int one) {
        record("handleMouseButtonReleasedEvent " + modifiers + " " + capsLock + " " + button + " " + x + " " + y + " " + screenX + " " + screenY + " " + one);
    }

    public void handleMouseMovedEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY) {
        record("handleMouseMovedEvent " + modifiers + " " + capsLock + " " + x + " " + y + " " + screenX + " " + screenY);
    }

    public void handleMouseWheelEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY, int delta, boolean horizontal) {
        record("handleMouseWheelEvent " + modifiers + " " + capsLock + " " + x + " " + y + " " + screenX + " " + screenY + " " + delta + " " + horizontal);
    }

    public void handleMouseEnterEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY) {
        record("handleMouseEnterEvent " + modifiers + " " + capsLock + " " + x + " " + y + " " + screenX + " " + screenY);
    }

    public void handleMouseExitEvent(int modifiers, boolean capsLock, int x, int y, int screenX, int screenY) {
        record("handleMouseExitEvent " + modifiers + " " + capsLock + " " + x + " " + y + " " + screenX + " " + screenY);
    }

    public void handleTouchPressedEvent(int modifiers, boolean capsLock, int pointer, int x, int y, int screenX, int screenY, int left, int right, int top, int bottom, boolean pressureValid, int pressure) {
        record("handleTouchPressedEvent " + modifiers + " " + capsLock + " " + pointer + " " + x + " " + y + " " + screenX + " " + screenY + " " + left + " " + right + " " + top + " " + bottom + " " + pressureValid + " " + pressure);
    }

    public void handleTouchReleasedEvent(int modifiers, boolean capsLock, int pointer, int x, int y, int screenX, int screenY, int left, int right, int top, int bottom, boolean pressureValid, int pressure) {
        record("handleTouchReleasedEvent " + modifiers + " " + capsLock + " " + pointer + " " + x + " " + y + " " + screenX + " " + screenY + " " + left + " " + right + " " + top + " " + bottom + " " + pressureValid + " " + pressure);
    }

    public void handleTouchUpdateEvent(int modifiers, boolean capsLock, int pointer, int x, int y, int screenX, int screenY, int left, int right, int top, int bottom, boolean pressureValid, int pressure) {
        record("handleTouchUpdateEvent " + modifiers + " " + capsLock + " " + pointer + " " + x + " " + y + " " + screenX + " " + screenY + " " + left + " " + right + " " + top + " " + bottom + " " + pressureValid + " " + pressure);
    }

    public void handlePenPressedEvent(int modifiers, boolean capsLock, int flags, int pointer, int x, int y, int screenX, int screenY, boolean pressureValid, int pressure) {
        record("handlePenPressedEvent " + modifiers + " " + capsLock + " " + flags + " " + pointer + " " + x + " " + y + " " + screenX + " " + screenY + " " + pressureValid + " " + pressure);
    }

    public void handlePenReleasedEvent(int modifiers, boolean capsLock, int flags, int pointer, int x, int y, int screenX, int screenY, boolean pressureValid, int pressure) {
        record("handlePenReleasedEvent " + modifiers + " " + capsLock + " " + flags + " " + pointer + " " + x + " " + y + " " + screenX + " " + screenY + " " + pressureValid + " " + pressure);
    }

    public void handlePenUpdateEvent(int modifiers, boolean capsLock, int flags, int pointer, int x, int y, int screenX, int screenY, boolean pressureValid, int pressure) {
        record("handlePenUpdateEvent " + modifiers + " " + capsLock + " " + flags + " " + pointer + " " + x + " " + y + " " + screenX + " " + screenY + " " + pressureValid + " " + pressure);
    }

    public void handleKeyPressedEvent(int modifiers, boolean capsLock, int virtualKey, int keyCode, int usKeyCode, int character, boolean repeat, boolean characterSent) {
        record("handleKeyPressedEvent " + modifiers + " " + capsLock + " " + virtualKey + " " + keyCode + " " + usKeyCode + " " + character + " " + repeat + " " + characterSent);
    }

    public void handleKeyReleasedEvent(int modifiers, boolean capsLock, int virtualKey, int keyCode, int usKeyCode, int character) {
        record("handleKeyReleasedEvent " + modifiers + " " + capsLock + " " + virtualKey + " " + keyCode + " " + usKeyCode + " " + character);
    }

    public void handleCharEvent(int modifiers, int character, int zero) {
        record("handleCharEvent " + modifiers + " " + character + " " + zero);
    }

    public void handleWindowMovedEvent(int x, int y) {
        record("handleWindowMovedEvent " + x + " " + y);
    }

    public void handleWindowResizedEvent(int width, int height) {
        record("handleWindowResizedEvent " + width + " " + height);
    }

    public void handleDragEnterEvent() {
        record("handleDragEnterEvent");
    }

    public void startExternalDragText(String text) {
        record("startExternalDragText " + text);
    }

    public void startExternalDragFile(String files) {
        record("startExternalDragFile " + files.length() + " " + files.replace('\0', '|'));
    }

    /** The answer of the drag callbacks; the tests set it. */
    public static int dragAnswer = 0;

    public int handleDragOverEvent(int x, int y, int proposal, int modifiers, boolean capsLock) {
        record("handleDragOverEvent " + x + " " + y + " " + proposal + " " + modifiers + " " + capsLock);
        return dragAnswer;
    }

    public void handleDragExitEvent() {
        record("handleDragExitEvent");
    }

    public int handleDropEvent(int proposal, int modifiers, boolean capsLock) {
        record("handleDropEvent " + proposal + " " + modifiers + " " + capsLock);
        return dragAnswer;
    }

    public void handleActivatedEvent() {
        record("handleActivatedEvent");
    }

    public void handleDeactivatedEvent() {
        record("handleDeactivatedEvent");
    }

    public void handleWindowCloseRequestEvent() {
        record("handleWindowCloseRequestEvent");
    }

    public void handleWindowIconifiedEvent() {
        record("handleWindowIconifiedEvent");
    }

    public void handleWindowMaximizedEvent() {
        record("handleWindowMaximizedEvent");
    }

    public void handleWindowFullscreenEvent() {
        record("handleWindowFullscreenEvent");
    }

    public void handleWindowRestoredEvent() {
        record("handleWindowRestoredEvent");
    }

    public int handleDpiChanged(int dpiX, int dpiY, int x, int y, int width, int height) {
        record("handleDpiChanged " + dpiX + " " + dpiY + " " + x + " " + y + " " + width + " " + height);
        return 0;
    }
}
