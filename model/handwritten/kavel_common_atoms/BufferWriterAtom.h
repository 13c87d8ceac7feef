#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BufferWriterAtomBase.h"

#include <vector>

namespace kvl::common_atoms {

class BufferReaderAtom;

// Writes its input into a named circular buffer (name, buffer_length seconds, mode) that buffer
// reader atoms read with a delay. Its processor is still to come: until then it asks for none and
// its node idles.
//
// Readers name their writer through a weak relationship, a plain pointer. So that none of them
// is left pointing at a deleted writer, the writer knows the readers that hold it and empties
// their "buffer" once it is let go (prepareForDeletion) or destroyed.
//
// Model thread only.
class BufferWriterAtom : public IdleAtomOf<BufferWriterAtomBase>
{
public:
    BufferWriterAtom() = default;
    BufferWriterAtom(const BufferWriterAtom&) = delete;
    BufferWriterAtom& operator=(const BufferWriterAtom&) = delete;
    ~BufferWriterAtom() override;

    bool prepareForDeletion() override;

    // The readers that hold this writer, in the order they took it.
    const std::vector<BufferReaderAtom*>& readers() const noexcept { return readers_; }

private:
    friend class BufferReaderAtom;

    void detachReaders();

    std::vector<BufferReaderAtom*> readers_;
};

} // namespace kvl::common_atoms
