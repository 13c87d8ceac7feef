#pragma once

// The record of one window of the library: what the application set on it (size hints, state,
// caption areas) and the Java object that receives its events. Made by the creating natives,
// found by window id, freed when the window is destroyed. Event thread only.
#include "native/desktop-windowing/DisplayConnection.h"

#include <jni.h>

#include <vector>

namespace windowing {

enum WindowState : int { stateNormal = 0, stateMaximized = 1, stateMinimized = 2, stateFullscreen = 3 };

// A part of the client area that acts as the window's caption: client pixels, right and bottom
// exclusive. Identifiers are unique within one window.
struct CaptionArea
{
    int id = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const CaptionArea&) const = default;
};

struct NativeWindow
{
    bool mouseInside = false;
    bool iconic = false; // as last reported
    bool hasSizeHints = false;
    int state = stateNormal;
    int minimumWidth = 0;
    int minimumHeight = 0;
    int maximumWidth = 0;
    int maximumHeight = 0;
    WindowKind kind = WindowKind::titled;
    jobject javaWindow = nullptr; // global reference
    // Where the window was before it went fullscreen, to go back to.
    Rectangle savedArea;
    bool savedMaximized = false;
    std::vector<CaptionArea> captionAreas; // in insertion order

    // With remove, takes out the area of that identifier (if any); otherwise the new area takes
    // the place of the one with the same identifier, or is appended.
    void addOrRemoveCaptionArea(bool remove, int id, int x, int y, int width, int height);
};

// Sets the window's state (0 normal, 1 maximized, 2 minimized, 3 fullscreen) through the window
// manager. Leaving fullscreen puts the window back where it was first; asking for fullscreen
// again while in it changes nothing, so the place saved first is the one restored. Other values
// change only the stored state.
void setWindowState(DisplayConnection& connection, WindowId id, NativeWindow& window, int state);

} // namespace windowing
