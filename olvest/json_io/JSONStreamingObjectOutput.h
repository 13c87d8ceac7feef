#pragma once

#include "olvest/io/ObjectOutput.h"

#include "base/core/IndentableOutput.h"
#include "base/core/SmartPtr.h"

#include <cstdint>
#include <vector>

namespace olvest::json_io {

// Writes object graphs as JSON-like text, one indentation tab per level:
//
//   {
//       class : "module.class(id)",
//       object_id : 1,
//       data :
//       {
//           "property(id)" : value,
//           ...
//       }
//   }
//
// Arrays of a fixed element type and maps sit in an envelope { type : "int32[]", data : ... },
// references in { object_ref : n } or { ext_object_ref : "text" }. Objects are numbered from 1 in
// the order they begin, as the graph writer numbers them. Reals are written so that they read back
// exactly; strings escape what the reader needs and every code point from U+0100 ("\u20ac", pairs
// of escapes above U+FFFF). Raises nothing of its own; the output's errors pass. One thread at a
// time; the caller balances every begin with its end.
class JSONStreamingObjectOutput : public io::ObjectOutput
{
public:
    explicit JSONStreamingObjectOutput(const base::core::SmartPtr<base::core::IndentableOutput>& output);

    void close() override;
    void flush() override;
    bool isBinary() const override { return false; }

    void writeByte(std::int8_t value) override;
    void writeInt16(std::int16_t value) override;
    void writeInt32(std::int32_t value) override;
    void writeInt64(std::int64_t value) override;
    void writeBool(bool value) override;
    void writeFloat(float value) override;
    void writeDouble(double value) override;
    void writeString(const base::core::String& value) override;
    void writeObjectReference(std::int32_t objectNumber) override;
    void writeExternalReference(const base::core::String& reference) override;
    void writeUUID(const base::core::UUID& value) override;

    void beginObject(std::int32_t classId, const base::core::String& qualifiedClassName) override;
    void endObject() override;
    void writeNull() override;
    void beginProperty(const base::core::String& name, std::int32_t memberId) override;
    void endProperty() override {}

    void writeByteArray(const std::vector<std::int8_t>& values) override;
    void writeInt16Array(const std::vector<std::int16_t>& values) override;
    void writeInt32Array(const std::vector<std::int32_t>& values) override;
    void writeInt64Array(const std::vector<std::int64_t>& values) override;
    void writeFloatArray(const std::vector<float>& values) override;
    void writeDoubleArray(const std::vector<double>& values) override;
    void writeStringArray(const std::vector<base::core::String>& values) override;
    void writeBoolArray(const std::vector<bool>& values) override;

    void beginList() override;
    void endList() override;
    void beginMap() override;
    void writeMapKey(const base::core::String& key) override;
    void endMap() override;

    // The text of a real that reads back as the same value: the shortest digits that do, in the
    // notation "%g" would choose, with ".0" after a whole number ("3.0", "100000.0", "1e+20",
    // "0.1", "NaN", "-Infinity"). Floats are written as the double they widen to.
    static base::core::String realText(double value);

private:
    enum class State : std::uint8_t { topLevel, inObject, inList, inMap };

    void print(const char* text);
    void print(const base::core::String& text);
    void println(const char* text);
    // The comma before every item of a list but the first.
    void separateListItem();
    // "name(id)", the name alone when the id is 0, the id alone when there is no name.
    void printNameAndId(const base::core::String& name, std::int32_t id);
    void printQuoted(const base::core::String& text);
    template <class Values, class WriteElement>
    void writeArray(const char* typeName, const Values& values, WriteElement writeElement);

    base::core::SmartPtr<base::core::IndentableOutput> output_;
    std::vector<State> states_;
    std::vector<bool> itemFirst_;
    std::vector<bool> propertyFirst_;
    std::int32_t nextObjectId_ = 1;
};

} // namespace olvest::json_io
