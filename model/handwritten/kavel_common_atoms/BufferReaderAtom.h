#pragma once

#include "kavel_common_atoms/AtomGlue.h"
#include "kavel_common_atoms/BufferReaderAtomBase.h"

namespace kvl::common_atoms {

class BufferWriterAtom;

// Reads, with a delay, the circular buffer of the writer atom that its "buffer" names (weakly:
// the reader keeps no reference, and the writer empties the field when it goes; see
// BufferWriterAtom). Its processor is still to come: until then it asks for none and its node
// idles.
//
// A writer set from the application is stored like one read with the document, so the reader
// always names the writer that the application's document names.
//
// Model thread only.
class BufferReaderAtom : public IdleAtomOf<BufferReaderAtomBase>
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

    // Moves this reader's registration to the writer its field holds.
    void followBuffer();
    // The writer is going: the field and the registration are emptied, without notification.
    void writerGone();

    BufferWriterAtom* followed_ = nullptr;
};

} // namespace kvl::common_atoms
