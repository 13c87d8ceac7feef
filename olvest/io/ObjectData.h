#pragma once

#include "olvest/io/ObjectOptions.h"
#include "olvest/io/SerializationException.h"
#include "olvest/io/SerializationFormat.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/Model.h"
#include "olvest/core/objects/ModelObject.h"

#include "base/core/SmartPtr.h"

#include <cstdint>
#include <vector>

// Object graphs as byte vectors: the form in which objects travel inside protocol values and change
// requests, and in which the document arrives with the login response.

namespace olvest::core {

// Reads one graph whose root is expectedClass or a subclass of it from bytes, through an input the
// format makes over them; classes are resolved in expectedClass's model. Errors as readObject's,
// except that data cut short is a SerializationException too.
base::core::SmartPtr<ModelObject>
readObjectFromStream(const ClassDefinition& expectedClass, const std::vector<std::uint8_t>& bytes,
                     io::SerializationFormat& format, const base::core::SmartPtr<const ReadOptions>& options);
// The same in the compact binary encoding.
base::core::SmartPtr<ModelObject> readObjectFromData(const ClassDefinition& expectedClass,
                                                     const std::vector<std::uint8_t>& bytes,
                                                     const base::core::SmartPtr<const ReadOptions>& options);
// A graph of any class of the model.
base::core::SmartPtr<ModelObject> readObjectFromData(const Model& model,
                                                     const std::vector<std::uint8_t>& bytes,
                                                     const base::core::SmartPtr<const ReadOptions>& options);

// Appends the graph below object to bytes, through an output the format makes over them. A stream
// error is reported as an illegal state and ends the write, leaving what was written; the
// serialization errors of the graph itself (one too large or too deep to be read back) pass.
void writeObjectToData(ModelObject* object, std::vector<std::uint8_t>& bytes, io::SerializationFormat& format,
                       const WriteOptions& options);

} // namespace olvest::core
