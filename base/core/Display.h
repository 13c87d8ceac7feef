#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace base::core {

// The effective dots per inch of the primary display, as the user's desktop sets it (the X
// resource "Xft.dpi" of the display that DISPLAY names); nothing when there is no display, no X
// library or no such setting. Opens a connection to the display for the question. One thread.
std::optional<std::int32_t> primaryDisplayDpi();

// "Xft.dpi" in X resource text of lines "name:\tvalue", a fraction cut; nothing when the text has
// no such line or its value is no number from 1 to 10000.
std::optional<std::int32_t> dpiFromResources(const std::string& resources);

} // namespace base::core
