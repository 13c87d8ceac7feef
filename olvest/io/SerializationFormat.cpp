/*
 * Binds the compact binary reader and writer to byte streams, making a new input or output for
 * each call. The model and read options given to the constructor go to the inputs; outputs need
 * only the stream.
 */
#include "olvest/io/SerializationFormat.h"

#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"

namespace olvest::core {

using base::core::SmartPtr;

CompactBinarySerializationFormat::CompactBinarySerializationFormat(const SmartPtr<Model>& model,
                                                                   const SmartPtr<const ReadOptions>& options)
    : model_(model), options_(options)
{
}

SmartPtr<io::ObjectInput>
CompactBinarySerializationFormat::createInput(const SmartPtr<base::core::InputStream>& stream)
{
    // Chosen anew on each call, so options_ stays null in a format made without options. Wrapping
    // the shared defaults is possible because they hold a count of their own.
    const SmartPtr<const ReadOptions> options =
        options_ ? options_ : SmartPtr<const ReadOptions>(&defaultReadOptions());
    return SmartPtr<io::ObjectInput>(new CompactBinaryObjectInput(stream, model_, options));
}

SmartPtr<io::ObjectOutput>
CompactBinarySerializationFormat::createOutput(const SmartPtr<base::core::OutputStream>& stream)
{
    return SmartPtr<io::ObjectOutput>(new CompactBinaryObjectOutput(stream));
}

CompactBinarySerializationFormat& CompactBinarySerializationFormat::instance()
{
    // Counted like every format, and never released.
    static CompactBinarySerializationFormat& format = []() -> CompactBinarySerializationFormat& {
        auto* created = new CompactBinarySerializationFormat();
        // Keeps the count above zero when callers wrap and drop the instance.
        created->addReference();
        return *created;
    }();
    return format;
}

} // namespace olvest::core
