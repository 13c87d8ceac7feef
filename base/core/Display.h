#pragma once

#include <cstdint>
#include <optional>

namespace base::core {

// The effective dots per inch of the primary display, as the user's desktop sets it (the X
// resource "Xft.dpi" of the display that DISPLAY names); nothing when there is no display, no X
// library or no such setting. Opens a connection to the display for the question. One thread.
std::optional<std::int32_t> primaryDisplayDpi();

} // namespace base::core
