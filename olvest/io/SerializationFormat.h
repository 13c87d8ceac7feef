#pragma once

#include "olvest/io/ObjectInput.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/io/ObjectOutput.h"

#include "olvest/core/definitions/Model.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"

namespace base::core {
class TextEncoding;
}

namespace olvest::io {

// Makes the object input and output of one encoding over byte streams.
class SerializationFormat : public base::core::Object
{
public:
    virtual base::core::SmartPtr<ObjectInput>
    createInput(const base::core::SmartPtr<base::core::InputStream>& stream) = 0;
    virtual base::core::SmartPtr<ObjectOutput>
    createOutput(const base::core::SmartPtr<base::core::OutputStream>& stream) = 0;
    // The text encoding of a text format; null for a binary one.
    virtual const base::core::TextEncoding* getTextEncoding() const = 0;
};

} // namespace olvest::io

namespace olvest::core {

// The compact binary encoding as a format. Inputs read with the format's model and read options;
// without options they read with defaultReadOptions. A format without a model only writes.
class CompactBinarySerializationFormat : public io::SerializationFormat
{
public:
    CompactBinarySerializationFormat(const base::core::SmartPtr<Model>& model = nullptr,
                                     const base::core::SmartPtr<const ReadOptions>& options = nullptr);

    base::core::SmartPtr<io::ObjectInput>
    createInput(const base::core::SmartPtr<base::core::InputStream>& stream) override;
    base::core::SmartPtr<io::ObjectOutput>
    createOutput(const base::core::SmartPtr<base::core::OutputStream>& stream) override;
    const base::core::TextEncoding* getTextEncoding() const override { return nullptr; }

    // The process-wide instance without model and options, for writing objects into byte arrays.
    static CompactBinarySerializationFormat& instance();

private:
    base::core::SmartPtr<Model> model_;
    base::core::SmartPtr<const ReadOptions> options_;
};

} // namespace olvest::core
