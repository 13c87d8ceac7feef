#pragma once
// Creation records and small helpers shared by the chain, mixer and send nodes. Model thread for
// the records and the delay handovers; the forwarding helper on the audio thread.

#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/Processable.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/Outport.h"
#include "engine/core/processors/delay/DelayLine.h"
#include "engine/core/processors/delay/Handover.h"
#include "engine/core/processors/delay/NoteDelayQueue.h"
#include "engine/mirror/ComponentNode.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror::chain_parts {

template <class P>
engine::ProcessorCreationRecord recordOf(engine::PortKindList inputs, engine::PortKindList outputs,
                                         engine::ProcessingFormat format)
{
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record, &engine::ProcessorCreatorSingleton<P>::instance(), inputs, outputs, 0,
                               format);
    return record;
}

// What a delay message hands over, built on the model thread: the stereo audio line and the note
// queue of a delay of `delay` frames (an engine::Handover each, holding none for no delay).
inline engine::OwnedObject* stereoDelayLineFor(std::int32_t delay)
{
    return new engine::Handover<engine::DelayLine>(delay > 0 ? engine::makeDelayLine(delay, 2) : nullptr);
}
inline engine::OwnedObject* noteDelayQueueFor(std::int32_t delay)
{
    return new engine::Handover<engine::NoteDelayQueue>(delay > 0 ? std::make_unique<engine::NoteDelayQueue>()
                                                                  : nullptr);
}
// What a delay message handed over, for the processor to swap with the one it holds; null when
// the object is no handover of a T.
template <class T> std::unique_ptr<T>* handedOver(engine::OwnedObject* object) noexcept
{
    auto* handover = dynamic_cast<engine::Handover<T>*>(object);
    return handover ? &handover->object : nullptr;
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

} // namespace kvl::mirror::chain_parts
