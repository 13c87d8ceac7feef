#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"

#include <cstdint>
#include <memory>

namespace kvl::mirror {

class AbstractAtomNode;
struct ProcessorSet;

// What an atom node asks of its atom model object (the model's Atom implements it). Model thread
// only: the node asks while it is built and synchronised, never while processing.
class AtomModel
{
public:
    // 1, or the enclosing generic module's polyphony when the atom runs per voice there.
    virtual std::int32_t voiceCount() const = 0;
    // Whether the atom runs per voice in its generic module.
    virtual bool isPolyphonic() const = 0;
    // Whether processors are to be built now.
    virtual bool wantsProcessors() const = 0;
    // The record of the atom's processors: creator, port kinds, rate shift (from "oversampling"),
    // the engine's format, the atom as owner.
    virtual std::unique_ptr<engine::ProcessorCreationRecord> makeCreationRecord() = 0;
    // One processor per voice (one when the atom does not support voices), from a new record; none
    // when one of them cannot be made, which leaves the node disabled.
    virtual std::unique_ptr<ProcessorSet> createProcessors() = 0;

protected:
    ~AtomModel() = default;
};

// What an enclosing generic module node offers the atom nodes inside it; it answers the atoms'
// queryParentChain. Audio thread.
class AtomHost
{
public:
    // The per-voice activity flags (non-zero = the voice sounds), one per voice; null when the
    // module keeps none.
    virtual const std::int32_t* voiceActivity() = 0;
    // An atom's processors were replaced: its connections are to be made again.
    virtual void atomProcessorsChanged(AbstractAtomNode* atom) = 0;

protected:
    ~AtomHost() = default;
};

} // namespace kvl::mirror
