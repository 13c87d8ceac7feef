#pragma once

// The desktop's measures that the application asks for by their Windows index numbers. Plain
// code over the monitors.
#include "native/desktop-windowing/Screens.h"

#include <vector>

namespace windowing {

// The measure of the index: the primary monitor's size (0, 1), the border (5, 6), the double-click
// rectangle (36, 37), the swapped-buttons flag (23), the mouse's buttons (43), the drag threshold
// (68, 69), the virtual screen's origin and size (76 to 79) and the monitor count (80). Any other
// index gives 0, as Windows does for indices it does not know.
int systemMetric(int index, const std::vector<Monitor>& monitors);

} // namespace windowing
