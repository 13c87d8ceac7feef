// Bytes from a host program's async-replies pipe as the engine reads its notifications: one after
// another until the bytes end. Only exceptions of the stream family may come out.
#include "pluginhost/lib/PluginHostNotifications.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    base::core::MemoryInputStream in(data, size);
    try {
        while (!in.atEnd())
            pluginhost::PluginHostNotification::read(nullptr, in);
    } catch (const base::core::IOException&) {
    }
    return 0;
}
