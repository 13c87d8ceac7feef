#pragma once

#include "olvest/io/SerializationException.h"

#include "base/core/String.h"
#include "base/core/UUID.h"

#include <cstdint>
#include <vector>

namespace olvest::io {

class ObjectInput;

// The kind of one serialized value. A reader reports the kind of the value that is there
// (ObjectInput::nextValueType); the property that reads it asks that kind to read the value as the
// kind it stores (readAsInt32, ...) or to skip it. The conversions each kind overrides are all the
// tolerance there is between data and schema: every other conversion throws
// CannotConvertTypeException before anything is read.
//
// One immutable instance per kind, reached through its class's instance() and compared by
// identity; usable from any thread.
class TypeIdentifier
{
public:
    explicit constexpr TypeIdentifier(const char* name) noexcept : name_(name) {}
    TypeIdentifier(const TypeIdentifier&) = delete;
    TypeIdentifier& operator=(const TypeIdentifier&) = delete;
    virtual ~TypeIdentifier() = default;

    // Consumes one value of this kind.
    virtual void skip(ObjectInput& input) const = 0;
    virtual std::int32_t readAsInt32(ObjectInput& input) const;
    virtual std::int64_t readAsInt64(ObjectInput& input) const;
    virtual float readAsFloat(ObjectInput& input) const;
    virtual double readAsDouble(ObjectInput& input) const;
    virtual base::core::String readAsString(ObjectInput& input) const;
    virtual std::int32_t readAsObjectReference(ObjectInput& input) const;
    virtual base::core::String readAsExternalReference(ObjectInput& input) const;
    virtual bool readAsBool(ObjectInput& input) const;
    virtual void readAsBoolArray(ObjectInput& input, std::vector<bool>& values) const;
    virtual void readAsByteArray(ObjectInput& input, std::vector<std::int8_t>& values) const;
    virtual void readAsInt16Array(ObjectInput& input, std::vector<std::int16_t>& values) const;
    virtual void readAsInt32Array(ObjectInput& input, std::vector<std::int32_t>& values) const;
    virtual void readAsInt64Array(ObjectInput& input, std::vector<std::int64_t>& values) const;
    virtual void readAsFloatArray(ObjectInput& input, std::vector<float>& values) const;
    virtual void readAsDoubleArray(ObjectInput& input, std::vector<double>& values) const;
    virtual void readAsStringArray(ObjectInput& input, std::vector<base::core::String>& values) const;
    virtual base::core::UUID readAsUUID(ObjectInput& input) const;

    base::core::String getName() const { return base::core::String(name_); }
    // The kind of that exact name, or null. The external-reference kind is not found by name.
    static const TypeIdentifier* forName(const base::core::String& name);

protected:
    [[noreturn]] void cannotConvertTo(const TypeIdentifier& target) const;

private:
    // ASCII.
    const char* name_;
};

// A value of one kind asked for as another kind that it does not convert to.
class CannotConvertTypeException : public SerializationException
{
public:
    CannotConvertTypeException(const TypeIdentifier& source, const TypeIdentifier& target);
    CannotConvertTypeException* clone() const override { return new CannotConvertTypeException(*this); }

    const TypeIdentifier& getSourceType() const noexcept { return *source_; }
    const TypeIdentifier& getTargetType() const noexcept { return *target_; }

private:
    const TypeIdentifier* source_;
    const TypeIdentifier* target_;
};

// A text read as a UUID that is not one.
class InvalidUUIDException : public SerializationException
{
public:
    explicit InvalidUUIDException(const base::core::String& text);
    InvalidUUIDException* clone() const override { return new InvalidUUIDException(*this); }

    const base::core::String& getText() const noexcept { return text_; }

private:
    base::core::String text_;
};

// The kinds. Each class has exactly one instance, initialized before the program runs (no guard
// to test when a reader compares against instance() per value).
#define OLVEST_TYPE_IDENTIFIER(Name, text, Overrides)                                                        \
    class Name##TypeIdentifier final : public TypeIdentifier                                                 \
    {                                                                                                        \
    public:                                                                                                  \
        static const Name##TypeIdentifier& instance() noexcept { return instance_; }                         \
        void skip(ObjectInput& input) const override;                                                        \
        Overrides                                                                                            \
                                                                                                             \
            private : constexpr Name##TypeIdentifier() noexcept                                              \
            : TypeIdentifier(text)                                                                           \
        {                                                                                                    \
        }                                                                                                    \
        static const Name##TypeIdentifier instance_;                                                         \
    };                                                                                                       \
    inline constinit const Name##TypeIdentifier Name##TypeIdentifier::instance_;

#define OLVEST_NUMBER_CONVERSIONS                                                                            \
    std::int32_t readAsInt32(ObjectInput& input) const override;                                             \
    std::int64_t readAsInt64(ObjectInput& input) const override;                                             \
    float readAsFloat(ObjectInput& input) const override;                                                    \
    double readAsDouble(ObjectInput& input) const override;

OLVEST_TYPE_IDENTIFIER(Byte, "byte", OLVEST_NUMBER_CONVERSIONS)
OLVEST_TYPE_IDENTIFIER(Int16, "int16", OLVEST_NUMBER_CONVERSIONS)
OLVEST_TYPE_IDENTIFIER(Int32, "int32", OLVEST_NUMBER_CONVERSIONS)
OLVEST_TYPE_IDENTIFIER(Int64, "int64", OLVEST_NUMBER_CONVERSIONS)
OLVEST_TYPE_IDENTIFIER(Bool, "bool",
                       OLVEST_NUMBER_CONVERSIONS bool readAsBool(ObjectInput& input) const override;
                       base::core::String readAsString(ObjectInput & input) const override;)
OLVEST_TYPE_IDENTIFIER(Float, "float", float readAsFloat(ObjectInput& input) const override;
                       double readAsDouble(ObjectInput& input) const override;
                       base::core::String readAsString(ObjectInput & input) const override;)
OLVEST_TYPE_IDENTIFIER(Double, "double", float readAsFloat(ObjectInput& input) const override;
                       double readAsDouble(ObjectInput& input) const override;
                       base::core::String readAsString(ObjectInput & input) const override;)
OLVEST_TYPE_IDENTIFIER(String, "string", base::core::String readAsString(ObjectInput& input) const override;
                       base::core::UUID readAsUUID(ObjectInput & input) const override;)
OLVEST_TYPE_IDENTIFIER(UUID, "UUID", base::core::UUID readAsUUID(ObjectInput& input) const override;)
OLVEST_TYPE_IDENTIFIER(Object, "object", )
OLVEST_TYPE_IDENTIFIER(ObjectReference, "object_ref",
                       std::int32_t readAsObjectReference(ObjectInput& input) const override;)
OLVEST_TYPE_IDENTIFIER(ExternalObjectReference, "ext_object_ref",
                       base::core::String readAsExternalReference(ObjectInput& input) const override;)
// Reported after the reader has consumed the null: skipping it reads nothing.
OLVEST_TYPE_IDENTIFIER(NullObject, "null", )
OLVEST_TYPE_IDENTIFIER(ObjectList, "object_list", )
OLVEST_TYPE_IDENTIFIER(ByteArray, "byte[]",
                       void readAsByteArray(ObjectInput& input, std::vector<std::int8_t>& values)
                           const override;)
OLVEST_TYPE_IDENTIFIER(Int16Array, "int16[]",
                       void readAsInt16Array(ObjectInput& input, std::vector<std::int16_t>& values)
                           const override;)
OLVEST_TYPE_IDENTIFIER(Int32Array, "int32[]",
                       void readAsInt32Array(ObjectInput& input, std::vector<std::int32_t>& values)
                           const override;)
OLVEST_TYPE_IDENTIFIER(Int64Array, "int64[]",
                       void readAsInt64Array(ObjectInput& input, std::vector<std::int64_t>& values)
                           const override;)
OLVEST_TYPE_IDENTIFIER(FloatArray, "float[]",
                       void readAsFloatArray(ObjectInput& input, std::vector<float>& values) const override;)
OLVEST_TYPE_IDENTIFIER(DoubleArray, "double[]",
                       void readAsDoubleArray(ObjectInput& input, std::vector<double>& values)
                           const override;)
OLVEST_TYPE_IDENTIFIER(StringArray, "string[]",
                       void readAsStringArray(ObjectInput& input, std::vector<base::core::String>& values)
                           const override;)
OLVEST_TYPE_IDENTIFIER(BoolArray, "bool[]",
                       void readAsBoolArray(ObjectInput& input, std::vector<bool>& values) const override;)
// Map from String keys to objects.
OLVEST_TYPE_IDENTIFIER(StringToObjectMap, "map<string,object>", )

#undef OLVEST_NUMBER_CONVERSIONS
#undef OLVEST_TYPE_IDENTIFIER

} // namespace olvest::io
