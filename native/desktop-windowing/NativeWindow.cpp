/*
 * Keeps a window's list of caption areas and turns a requested state number into calls on the
 * display connection. Both functions work on the NativeWindow record they are given. A state
 * change first undoes fullscreen, then applies the new state; the area and maximized flag saved on
 * entering fullscreen wait in the record for the call that leaves it.
 */
#include "native/desktop-windowing/NativeWindow.h"

#include <algorithm>

namespace windowing {

void NativeWindow::addOrRemoveCaptionArea(bool remove, int id, int x, int y, int width, int height)
{
    const auto same = std::find_if(captionAreas.begin(), captionAreas.end(),
                                   [id](const CaptionArea& area) { return area.id == id; });
    if (remove) {
        if (same != captionAreas.end())
            captionAreas.erase(same);
        return;
    }
    // The size becomes exclusive edges: x 10 with width 80 gives right 90.
    const CaptionArea area{id, x, y, x + width, y + height};
    if (same != captionAreas.end())
        *same = area;
    else
        captionAreas.push_back(area);
}

void setWindowState(DisplayConnection& connection, WindowId id, NativeWindow& window, int state)
{
    const bool wasFullscreen = window.state == stateFullscreen;
    if (wasFullscreen && state == stateFullscreen)
        return;
    window.state = state;
    if (wasFullscreen) {
        connection.setFullscreen(id, false);
        if (window.savedMaximized)
            connection.setMaximized(id, true);
        else
            connection.moveResize(id, window.savedArea, true, true);
    }
    switch (state) {
    case stateNormal:
        connection.restoreFromIconic(id);
        // If fullscreen was entered from maximized, this takes back the setMaximized(true) made
        // just above.
        connection.setMaximized(id, false);
        break;
    case stateMaximized:
        connection.restoreFromIconic(id);
        connection.setMaximized(id, true);
        break;
    case stateMinimized:
        connection.iconify(id);
        break;
    case stateFullscreen: {
        // Where the window cannot be read, it stays as it is (the state is stored already).
        const std::optional<Rectangle> area = connection.geometry(id);
        if (!area)
            return;
        // Both values are read before setFullscreen, as they describe the place to return to.
        window.savedArea = *area;
        window.savedMaximized = connection.isMaximized(id);
        connection.setFullscreen(id, true);
        break;
    }
    default:
        break;
    }
}

} // namespace windowing
