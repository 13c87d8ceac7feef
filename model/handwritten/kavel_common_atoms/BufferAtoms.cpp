// The weak link between buffer readers and their writer, kept from both ends.

#include "kavel_common_atoms/BufferReaderAtom.h"
#include "kavel_common_atoms/BufferWriterAtom.h"

#include <algorithm>

namespace kvl::common_atoms {

BufferWriterAtom::~BufferWriterAtom()
{
    detachReaders();
}

bool BufferWriterAtom::prepareForDeletion()
{
    detachReaders();
    return IdleAtomOf<BufferWriterAtomBase>::prepareForDeletion();
}

void BufferWriterAtom::detachReaders()
{
    std::vector<BufferReaderAtom*> readers;
    readers.swap(readers_);
    for (BufferReaderAtom* reader : readers)
        reader->writerGone();
}

BufferReaderAtom::~BufferReaderAtom()
{
    if (followed_)
        std::erase(followed_->readers_, this);
}

void BufferReaderAtom::setBuffer(BufferWriterAtom* target)
{
    IdleAtomOf<BufferReaderAtomBase>::setBuffer(target);
    followBuffer();
}

void BufferReaderAtom::afterRead(const olvest::core::ReadOptions& options)
{
    IdleAtomOf<BufferReaderAtomBase>::afterRead(options);
    followBuffer();
}

void BufferReaderAtom::clonedFrom(olvest::core::ModelObject* source)
{
    IdleAtomOf<BufferReaderAtomBase>::clonedFrom(source);
    followBuffer();
}

void BufferReaderAtom::followBuffer()
{
    if (followed_ == buffer_)
        return;
    if (followed_)
        std::erase(followed_->readers_, this);
    followed_ = buffer_;
    if (followed_)
        followed_->readers_.push_back(this);
}

void BufferReaderAtom::writerGone()
{
    buffer_ = nullptr;
    followed_ = nullptr;
}

} // namespace kvl::common_atoms
