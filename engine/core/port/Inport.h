#pragma once

#include "engine/core/port/PortKind.h"

namespace engine {

class Outport;

// A component's input: the outport it is connected to (its source), and a buffer pointer cached
// at connection. Processors read their inputs through Outport::resolvedBuffer of the source at
// processing time, which follows links made after the connection.
//
// Connected and disconnected on the audio thread by the owning component's connectInport.
class Inport
{
public:
    Inport() = default;
    Inport(const Inport&) = delete;
    Inport& operator=(const Inport&) = delete;

    // Connects to the outport; false when it is the source already (nothing changes).
    virtual bool connect(const Outport* outport) = 0;
    virtual void disconnect() noexcept
    {
        source_ = nullptr;
        cachedBuffer_ = nullptr;
    }
    virtual bool isConnected() const noexcept { return source_ != nullptr; }
    virtual ~Inport();

    // The inport of a kind: audio, event or discrete parameter; null for other kinds.
    static Inport* create(PortKind kind);

    const Outport* source() const noexcept { return source_; }
    const void* cachedBuffer() const noexcept { return cachedBuffer_; }

protected:
    // The event inports' connection: the source's own buffer, not followed along links.
    bool connectCachingOwnBuffer(const Outport* outport) noexcept;

    const Outport* source_ = nullptr;
    const void* cachedBuffer_ = nullptr;
};

// Caches the buffer the source resolves to when it connects.
class AudioInport : public Inport
{
public:
    bool connect(const Outport* outport) override;
};

class EventInport : public Inport
{
public:
    bool connect(const Outport* outport) override { return connectCachingOwnBuffer(outport); }
};

class DiscreteParameterInport : public Inport
{
public:
    bool connect(const Outport* outport) override { return connectCachingOwnBuffer(outport); }
};

} // namespace engine
