// The weak link between buffer readers and their writer, kept from both ends, and the buffer the
// writer's processors share with the readers'.

#include "kavel_common_atoms/BufferReaderAtom.h"
#include "kavel_common_atoms/BufferWriterAtom.h"

#include "engine/mirror/atoms/ProcessorSet.h"

#include <algorithm>

namespace kvl::common_atoms {

engine::BufferWriterSettings processorSettings(const BufferWriterAtomBase& atom)
{
    // The slot belongs to the hand-written class, so the generated base has to be cast down; an
    // atom that isn't a BufferWriterAtom gets a null slot.
    const auto* writer = dynamic_cast<const BufferWriterAtom*>(&atom);
    return {atom.getBufferLength(), writer ? writer->slot() : nullptr};
}

engine::BufferReaderSettings processorSettings(const BufferReaderAtomBase& atom)
{
    const BufferWriterAtom* writer = atom.getBuffer();
    // The reader is handed the buffer held at this moment, not the slot, so a later buffer reaches
    // it only through new processors.
    return {ordinalOf(atom.getInterpolationMode()), writer ? writer->slot()->buffer : nullptr};
}

std::unique_ptr<kvl::mirror::ProcessorSet> BufferWriterAtom::createProcessors()
{
    // The writer's set comes first: its processors fill the slot that the readers' settings then
    // read.
    auto set = AtomOf<BufferWriterAtomBase, engine::BufferWriterAtomProcessor>::createProcessors();
    for (BufferReaderAtom* reader : readers_)
        reader->postProcessorSet();
    return set;
}

BufferWriterAtom::~BufferWriterAtom()
{
    detachReaders();
}

bool BufferWriterAtom::prepareForDeletion()
{
    detachReaders();
    return AtomOf<BufferWriterAtomBase, engine::BufferWriterAtomProcessor>::prepareForDeletion();
}

void BufferWriterAtom::detachReaders()
{
    std::vector<BufferReaderAtom*> readers;
    // Emptying the list first means a second call, from the destructor after prepareForDeletion,
    // finds no readers to notify.
    readers.swap(readers_);
    for (BufferReaderAtom* reader : readers)
        reader->writerGone();
    // No reader reads a buffer whose writer has gone.
    slot_->buffer.reset();
}

BufferReaderAtom::~BufferReaderAtom()
{
    // Without this the writer would keep a dangling pointer and call it on its next rebuild.
    if (followed_)
        std::erase(followed_->readers_, this);
}

void BufferReaderAtom::setBuffer(BufferWriterAtom* target)
{
    AtomOf<BufferReaderAtomBase, engine::BufferReaderAtomProcessor>::setBuffer(target);
    followBuffer();
}

void BufferReaderAtom::afterRead(const olvest::core::ReadOptions& options)
{
    AtomOf<BufferReaderAtomBase, engine::BufferReaderAtomProcessor>::afterRead(options);
    followBuffer();
}

void BufferReaderAtom::clonedFrom(olvest::core::ModelObject* source)
{
    AtomOf<BufferReaderAtomBase, engine::BufferReaderAtomProcessor>::clonedFrom(source);
    followBuffer();
}

void BufferReaderAtom::followBuffer()
{
    // followed_ is the writer holding this registration, buffer_ the one the field names; when
    // they agree, nothing is registered twice or rebuilt.
    if (followed_ == buffer_)
        return;
    if (followed_)
        std::erase(followed_->readers_, this);
    followed_ = buffer_;
    if (followed_)
        followed_->readers_.push_back(this);
    postProcessorSet();
}

void BufferReaderAtom::writerGone()
{
    // Both are cleared before posting, so settings read from here on carry no buffer. The writer
    // has already dropped its list, so nothing is erased there.
    buffer_ = nullptr;
    followed_ = nullptr;
    postProcessorSet();
}

} // namespace kvl::common_atoms
