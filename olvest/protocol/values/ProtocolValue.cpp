/*
 * Converts framework values to protocol values and back. createForValue tests the class of the
 * value kind by kind, and toValue switches on the id of the protocol value's definition to rebuild
 * the framework value. Both call themselves for the items of a list. Both depend on the endpoint
 * passed as context: it decides whether a model object travels as an id or as bytes, finds objects
 * by id, and supplies the model and the read and write options.
 */
#include "olvest/protocol/values/ProtocolValue.h"

#include "olvest_protocol/BoolArrayProtocolValue.h"
#include "olvest_protocol/BoolProtocolValue.h"
#include "olvest_protocol/ByteArrayProtocolValue.h"
#include "olvest_protocol/ByteProtocolValue.h"
#include "olvest_protocol/DoubleArrayProtocolValue.h"
#include "olvest_protocol/DoubleProtocolValue.h"
#include "olvest_protocol/EnumValueProtocolValue.h"
#include "olvest_protocol/FloatArrayProtocolValue.h"
#include "olvest_protocol/FloatProtocolValue.h"
#include "olvest_protocol/Int16ArrayProtocolValue.h"
#include "olvest_protocol/Int16ProtocolValue.h"
#include "olvest_protocol/Int32ArrayProtocolValue.h"
#include "olvest_protocol/Int32ProtocolValue.h"
#include "olvest_protocol/Int64ArrayProtocolValue.h"
#include "olvest_protocol/Int64ProtocolValue.h"
#include "olvest_protocol/ListProtocolValue.h"
#include "olvest_protocol/NullProtocolValue.h"
#include "olvest_protocol/ObjectProtocolValue.h"
#include "olvest_protocol/OlvestProtocolModule.h"
#include "olvest_protocol/PointerProtocolValue.h"
#include "olvest_protocol/StringArrayProtocolValue.h"
#include "olvest_protocol/StringProtocolValue.h"
#include "olvest_protocol/UUIDProtocolValue.h"
#include "olvest_protocol/VoidProtocolValue.h"

#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/SerializationException.h"
#include "olvest/protocol/ProtocolModel.h"

#include "base/core/Assertion.h"
#include "base/core/BoolObject.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int16.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/Int8.h"
#include "base/core/StringBuilder.h"
#include "base/core/UUID.h"
#include "base/core/Value.h"
#include "base/core/Vector.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <typeinfo>

namespace olvest::protocol {

namespace {

using base::core::Object;
using base::core::SmartPtr;

// The new pointer is made from the raw one while value still holds the object, so the object is
// held throughout the change of pointer type.
template <class T> SmartPtr<ProtocolValue> upcast(SmartPtr<T> value)
{
    return SmartPtr<ProtocolValue>(value.get());
}

// Exactly class Box (a subclass does not match).
template <class Box> const Box* exactly(const Object* value)
{
    // typeid looks at the dynamic class of the object. value must not be null, since typeid would
    // then throw std::bad_typeid; createForValue tests for null before its first call.
    return typeid(*value) == typeid(Box) ? static_cast<const Box*>(value) : nullptr;
}

// T is the protocol class and E the element type. A null result means "not this kind", which lets
// the caller try the next one, and the common signature lets all instantiations stand in one list
// of function pointers.
template <class T, class E> SmartPtr<ProtocolValue> array(const Object* value)
{
    if (auto* vector = exactly<base::core::Vector<E>>(value))
        return upcast(T::create(vector->elements()));
    return nullptr;
}

// Builds the text of the two lookup failures. With an empty name, id 77 gives "No object found
// with id 77"; with a name, the name and a space come before the number, as in "No enumeration
// value test_module.colour 9".
base::core::String numbered(const char* text, const base::core::String& name, std::int32_t number)
{
    base::core::StringBuilder message(text);
    if (!name.isEmpty()) {
        message.appendString(name);
        message.append(" ");
    }
    message.appendInt(number);
    return message.toString();
}

// E cannot be deduced and is named by the caller, while T follows from the argument.
template <class E, class T> SmartPtr<Object> vectorOf(const T& value)
{
    return SmartPtr<Object>(new base::core::Vector<E>(value.getValue()));
}

// The conversion keeps the bit pattern: -1 becomes 255. The input stream takes unsigned bytes,
// while the protocol field holds signed ones.
std::vector<std::uint8_t> bytesOf(const std::vector<std::int8_t>& data)
{
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

} // namespace

// The null test must come before the first call of exactly, which dereferences value. Boxes and
// vectors match by exact class, so a subclass of one of them falls through; model objects and
// enumeration values match by dynamic_cast, which accepts subclasses too.
SmartPtr<ProtocolValue> ProtocolValue::createForValue(Object* value, ClientOrServer& context)
{
    // Called for its effect alone, ahead of the first create below; the result is not used.
    ProtocolModel::instance();
    if (!value)
        return upcast(NullProtocolValue::create());
    if (auto* box = exactly<base::core::BoolObject>(value))
        return upcast(BoolProtocolValue::create(box->value()));
    if (auto* box = exactly<base::core::Int8>(value))
        return upcast(ByteProtocolValue::create(box->int8Value()));
    if (auto* box = exactly<base::core::Int16>(value))
        return upcast(Int16ProtocolValue::create(box->int16Value()));
    if (auto* box = exactly<base::core::Int32>(value))
        return upcast(Int32ProtocolValue::create(box->int32Value()));
    if (auto* box = exactly<base::core::Int64>(value))
        return upcast(Int64ProtocolValue::create(box->int64Value()));
    if (auto* box = exactly<base::core::Float>(value))
        return upcast(FloatProtocolValue::create(box->floatValue()));
    if (auto* box = exactly<base::core::Double>(value))
        return upcast(DoubleProtocolValue::create(box->doubleValue()));
    if (auto* box = exactly<base::core::Value<base::core::String>>(value))
        return upcast(StringProtocolValue::create(box->value()));
    if (auto* box = exactly<base::core::Value<base::core::UUID>>(value))
        return upcast(UUIDProtocolValue::create(box->value()));
    // Each converter asks for a different exact class, so at most one can match and their order
    // does not affect the result.
    for (auto* convert :
         {&array<ByteArrayProtocolValue, std::int8_t>, &array<Int16ArrayProtocolValue, std::int16_t>,
          &array<Int32ArrayProtocolValue, std::int32_t>, &array<Int64ArrayProtocolValue, std::int64_t>,
          &array<StringArrayProtocolValue, base::core::String>, &array<FloatArrayProtocolValue, float>,
          &array<DoubleArrayProtocolValue, double>})
        if (SmartPtr<ProtocolValue> converted = convert(value))
            return converted;
    // Each element is converted on its own, so one list may mix ids, object data and null values,
    // as the endpoint decides for each object.
    if (auto* objects = exactly<base::core::Vector<SmartPtr<core::ModelObject>>>(value)) {
        SmartPtr<ListProtocolValue> list = ListProtocolValue::create();
        for (const auto& element : objects->elements()) {
            SmartPtr<ProtocolValue> item = createForValue(element.get(), context);
            // Inserting at the current count appends: three elements go to 0, 1 and 2, which keeps
            // the order of the vector.
            list->insertValue(item.get(), list->valuesCount());
        }
        return upcast(list);
    }
    if (auto* object = dynamic_cast<core::ModelObject*>(value)) {
        // Only the id travels, so the receiver must know an object with this id when it calls
        // toValue.
        if (context.passesObjectsByReference(object)) {
            return upcast(PointerProtocolValue::create(object->getObjectId()));
        }
        // Declared outside the inner scope because the bytes are used after the output has closed.
        std::vector<std::uint8_t> bytes;
        {
            // The stream hands its last bytes over when it closes.
            core::CompactBinaryObjectOutput output(
                SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
            core::writeObject(object, output, context.getWriteOptions());
        }
        // The field holds signed bytes, so 255 is stored as -1; bytesOf reverses this on reading.
        return upcast(ObjectProtocolValue::create(std::vector<std::int8_t>(bytes.begin(), bytes.end())));
    }
    // The enumeration's qualified name and the value's id are enough for the receiver to find the
    // value in its own model.
    if (auto* enumValue = dynamic_cast<core::EnumValue*>(value)) {
        return upcast(
            EnumValueProtocolValue::create(enumValue->getQualifiedEnumName(), enumValue->getValueId()));
    }
    static core::ReportSite site{"ProtocolValue", __LINE__};
    base::core::StringBuilder message("Cannot create a value object for an object of type ");
    // The dynamic class is named, so a bool vector gives "type class base::core::Vector<bool>".
    message.appendString(Object::className(*value));
    core::reportIllegalState(message.toString(), site);
    return nullptr;
}

SmartPtr<Object> ProtocolValue::toValue(ClientOrServer& context) const
{
    // The id stands for the class, so each static_cast is right only while its case number is the
    // definition id of exactly that class. A mismatch would compile and then read one class as
    // another.
    switch (getDefinition()->getId()) {
    case 24:
        return base::core::BoolObject::of(static_cast<const BoolProtocolValue*>(this)->getValue());
    case 41:
        // The cast narrows to the width of the box: -128 to 127 pass unchanged. The 16-bit case
        // below works the same way for -32768 to 32767.
        return base::core::makeCounted<base::core::Int8>(
            static_cast<std::int8_t>(static_cast<const ByteProtocolValue*>(this)->getValue()));
    case 96:
        return base::core::makeCounted<base::core::Int16>(
            static_cast<std::int16_t>(static_cast<const Int16ProtocolValue*>(this)->getValue()));
    case 88:
        return base::core::makeCounted<base::core::Int32>(
            static_cast<const Int32ProtocolValue*>(this)->getValue());
    case 48:
        return base::core::makeCounted<base::core::Int64>(
            static_cast<const Int64ProtocolValue*>(this)->getValue());
    case 40:
        return base::core::makeCounted<base::core::Float>(
            static_cast<const FloatProtocolValue*>(this)->getValue());
    case 76:
        return base::core::makeCounted<base::core::Double>(
            static_cast<const DoubleProtocolValue*>(this)->getValue());
    case 44:
        return base::core::makeCounted<base::core::Value<base::core::String>>(
            static_cast<const StringProtocolValue*>(this)->getValue());
    case 32:
        return base::core::makeCounted<base::core::Value<base::core::UUID>>(
            static_cast<const UUIDProtocolValue*>(this)->getValue());
    case 17:
        return vectorOf<bool>(*static_cast<const BoolArrayProtocolValue*>(this));
    case 72:
        return vectorOf<std::int8_t>(*static_cast<const ByteArrayProtocolValue*>(this));
    case 91:
        return vectorOf<std::int16_t>(*static_cast<const Int16ArrayProtocolValue*>(this));
    case 25:
        return vectorOf<std::int32_t>(*static_cast<const Int32ArrayProtocolValue*>(this));
    case 68:
        return vectorOf<std::int64_t>(*static_cast<const Int64ArrayProtocolValue*>(this));
    case 33:
        return vectorOf<float>(*static_cast<const FloatArrayProtocolValue*>(this));
    case 31:
        return vectorOf<double>(*static_cast<const DoubleArrayProtocolValue*>(this));
    case 97:
        return vectorOf<base::core::String>(*static_cast<const StringArrayProtocolValue*>(this));
    case 52: {
        auto* list = static_cast<const ListProtocolValue*>(this);
        // A vector of plain objects, because the items may be of different kinds: numbers, nested
        // lists and model objects can stand side by side.
        SmartPtr<base::core::Vector<SmartPtr<Object>>> result(new base::core::Vector<SmartPtr<Object>>());
        for (std::int32_t i = 0; i < list->valuesCount(); ++i) {
            ProtocolValue* item = list->valueAt(i);
            // A missing item is stored as null and not skipped, so the positions of the other
            // items stay the same.
            result->elements().push_back(item ? item->toValue(context) : nullptr);
        }
        return SmartPtr<Object>(result.get());
    }
    case 81: {
        std::int32_t id = static_cast<const PointerProtocolValue*>(this)->getPointerId();
        core::ModelObject* object = context.findObjectById(id);
        // The report quotes the condition as written, so changing "object != NULL" changes the
        // report's text, which the test compares. If the report returns, the null object is what
        // the caller gets.
        BASE_ASSERT_MESSAGE(object != NULL, numbered("No object found with id ", base::core::String(), id));
        return SmartPtr<Object>(object);
    }
    case 36: {
        const std::vector<std::int8_t>& data = static_cast<const ObjectProtocolValue*>(this)->getObjectData();
        try {
            core::Model* model = context.getModel();
            const core::ReadOptions& options = context.getReadOptions();
            // Declared before input, so it is destroyed after the stream that reads from it.
            const std::vector<std::uint8_t> bytes = bytesOf(data); // the stream reads it in place
            core::CompactBinaryObjectInput input(
                SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)),
                SmartPtr<core::Model>(model), SmartPtr<const core::ReadOptions>(&options));
            // The core module's object class is passed as the class of the root, since no narrower
            // one is known here. The temporary result of readObject lives to the end of the full
            // expression, long enough for the new pointer to take the object.
            return SmartPtr<Object>(
                core::readObject(input, *model, model->getCoreModule()->getObjectClass(), options).get());
        } catch (const core::SerializationException& failure) {
            // Only a SerializationException becomes a report; other exceptions pass through to the
            // caller.
            static core::ReportSite site{"ProtocolValue", __LINE__};
            base::core::StringBuilder message("Could not read object value sent by server: ");
            message.appendString(failure.getMessage());
            core::reportIllegalState(message.toString(), site);
            return nullptr;
        }
    }
    case 21: {
        auto* value = static_cast<const EnumValueProtocolValue*>(this);
        // The name is looked up in the receiver's own model. An unknown enumeration skips the
        // lookup of the id and leaves found null, so one assertion covers both failures.
        core::EnumDefinition* enumeration = context.getModel()->findEnumByQualifiedName(value->getEnumName());
        core::EnumValueDefinition* found =
            enumeration ? enumeration->findValueById(value->getEnumValueId()) : nullptr;
        // An enumeration or value that the model does not know is reported like an unknown object.
        BASE_ASSERT_MESSAGE(found != NULL,
                            numbered("No enumeration value ", value->getEnumName(), value->getEnumValueId()));
        // found is tested again because it can still be null here once the report has returned.
        return SmartPtr<Object>(found ? found->getEnumValue() : nullptr);
    }
    default: // the null and void values
        return nullptr;
    }
}

} // namespace olvest::protocol
