// Bytes from a host program as the engine reads reply bodies and instance descriptions: the first
// byte chooses the reader (creation reply, I/O reply, state, parameter), the rest is its input.
// Only exceptions of the stream family may come out.
#include "pluginhost/lib/PluginHostReplies.h"

#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    base::core::MemoryInputStream in(data + 1, size - 1);
    try {
        switch (data[0] % 4) {
        case 0:
            pluginhost::CreatePluginInstanceReply::read(in);
            break;
        case 1:
            pluginhost::DefineIoReply::read(in);
            break;
        case 2:
            pluginhost::PluginInstanceState::read(in);
            break;
        default:
            pluginhost::ParameterInfo::read(in);
            break;
        }
    } catch (const base::core::IOException&) {
    }
    return 0;
}
