// Bytes of a worker pipe as the host program's worker thread reads them, with no instance behind
// any id: every process command is answered with 0. Only exceptions of the stream family may come
// out, and the answers are exactly four bytes per process command read whole.
#include "pluginhost/RemotePluginHostProxyHandler.h"

#include "base/core/BufferedOutputStream.h"
#include "base/core/Exception.h"
#include "base/core/MemoryInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    base::core::MemoryInputStream in(data, size);
    std::vector<std::uint8_t> answers;
    base::core::BufferedOutputStream out(
        base::core::SmartPtr<base::core::OutputStream>::fromNew(new base::core::VectorOutputStream(answers)),
        64);
    const std::atomic<bool> stop{false};
    try {
        pluginhost::serveWorkerCommands(in, out, stop, [](std::int32_t, auto&&) { return false; });
    } catch (const base::core::IOException&) {
    }
    out.flush();
    for (std::uint8_t byte : answers)
        if (byte != 0)
            std::abort();
    return 0;
}
