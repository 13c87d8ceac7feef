// The display's DPI from the X resource database, through the X library loaded when first asked.
#include "base/core/Display.h"

#include "base/core/DynamicLibrary.h"
#include "base/core/Exception.h"

#include <cstdlib>
#include <string>

namespace base::core {

namespace {

// The three calls of libX11 that read the resource string of the display's root window.
class XLibrary final : public DynamicLibrary
{
public:
    void* (*openDisplay)(const char*) = nullptr;
    char* (*resourceManagerString)(void*) = nullptr;
    int (*closeDisplay)(void*) = nullptr;

private:
    void resolveSymbols() override
    {
        openDisplay = reinterpret_cast<void* (*)(const char*)>(getSymbol("XOpenDisplay"));
        resourceManagerString = reinterpret_cast<char* (*)(void*)>(getSymbol("XResourceManagerString"));
        closeDisplay = reinterpret_cast<int (*)(void*)>(getSymbol("XCloseDisplay"));
    }
};

} // namespace

// Returns the first usable Xft.dpi entry. "Xft.dpi:\t96" gives 96, since strtod skips the tab, and
// 143.7 is cut to 143. An entry without a number or out of range does not end the search.
std::optional<std::int32_t> dpiFromResources(const std::string& resources)
{
    std::size_t at = 0;
    while (at < resources.size()) {
        std::size_t end = resources.find('\n', at);
        if (end == std::string::npos)
            end = resources.size();
        const std::string line = resources.substr(at, end - at);
        // For a last line without a newline this goes one past the size, which ends the loop.
        at = end + 1;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || line.substr(0, colon) != "Xft.dpi")
            continue;
        const char* value = line.c_str() + colon + 1;
        char* rest = nullptr;
        const double dpi = std::strtod(value, &rest);
        // The range check comes before the cast, which would be undefined for a value that no
        // 32-bit integer holds; a NaN fails it too.
        if (rest != value && dpi >= 1 && dpi <= 10000)
            return static_cast<std::int32_t>(dpi);
    }
    return std::nullopt;
}

std::optional<std::int32_t> primaryDisplayDpi()
{
    // Static, so the library stays loaded and later calls skip the loading and the symbol lookup.
    static XLibrary x;
    try {
        x.load(String("libX11.so.6"));
    } catch (const IOException&) {
        return std::nullopt;
    }
    if (!x.openDisplay)
        return std::nullopt;
    void* display = x.openDisplay(nullptr);
    if (!display)
        return std::nullopt;
    std::optional<std::int32_t> dpi;
    // The string belongs to the display: it is parsed before closeDisplay and not freed here. It
    // is null when the server holds no resources.
    if (const char* resources = x.resourceManagerString(display))
        dpi = dpiFromResources(resources);
    x.closeDisplay(display);
    return dpi;
}

} // namespace base::core
