/*
 * Wraps a byte vector in a memory stream, lets a serialization format build an object input or
 * output over it, and hands that to readObject or writeObject. The readers form a chain: the one
 * taking a model picks the expected class, the one taking a class supplies a compact binary
 * format, and both end in readObjectFromStream. Running out of bytes becomes a serialization
 * error, while a stream error during a write becomes a reported illegal state.
 */
#include "olvest/io/ObjectData.h"

#include "olvest/io/ObjectGraph.h"

#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/schema/CoreModuleDefinition.h"

#include "base/core/Exception.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

namespace olvest::core {

using base::core::SmartPtr;

namespace {

// definition must already belong to a module that is part of a model, since both links are
// followed unchecked.
Model& modelOf(const ClassDefinition& definition)
{
    return *definition.getModule()->getModel();
}

} // namespace

SmartPtr<ModelObject> readObjectFromStream(const ClassDefinition& expectedClass,
                                           const std::vector<std::uint8_t>& bytes,
                                           io::SerializationFormat& format,
                                           const SmartPtr<const ReadOptions>& options)
{
    SmartPtr<io::ObjectInput> input =
        format.createInput(SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)));
    try {
        return readObject(*input, modelOf(expectedClass), &expectedClass, *options);
    } catch (const base::core::EOSException& end) {
        // The data is all there is: unlike a connection's end, its end inside the graph means the
        // data is cut short.
        throw io::SerializationException("The object data ends inside its graph.", &end);
    }
}

SmartPtr<ModelObject> readObjectFromData(const ClassDefinition& expectedClass,
                                         const std::vector<std::uint8_t>& bytes,
                                         const SmartPtr<const ReadOptions>& options)
{
    // The format lives for this one call only, tied to the class's model and the caller's options.
    CompactBinarySerializationFormat format(SmartPtr<Model>(&modelOf(expectedClass)), options);
    return readObjectFromStream(expectedClass, bytes, format, options);
}

SmartPtr<ModelObject> readObjectFromData(const Model& model, const std::vector<std::uint8_t>& bytes,
                                         const SmartPtr<const ReadOptions>& options)
{
    return readObjectFromData(*model.getCoreModule()->getObjectClass(), bytes, options);
}

void writeObjectToData(ModelObject* object, std::vector<std::uint8_t>& bytes, io::SerializationFormat& format,
                       const WriteOptions& options)
{
    try {
        // Created inside the try, so that a stream error while the output is being set up is
        // caught as well.
        SmartPtr<io::ObjectOutput> output = format.createOutput(
            SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
        writeObject(object, *output, options);
    } catch (const base::core::IOException& error) {
        static ReportSite site{"ModelObject", __LINE__};
        reportIllegalState(error.getMessage(), site);
    }
}

} // namespace olvest::core
