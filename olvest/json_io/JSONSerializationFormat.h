#pragma once

#include "base/core/IndentationFormat.h"

#include "olvest/io/ObjectOptions.h"
#include "olvest/io/SerializationFormat.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/Model.h"
#include "olvest/core/objects/ModelObject.h"

#include "base/core/SmartPtr.h"
#include "base/core/String.h"

namespace olvest::json_io {

// The JSON-like object text as a serialization format: inputs are JSONStreamingObjectInput over a
// JSONScanner, outputs JSONStreamingObjectOutput over an IndentableOutput (tab indents), text in
// UTF-8. Immutable; one process-wide instance, shared by all threads.
class JSONSerializationFormat : public io::SerializationFormat
{
public:
    // A scanning failure on the first token is a ScannerException.
    base::core::SmartPtr<io::ObjectInput>
    createInput(const base::core::SmartPtr<base::core::InputStream>& stream) override;
    base::core::SmartPtr<io::ObjectOutput>
    createOutput(const base::core::SmartPtr<base::core::OutputStream>& stream) override;
    const base::core::TextEncoding* getTextEncoding() const override;

    // Made on first use (and at start), never released.
    static JSONSerializationFormat& instance();
};

// Reads the one object graph of the text, whose root is expectedClass or a subclass of it, as the
// change requests that carry JSON-like text do; only white space may follow it. Every failure is a
// SerializationException whose message names where in the text it was found: the reader's own errors, and the
// object model's (an unknown class, a value of the wrong kind, a missing property) at the class, key or value
// read last, with the model's error as the cause.
base::core::SmartPtr<core::ModelObject> readObjectFromText(const base::core::String& text,
                                                           const core::Model& model,
                                                           const core::ClassDefinition* expectedClass,
                                                           const core::ReadOptions& options);

// The graph below root as JSON-like text, indented as format says (by default a tab a level).
base::core::String writeObjectToText(
    core::ModelObject* root, const core::WriteOptions& options,
    const base::core::IndentationFormat& format = base::core::IndentationFormat::defaultFormat());

// No indentation: each property on a line of its own at the start. The same graph in half the text
// of the default for a deep one (request data sent many times a second).
const base::core::IndentationFormat& flatFormat() noexcept;

} // namespace olvest::json_io
