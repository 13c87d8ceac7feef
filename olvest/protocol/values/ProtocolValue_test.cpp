/*
 * Tests the conversion between framework values and protocol values in both directions, against an
 * endpoint that keeps its objects in a map. Two table tests run each case on a fresh TestContext
 * and compare the name of the protocol class, then the text that describe makes of toValue's
 * result. The first table starts from framework values and createForValue, the second from the
 * create functions of the protocol classes. The last two tests cover the identity of shared
 * answers, nested lists and failures, which are checked first as reports and then as null with the
 * assertions off.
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
#include "olvest_protocol/PointerProtocolValue.h"
#include "olvest_protocol/StringArrayProtocolValue.h"
#include "olvest_protocol/StringProtocolValue.h"
#include "olvest_protocol/UUIDProtocolValue.h"
#include "olvest_protocol/VoidProtocolValue.h"

#include "olvest/core/testing/TestModule.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/protocol/ProtocolModel.h"

#include "base/core/BoolObject.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int16.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/Int8.h"
#include "base/core/UUID.h"
#include "base/core/Value.h"
#include "base/core/Vector.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <sstream>
#include <string>

namespace olvest::protocol {
namespace {

using base::core::Object;
using base::core::SmartPtr;
using base::core::String;
using core::test::text;

// An endpoint over the test module's model, with the objects it knows by id.
class TestContext : public ClientOrServer
{
public:
    // An id that was never registered gives null, which is what toValue's assertion tests for. The
    // pointer is borrowed: the map keeps holding the object.
    core::ModelObject* findObjectById(std::int32_t objectId) override
    {
        auto found = objects.find(objectId);
        return found == objects.end() ? nullptr : found->second.get();
    }
    const core::ReadOptions& getReadOptions() override { return core::defaultReadOptions(); }
    const core::WriteOptions& getWriteOptions() override { return core::defaultWriteOptions(); }
    core::Model* getModel() override { return test.model.get(); }
    // The answer is the same for all objects of a context; a case that wants object data clears
    // byReference before it converts.
    bool passesObjectsByReference(core::ModelObject*) override { return byReference; }

    // Makes a node and registers it under id. The map holds it, so a pointer value can still find
    // it after the lambda that made it has returned. A second call with the same id replaces the
    // first node in the map.
    SmartPtr<core::test::Node> node(std::int32_t id, const char* label)
    {
        SmartPtr<core::test::Node> object = test.newNode();
        object->setObjectId(id);
        object->label = label;
        objects[id] = SmartPtr<core::ModelObject>(object.get());
        return object;
    }

    // Declared before objects, so the map lets go of its nodes while the test model still exists.
    core::test::TestModel test;
    std::map<std::int32_t, SmartPtr<core::ModelObject>> objects;
    bool byReference = true;
};

// Prints the values in brackets with a space between them, so {-1, 127} becomes "[-1 127]". The
// unary plus promotes to int: an int8_t prints as a number and not as a character, and a bool
// prints as 1 or 0.
template <class T> std::string elements(const std::vector<T>& values)
{
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i)
            out << " ";
        // Decided at compile time, so that the unary plus is not instantiated for strings.
        if constexpr (std::is_same_v<T, String>)
            out << text(values[i]);
        else
            out << +values[i];
    }
    out << "]";
    return out.str();
}

// A framework value as "<kind> <value>", to compare what toValue gives.
std::string describe(const Object* value)
{
    // Must come first, since the last lines of this function dereference value.
    if (!value)
        return "null";
    if (auto* node = dynamic_cast<const core::test::Node*>(value))
        return "node " + text(node->label);
    if (auto* enumValue = dynamic_cast<const core::EnumValue*>(value))
        return "enum " + text(enumValue->getQualifiedEnumName()) + " " + text(enumValue->getName());
    // The local variable hides the function text, hence the qualified call on the next line.
    if (auto* text = dynamic_cast<const base::core::Value<String>*>(value))
        return "string " + core::test::text(text->value());
    if (auto* uuid = dynamic_cast<const base::core::Value<base::core::UUID>*>(value))
        return "uuid " + text(uuid->value().toString());
    if (auto* list = dynamic_cast<const base::core::Vector<SmartPtr<Object>>*>(value)) {
        std::string out = "list (";
        // An opening bracket at the end of out marks the first item, which gets no comma. Items
        // are described recursively, so nested lists come out as in "list (null, list ())".
        for (const auto& element : list->elements())
            out += (out.back() == '(' ? "" : ", ") + describe(element.get());
        return out + ")";
    }
// The label tells vectors of equal numbers apart by their element type: "ints [1]" differs from
// "longs [1]", so a conversion to the wrong width shows up in the comparison.
#define DESCRIBE_VECTOR(T, name)                                                                             \
    if (auto* vector = dynamic_cast<const base::core::Vector<T>*>(value))                                    \
        return std::string(name " ") + elements(vector->elements());
    DESCRIBE_VECTOR(bool, "bools")
    DESCRIBE_VECTOR(std::int8_t, "bytes")
    DESCRIBE_VECTOR(std::int16_t, "shorts")
    DESCRIBE_VECTOR(std::int32_t, "ints")
    DESCRIBE_VECTOR(std::int64_t, "longs")
    DESCRIBE_VECTOR(float, "floats")
    DESCRIBE_VECTOR(double, "doubles")
    DESCRIBE_VECTOR(String, "strings")
#undef DESCRIBE_VECTOR
    // Boxes: the class's last name and the value as the box prints it.
    std::string name = text(Object::className(*value));
    // Cuts after the last colon, so "base::core::Int8" leaves "Int8". For a name without a colon
    // rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    return name.substr(name.rfind(':') + 1) + " " + text(value->toString());
}

// T must be named at the call, as it cannot be deduced from a braced list. The result is a plain
// object pointer, the type that the cases return.
template <class T> SmartPtr<Object> vector(std::vector<T> values)
{
    return SmartPtr<Object>(new base::core::Vector<T>(std::move(values)));
}

// The round trip from a framework value: createForValue must choose the expected protocol class,
// and toValue must give back an equal value of the same kind.
TEST(ProtocolValue, convertsEachKindAndBack)
{
    // value receives the context because the model object cases register nodes in it or switch
    // byReference. protocolClass is the name in the definition, not the C++ class name, and back
    // is the text from describe.
    struct Case
    {
        const char* name;
        std::function<SmartPtr<Object>(TestContext&)> value;
        const char* protocolClass;
        std::string back;
    };
    const base::core::UUID uuid(
        base::core::UUID::Bytes{0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // Negative numbers and the minimums of the types show that sign and width survive both
    // conversions.
    const Case cases[] = {
        {"null", [](auto&) { return nullptr; }, "null_protocol_value", "null"},
        {"true", [](auto&) { return base::core::BoolObject::of(true); }, "bool_protocol_value",
         "BoolObject true"},
        {"byte -1", [](auto&) { return base::core::makeCounted<base::core::Int8>(-1); },
         "byte_protocol_value", "Int8 -1"},
        {"int16 minimum", [](auto&) { return base::core::makeCounted<base::core::Int16>(-32768); },
         "int16_protocol_value", "Int16 -32768"},
        {"int32", [](auto&) { return base::core::makeCounted<base::core::Int32>(-7); },
         "int32_protocol_value", "Int32 -7"},
        {"int64 minimum",
         [](auto&) {
             // The minimum cannot be written as a plain literal: it would be the negation of
             // 9223372036854775808, which does not fit a signed 64-bit integer.
             return base::core::makeCounted<base::core::Int64>(std::numeric_limits<std::int64_t>::min());
         },
         "int64_protocol_value", "Int64 -9223372036854775808"},
        {"float", [](auto&) { return base::core::makeCounted<base::core::Float>(0.5f); },
         "float_protocol_value", "Float 0.5"},
        {"double", [](auto&) { return base::core::makeCounted<base::core::Double>(-1.25); },
         "double_protocol_value", "Double -1.25"},
        {"string",
         [](auto&) { return base::core::makeCounted<base::core::Value<String>>(String("h\xc3\xa9")); },
         "string_protocol_value", "string h\xc3\xa9"},
        {"uuid", [&](auto&) { return base::core::makeCounted<base::core::Value<base::core::UUID>>(uuid); },
         "UUID_protocol_value", "uuid " + text(uuid.toString())},
        {"bytes",
         [](auto&) {
             return vector<std::int8_t>({-1, 127});
         },
         "byte_array_protocol_value", "bytes [-1 127]"},
        {"shorts", [](auto&) { return vector<std::int16_t>({-32768}); }, "int16_array_protocol_value",
         "shorts [-32768]"},
        {"ints",
         [](auto&) {
             return vector<std::int32_t>({1, 2, 3});
         },
         "int32_array_protocol_value", "ints [1 2 3]"},
        {"longs", [](auto&) { return vector<std::int64_t>({}); }, "int64_array_protocol_value", "longs []"},
        {"floats", [](auto&) { return vector<float>({1.5f}); }, "float_array_protocol_value", "floats [1.5]"},
        {"doubles",
         [](auto&) {
             return vector<double>({-0.25, 4});
         },
         "double_array_protocol_value", "doubles [-0.25 4]"},
        {"strings",
         [](auto&) {
             return vector<String>({"a", ""});
         },
         "string_array_protocol_value", "strings [a ]"},
        {"model objects by reference",
         [](TestContext& context) {
             // Id 5 stands before id 3 on purpose of the check: a list that came back in the order
             // of the map would read "three, five" and fail.
             return vector<SmartPtr<core::ModelObject>>(
                 {SmartPtr<core::ModelObject>(context.node(5, "five").get()),
                  SmartPtr<core::ModelObject>(context.node(3, "three").get())});
         },
         "list_protocol_value", "list (node five, node three)"},
        {"no model objects", [](auto&) { return vector<SmartPtr<core::ModelObject>>({}); },
         "list_protocol_value", "list ()"},
        {"model object by reference",
         [](TestContext& context) { return SmartPtr<Object>(context.node(9, "nine").get()); },
         "pointer_protocol_value", "node nine"},
        {"model object as data",
         [](TestContext& context) {
             // The node is not registered in the map and has no label set, so "node none" can only
             // come from the bytes that were sent, with the label a new node starts with.
             context.byReference = false;
             return SmartPtr<Object>(context.test.newNode().get());
         },
         "object_protocol_value", "node none"},
        {"enumeration value", [](auto&) { return SmartPtr<Object>(&core::test::green); },
         "enum_value_protocol_value", "enum test_module.colour green"},
    };
    for (const Case& c : cases) {
        // A new context for each case keeps registered nodes and a cleared byReference from
        // reaching the next one.
        TestContext context;
        SmartPtr<Object> value = c.value(context);
        SmartPtr<ProtocolValue> converted = ProtocolValue::createForValue(value.get(), context);
        // Ends the test on null, because converted is dereferenced in the next lines. The case
        // name in the message tells which row failed.
        ASSERT_TRUE(converted) << c.name;
        EXPECT_EQ(text(converted->getDefinition()->getName()), c.protocolClass) << c.name;
        // The temporary result of toValue lives to the end of the full expression, so the raw
        // pointer stays valid while describe reads it.
        EXPECT_EQ(describe(converted->toValue(context).get()), c.back) << c.name;
    }
}

// Each kind's creating function, as the senders of invocations build their arguments: the class,
// the fields stored, and (for the list) relationships that are bound and ready for items.
TEST(ProtocolValue, eachKindIsCreatedFromItsFieldValues)
{
    // Here create builds the protocol value itself. The void value and the bool array appear in
    // this table only, as createForValue makes neither of them.
    struct Case
    {
        const char* protocolClass;
        std::function<SmartPtr<ProtocolValue>(TestContext&)> create;
        std::string back;
    };
    const base::core::UUID uuid(
        base::core::UUID::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    // The create functions return pointers to different classes; this turns each into the one
    // pointer type that the table's function returns.
    auto as = [](auto value) { return SmartPtr<ProtocolValue>(value.get()); };
    const Case cases[] = {
        {"null_protocol_value", [&](auto&) { return as(NullProtocolValue::create()); }, "null"},
        {"void_protocol_value", [&](auto&) { return as(VoidProtocolValue::create()); }, "null"},
        {"bool_protocol_value", [&](auto&) { return as(BoolProtocolValue::create(false)); },
         "BoolObject false"},
        {"byte_protocol_value", [&](auto&) { return as(ByteProtocolValue::create(-128)); }, "Int8 -128"},
        {"int16_protocol_value", [&](auto&) { return as(Int16ProtocolValue::create(32767)); }, "Int16 32767"},
        {"int32_protocol_value", [&](auto&) { return as(Int32ProtocolValue::create(-5)); }, "Int32 -5"},
        {"int64_protocol_value", [&](auto&) { return as(Int64ProtocolValue::create(1LL << 40)); },
         "Int64 1099511627776"},
        {"float_protocol_value", [&](auto&) { return as(FloatProtocolValue::create(-0.75f)); },
         "Float -0.75"},
        {"double_protocol_value", [&](auto&) { return as(DoubleProtocolValue::create(2.5)); }, "Double 2.5"},
        {"string_protocol_value", [&](auto&) { return as(StringProtocolValue::create(String("x y"))); },
         "string x y"},
        {"UUID_protocol_value", [&](auto&) { return as(UUIDProtocolValue::create(uuid)); },
         "uuid " + text(uuid.toString())},
        {"enum_value_protocol_value",
         [&](auto&) { return as(EnumValueProtocolValue::create(String("test_module.colour"), 3)); },
         "enum test_module.colour blue"},
        {"pointer_protocol_value",
         [&](TestContext& context) {
             // The pointer value stores only the number 12, so the node must be in the map before
             // toValue looks for it.
             context.node(12, "twelve");
             return as(PointerProtocolValue::create(12));
         },
         "node twelve"},
        {"object_protocol_value",
         [&](TestContext& context) {
             // createForValue supplies the encoded bytes, and create then gets them as a sender
             // would pass them, so the encoding is not spelled out in the test.
             context.byReference = false;
             SmartPtr<core::test::Node> node = context.test.newNode();
             // Differs from the "none" of a new node, which proves that the label itself went
             // through the bytes.
             node->label = "sent";
             SmartPtr<ProtocolValue> data = ProtocolValue::createForValue(node.get(), context);
             return as(ObjectProtocolValue::create(static_cast<ObjectProtocolValue&>(*data).getObjectData()));
         },
         "node sent"},
        {"list_protocol_value",
         [&](TestContext&) {
             // The items go in at 0 and then at 1, the count at each moment, so both are appended.
             SmartPtr<ListProtocolValue> list = ListProtocolValue::create();
             list->insertValue(Int32ProtocolValue::create(1).get(), 0);
             // This item is a protocol value that stands for null, not a missing item; toValue
             // turns it into a null element.
             list->insertValue(NullProtocolValue::create().get(), 1);
             return as(list);
         },
         "list (Int32 1, null)"},
        {"bool_array_protocol_value",
         [&](auto&) {
             // Equal neighbours and different ends are in the row, so a lost or swapped element
             // changes the text "[1 0 0 1]".
             return as(BoolArrayProtocolValue::create({true, false, false, true}));
         },
         "bools [1 0 0 1]"},
        {"byte_array_protocol_value",
         [&](auto&) {
             return as(ByteArrayProtocolValue::create({-128, 0}));
         },
         "bytes [-128 0]"},
        {"int16_array_protocol_value", [&](auto&) { return as(Int16ArrayProtocolValue::create({-2})); },
         "shorts [-2]"},
        {"int32_array_protocol_value", [&](auto&) { return as(Int32ArrayProtocolValue::create({})); },
         "ints []"},
        {"int64_array_protocol_value",
         [&](auto&) {
             return as(Int64ArrayProtocolValue::create({-1, 1}));
         },
         "longs [-1 1]"},
        {"float_array_protocol_value", [&](auto&) { return as(FloatArrayProtocolValue::create({0.5f})); },
         "floats [0.5]"},
        {"double_array_protocol_value", [&](auto&) { return as(DoubleArrayProtocolValue::create({3})); },
         "doubles [3]"},
        {"string_array_protocol_value",
         [&](auto&) {
             return as(StringArrayProtocolValue::create({String(), String("b")}));
         },
         "strings [ b]"},
    };
    for (const Case& c : cases) {
        TestContext context;
        SmartPtr<ProtocolValue> value = c.create(context);
        ASSERT_TRUE(value) << c.protocolClass;
        EXPECT_EQ(text(value->getDefinition()->getName()), c.protocolClass);
        EXPECT_EQ(describe(value->toValue(context).get()), c.back) << c.protocolClass;
    }
}

// Compares addresses where the result must be the one shared object, and text where an equal value
// is enough.
TEST(ProtocolValue, sharedAnswersAndTheEnumerationsQualifiedName)
{
    TestContext context;
    SmartPtr<ProtocolValue> yes =
        ProtocolValue::createForValue(base::core::BoolObject::of(true).get(), context);
    // Bool boxes are shared, so the round trip must end at the very box that BoolObject::of gives
    // and not at an equal copy.
    EXPECT_EQ(yes->toValue(context).get(), base::core::BoolObject::of(true).get());
    EXPECT_EQ(yes->toValue(context).get(), yes->toValue(context).get());

    SmartPtr<ProtocolValue> colour = ProtocolValue::createForValue(&core::test::blue, context);
    // The cast holds because createForValue makes this class for an enumeration value.
    auto& enumValue = static_cast<EnumValueProtocolValue&>(*colour);
    EXPECT_EQ(text(enumValue.getEnumName()), "test_module.colour");
    EXPECT_EQ(enumValue.getEnumValueId(), 3);
    // The model's own enumeration value comes back, the same object that went in.
    EXPECT_EQ(colour->toValue(context).get(), &core::test::blue);

    // A received void value and a list of a null, a list and an array convert element by element.
    SmartPtr<core::ModelObject> voidValue =
        ProtocolModel::instance()->findClassById(30)->createDefaultInstance();
    // Id 30 has no case in toValue's switch, so this goes through the default branch.
    EXPECT_EQ(static_cast<ProtocolValue&>(*voidValue).toValue(context), nullptr);
    SmartPtr<core::ModelObject> list = ProtocolModel::instance()->findClassById(52)->createDefaultInstance();
    auto& outer = static_cast<ListProtocolValue&>(*list);
    // A null argument gives a null protocol value, not a null pointer, so the list really has an
    // item at 0.
    outer.insertValue(ProtocolValue::createForValue(nullptr, context).get(), 0);
    // An empty vector of model objects becomes an empty list value, which puts a list inside the
    // list.
    outer.insertValue(
        ProtocolValue::createForValue(vector<SmartPtr<core::ModelObject>>({}).get(), context).get(), 1);
    outer.insertValue(ProtocolValue::createForValue(vector<float>({2}).get(), context).get(), 2);
    EXPECT_EQ(describe(outer.toValue(context).get()), "list (null, list (), floats [2])");
}

// Each kind of failure is first provoked with reports on, where it throws or is caught by a
// helper, and then repeated with them off.
TEST(ProtocolValue, failuresAreReported)
{
    TestContext context;
    // A bool vector has no converter in createForValue, so it reaches the final report, which
    // names its class in full.
    EXPECT_EQ(
        core::test::illegalState([&] { ProtocolValue::createForValue(vector<bool>({true}).get(), context); }),
        "Illegal state: Cannot create a value object for an object of type class base::core::Vector<bool>");

    SmartPtr<core::ModelObject> object = ProtocolModel::instance()->findClassById(36)->createInstance();
    auto& data = static_cast<ObjectProtocolValue&>(*object);
    // Data that the reader rejects, which leads to the SerializationException that toValue
    // catches.
    data.setObjectData({0, 0, 0, 99});
    const std::string unreadable = core::test::illegalState([&] { data.toValue(context); });
    // rfind with position 0 matches only at the start, so this is a prefix test. The rest of the
    // message comes from the reader and is printed if the test fails.
    EXPECT_EQ(unreadable.rfind("Illegal state: Could not read object value sent by server: ", 0), 0u)
        << unreadable;

    SmartPtr<core::ModelObject> pointer = ProtocolModel::instance()->findClassById(81)->createInstance();
    // No object was registered in this context, so id 77 is unknown.
    static_cast<PointerProtocolValue&>(*pointer).setPointerId(77);
    // An unknown id fails an assertion and does not report an illegal state, so the exception is
    // caught here and its report searched.
    try {
        static_cast<ProtocolValue&>(*pointer).toValue(context);
        // Reached only if toValue returned without throwing.
        ADD_FAILURE() << "an unknown id is reported";
    } catch (const base::core::AssertionFailedException& failure) {
        const std::string report = text(failure.getReport());
        // Searched and not compared whole, as the report may hold more text around these two
        // lines.
        EXPECT_NE(report.find("Condition: object != NULL\nNo object found with id 77"), std::string::npos)
            << report;
    }

    // With the reports off, each failure gives null.
    core::test::AssertionsOff off;
    // These checks come last because the object above stays in force to the end of the test; the
    // throwing checks would fail after it.
    EXPECT_EQ(ProtocolValue::createForValue(vector<bool>({}).get(), context), nullptr);
    EXPECT_EQ(data.toValue(context), nullptr);
    // data and pointer are the same objects as before: toValue is const, so they can be converted
    // again after a failure.
    EXPECT_EQ(static_cast<ProtocolValue&>(*pointer).toValue(context), nullptr);
}

} // namespace
} // namespace olvest::protocol
