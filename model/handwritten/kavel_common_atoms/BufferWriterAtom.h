#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BufferWriterAtomBase.h"

#include "engine/core/processors/buffers/BufferAtomProcessors.h"

#include <memory>
#include <vector>

namespace kvl::common_atoms {

class BufferReaderAtom;

// The length and the slot the processors are built with (declared ahead of the class, so that its
// creator finds them).
engine::BufferWriterSettings processorSettings(const BufferWriterAtomBase& atom);

// Writes its input into a named circular buffer (name, buffer_length seconds, mode) that buffer
// reader atoms read with a delay. Each new writer processor puts its buffer into the atom's slot;
// whenever the writer's processors are rebuilt, its readers are rebuilt with them, so that they
// read the new buffer (the old one lives on while a reader still holds it).
//
// Readers name their writer through a weak relationship, a plain pointer. So that none of them
// is left pointing at a deleted writer, the writer knows the readers that hold it and empties
// their "buffer" once it is let go (prepareForDeletion) or destroyed.
//
// Model thread only.
class BufferWriterAtom : public AtomOf<BufferWriterAtomBase, engine::BufferWriterAtomProcessor>
{
public:
    BufferWriterAtom() = default;
    BufferWriterAtom(const BufferWriterAtom&) = delete;
    BufferWriterAtom& operator=(const BufferWriterAtom&) = delete;
    ~BufferWriterAtom() override;

    bool prepareForDeletion() override;
    // The writer's processors, then a new processor set for every reader that has a node.
    std::unique_ptr<kvl::mirror::ProcessorSet> createProcessors() override;

    // Where the current writer processor's buffer is kept.
    const std::shared_ptr<engine::CircularBufferSlot>& slot() const noexcept { return slot_; }

    // The readers that hold this writer, in the order they took it.
    const std::vector<BufferReaderAtom*>& readers() const noexcept { return readers_; }

private:
    friend class BufferReaderAtom;

    void detachReaders();

    std::vector<BufferReaderAtom*> readers_;
    std::shared_ptr<engine::CircularBufferSlot> slot_ = std::make_shared<engine::CircularBufferSlot>();
};

} // namespace kvl::common_atoms
