/*
 * Turns a port index and an outport into a connection change, then tells the processor through its
 * hooks, and reports faults without passing the assertion's exception on.
 */
#include "engine/core/graph/Processor.h"

#include "engine/core/port/Inport.h"

#include "base/core/Assertion.h"
#include "base/core/Exception.h"

namespace engine {

void Processor::connectInport(std::int32_t port, const Outport* outport)
{
    Inport* inport = getInport(port);
    if (!inport)
        return;
    if (outport) {
        if (inport->connect(outport))
            inportConnected(port);
    } else if (inport->isConnected()) {
        // Disconnecting comes first, so the hook runs once the inport has let go of its outport.
        inport->disconnect();
        inportDisconnected(port);
    }
}

void reportProcessorFault(const base::core::String& message, const char* sourcePath, std::int32_t line)
{
    if (!base::core::assertionsEnabled.load(std::memory_order_relaxed))
        return;
    try {
        // Only the assertion's exception type is caught; other exceptions pass through.
        base::core::assertionFailed(base::core::String("false"), message, sourcePath, line, nullptr);
    } catch (const base::core::AssertionFailedException&) {
        // Reported; the processor keeps what it had.
    }
}

} // namespace engine
