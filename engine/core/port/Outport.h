#pragma once

#include "engine/core/port/PortKind.h"

#include <cstdint>

namespace engine {

// Where a component's output lives: an outport either owns a buffer (an AudioBuffer or an event
// buffer) or links to another outport (a "virtual" outport that passes another one through).
// Exactly one of the two is set in a valid outport. Readers reach the data at the end of the chain
// of links, at processing time; a chain never loops back on itself (resolution does not check).
//
// Links and inports hold pointers to const outports: only an outport's owner writes its buffer,
// through its own (non-const) outport, never a reader through a link or a connection. That keeps
// the shared silent outports silent.
//
// Ports are created on the model thread while their owner is not yet reachable; linking,
// resolution and buffer access happen on the thread running the owner.
class Outport
{
public:
    Outport(const Outport&) = delete;
    Outport& operator=(const Outport&) = delete;
    virtual ~Outport();

    // Exactly one of own buffer and link is set.
    virtual bool isValid() const noexcept { return (buffer_ != nullptr) != (link_ != nullptr); }

    // The outport of a kind with its buffer: audio kinds a buffer of `frames` frames (1, 2 or 4
    // channels), event kinds an event buffer of capacity 64, discrete parameters a
    // DiscreteParameterOutport of capacity 64; null for "no port" and unknown codes.
    static Outport* create(PortKind kind, std::int32_t frames);

    // The last outport of the chain that starts at `outport` (null for null).
    static const Outport* resolve(const Outport* outport) noexcept
    {
        if (!outport)
            return nullptr;
        while (outport->link_)
            outport = outport->link_;
        return outport;
    }
    // The own buffer of that last outport; null when there is none.
    static const void* resolvedBuffer(const Outport* outport) noexcept
    {
        const Outport* last = resolve(outport);
        return last ? last->buffer_ : nullptr;
    }

    const Outport* link() const noexcept { return link_; }
    // Forwards this outport to another one (null removes the link).
    void setLink(const Outport* target) noexcept { link_ = target; }
    bool hasOwnBuffer() const noexcept { return buffer_ != nullptr; }
    // The own buffer: writable only through the owner's non-const outport.
    const void* ownBuffer() const noexcept { return buffer_; }
    void* ownBuffer() noexcept { return buffer_; }

protected:
    Outport() = default;

    void* buffer_ = nullptr; // owned by the subclass that set it
    const Outport* link_ = nullptr;
};

} // namespace engine
