/*
 * Gathers the primary rectangle and the bounding box of all monitors in one pass, then answers the
 * index from them or from constants.
 */
#include "native/desktop-windowing/SystemMetrics.h"

#include <algorithm>
#include <climits>

namespace windowing {

int systemMetric(int index, const std::vector<Monitor>& monitors)
{
    Rectangle primary;
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    for (const Monitor& monitor : monitors) {
        // A flagged monitor wins wherever it stands; with none flagged, the first of non-zero
        // width stays.
        if (monitor.primary || primary.width == 0)
            primary = monitor.area;
        left = std::min(left, monitor.area.x);
        top = std::min(top, monitor.area.y);
        // Monitors at x -1920 (1920 wide) and 0 (2560 wide) give right 2560, so width 4480.
        right = std::max(right, monitor.area.x + monitor.area.width);
        bottom = std::max(bottom, monitor.area.y + monitor.area.height);
    }
    // Otherwise the starting extremes would remain and right - left would overflow.
    if (monitors.empty())
        left = top = right = bottom = 0;
    switch (index) {
    case 0:
        return primary.width;
    case 1:
        return primary.height;
    case 5:
    case 6:
        return 1;
    case 36:
    case 37:
    case 68:
    case 69:
        return 4;
    case 43:
        return 3;
    case 76:
        return left;
    case 77:
        return top;
    case 78:
        return right - left;
    case 79:
        return bottom - top;
    case 80:
        return static_cast<int>(monitors.size());
    default:
        return 0;
    }
}

} // namespace windowing
