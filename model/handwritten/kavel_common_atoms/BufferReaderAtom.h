#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BufferReaderAtomBase.h"

#include "engine/core/processors/buffers/BufferAtomProcessors.h"

namespace kvl::common_atoms {

class BufferWriterAtom;

// The interpolation and the writer's current buffer the processors are built with (declared ahead
// of the class, so that its creator finds them).
engine::BufferReaderSettings processorSettings(const BufferReaderAtomBase& atom);

// Reads, with a delay, the circular buffer of the writer atom that its "buffer" names (weakly:
// the reader keeps no reference, and the writer empties the field when it goes; see
// BufferWriterAtom). A new writer, or none, rebuilds the reader's processors; so does every
// rebuild of the writer's.
//
// A writer set from the application is stored like one read with the document, so the reader
// always names the writer that the application's document names.
//
// Model thread only.
class BufferReaderAtom : public AtomOf<BufferReaderAtomBase, engine::BufferReaderAtomProcessor>
{
public:
    BufferReaderAtom() = default;
    BufferReaderAtom(const BufferReaderAtom&) = delete;
    BufferReaderAtom& operator=(const BufferReaderAtom&) = delete;
    ~BufferReaderAtom() override;

    void setBuffer(BufferWriterAtom* target) override;
    // A read or a copy stores the writer in the field directly: the reader then makes itself
    // known to it.
    void afterRead(const olvest::core::ReadOptions& options) override;
    void clonedFrom(olvest::core::ModelObject* source) override;

private:
    friend class BufferWriterAtom;

    // Moves this reader's registration to the writer its field holds; a change rebuilds the
    // processors.
    void followBuffer();
    // The writer is going: the field and the registration are emptied, without notification.
    void writerGone();

    BufferWriterAtom* followed_ = nullptr;
};

} // namespace kvl::common_atoms
