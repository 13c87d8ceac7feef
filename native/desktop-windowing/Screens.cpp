/*
 * Computes both resolutions and the scale without failing, falling back where data is missing.
 */
#include "native/desktop-windowing/Screens.h"

#include <cmath>

namespace windowing {

Screen screenOf(const Monitor& monitor, std::optional<int> xftDpi) noexcept
{
    const int effective = xftDpi.value_or(defaultDpi);
    int raw = defaultDpi;
    // Guards the division; 2560 pixels over 597 mm give 108.9, so 109.
    if (monitor.widthMillimetres > 0 && monitor.area.width > 0)
        raw = static_cast<int>(std::lround(monitor.area.width * 25.4 / monitor.widthMillimetres));
    return {monitor.primary, monitor.area, static_cast<double>(effective), static_cast<double>(raw),
            effective * (1.0 / 96)};
}

} // namespace windowing
