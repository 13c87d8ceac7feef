// Bytes of the engine's "main" pipe as the host program's request thread reads them: requests one
// after another until the bytes end. Only exceptions of the stream family may come out.
#include "pluginhost/RemotePluginHostProxyHandler.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    base::core::MemoryInputStream in(data, size);
    try {
        while (!in.atEnd())
            pluginhost::readPluginHostRequest(nullptr, in);
    } catch (const base::core::IOException&) {
    }
    return 0;
}
