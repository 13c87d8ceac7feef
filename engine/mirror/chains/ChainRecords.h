#pragma once
// Creation records and small helpers shared by the chain, mixer and send nodes. Model thread for
// the records; the forwarding helper on the audio thread.

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/Processable.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/Outport.h"
#include "engine/mirror/ComponentNode.h"

namespace kvl::core::chain_parts {

template <class P>
engine::ProcessorCreationRecord recordOf(engine::PortKindList inputs, engine::PortKindList outputs,
                                         engine::ProcessingFormat format)
{
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record, &engine::ProcessorCreatorSingleton<P>::instance(), inputs, outputs, 0,
                               format);
    return record;
}

// Whether following `from`'s links reaches `port` (`from` itself included).
inline bool leadsTo(const engine::Outport* from, const engine::Outport* port) noexcept
{
    for (const engine::Outport* p = from; p; p = p->link())
        if (p == port)
            return true;
    return false;
}

// Moves a virtual outport's forwarding to `target`, unless that would make a cycle (the target's
// chain already passes through the port): then the forwarding stays and the answer is false.
inline bool forward(engine::Outport& port, const engine::Outport* target) noexcept
{
    if (leadsTo(target, &port))
        return false;
    port.setLink(target);
    return true;
}

// Runs a component or processor when it has a routine.
inline void runIfAny(engine::Processable* part, const engine::BlockContext& context)
{
    if (part && !part->processFunction().isNone())
        part->processFunction()(context);
}

} // namespace kvl::core::chain_parts
