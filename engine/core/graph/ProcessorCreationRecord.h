#pragma once

#include "engine/core/port/PortKind.h"

#include "base/core/String.h"

#include <cstdint>
#include <initializer_list>
#include <new>
#include <span>
#include <typeinfo>

namespace engine {

class EngineServices;

class Processable;
class ProcessorCreator;

// Up to 64 port kinds in port order. A component with more ports is not supported: append refuses
// the 65th kind.
struct PortKindList
{
    static constexpr std::int32_t capacity = 64;

    PortKindList() = default;
    PortKindList(std::initializer_list<PortKind> kinds);

    // False (and nothing stored) when the list is full.
    bool append(PortKind kind) noexcept;
    std::span<const PortKind> view() const noexcept { return {kinds, static_cast<std::size_t>(count)}; }

    PortKind kinds[capacity] = {};
    std::int32_t count = 0;
};

// {voice count, voice index}: what a node hands to processor creation. A monophonic processor gets
// {0, 0} or {1, 0}.
struct ProcessorCreationParameters
{
    std::int32_t voiceCount = 0;
    std::int32_t voiceIndex = 0;
};

// The engine's processing format that processors are built for: its sample rate (Hz) and the most
// frames a slice has, and the engine's services (meter memory, settings) that they use. Processors
// size their buffers and fades from it; there is no process-wide engine to ask. Without services
// (null) processors run with the default settings and write no meters.
struct ProcessingFormat
{
    std::int32_t sampleRate = 44100;
    std::int32_t blockSize = 1024;
    const EngineServices* services = nullptr;
};

// The object a record is made for, as the factory that reads it knows it (the atom a processor
// belongs to); the engine only carries it. A factory finds its own type with dynamic_cast.
class ProcessorOwner
{
protected:
    ProcessorOwner() = default;
    ProcessorOwner(const ProcessorOwner&) = default;
    ProcessorOwner& operator=(const ProcessorOwner&) = default;
    virtual ~ProcessorOwner() = default;
};

// What a processor factory is told to build: the rate (the processor runs at 2^rateShift times
// the engine rate, so its outports hold block size << rateShift frames), its port kinds, the
// factory, the engine's format and the model object the record was made for. Built on the model
// thread, kept by the node while its processors live.
struct ProcessorCreationRecord
{
    std::int32_t rateShift = 0;
    ProcessingFormat format;
    PortKindList inputs;
    PortKindList outputs;
    const ProcessorCreator* creator = nullptr;
    ProcessorOwner* owner = nullptr;
};

// Fills the record: kinds, creator, rate shift and format; owner null. Returns the destination.
ProcessorCreationRecord& makeCreationRecord(ProcessorCreationRecord& destination,
                                            const ProcessorCreator* creator, const PortKindList& inputKinds,
                                            const PortKindList& outputKinds, std::int32_t rateShift,
                                            ProcessingFormat format = {});

// The factory of one processor class; an atom's model class hands out its processor's creator.
// Creators live until the process ends and are read-only.
class ProcessorCreator
{
public:
    // Constructs the processor in `memory` (64-byte aligned and large enough); null memory gives
    // null.
    virtual Processable* constructInPlace(void* memory, const ProcessorCreationRecord& record,
                                          const ProcessorCreationParameters& parameters) const = 0;
    // A new processor in 64-byte aligned memory of its own (delete frees it); null when out of
    // memory.
    virtual Processable* create(const ProcessorCreationRecord& record,
                                const ProcessorCreationParameters& parameters) const = 0;
    // The processor's class name, as "engine::BoolAttributeProcessor".
    virtual base::core::String typeName() const = 0;

protected:
    ~ProcessorCreator() = default;
};

// The demangled name of a type, as "engine::BoolAttributeProcessor".
base::core::String demangledTypeName(const std::type_info& type);

// The creator of processor class P: P(const ProcessorCreationRecord&, const
// ProcessorCreationParameters&). One function-static instance per class, created on first use.
template <typename P> class ProcessorCreatorSingleton final : public ProcessorCreator
{
public:
    static const ProcessorCreatorSingleton& instance()
    {
        static const ProcessorCreatorSingleton creator;
        return creator;
    }

    Processable* constructInPlace(void* memory, const ProcessorCreationRecord& record,
                                  const ProcessorCreationParameters& parameters) const override
    {
        return memory ? new (memory) P(record, parameters) : nullptr;
    }
    Processable* create(const ProcessorCreationRecord& record,
                        const ProcessorCreationParameters& parameters) const override
    {
        return new (std::nothrow) P(record, parameters);
    }
    base::core::String typeName() const override { return demangledTypeName(typeid(P)); }

private:
    ProcessorCreatorSingleton() = default;
};

} // namespace engine
