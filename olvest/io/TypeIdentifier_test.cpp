/*
 * Checks how the kinds of serialized values convert, refuse and skip, by writing values with the
 * compact binary writer and reading them back through a kind's own methods. A test fills a Wire
 * through its output, then takes a reader over the same bytes and hands it to the kind that
 * matches what was written. The test picks that kind itself and does not ask the reader for it.
 * Values have to be read in the order they were written, and in two tests a plain int32 behind the
 * value under test shows where the reader stopped.
 */
#include "olvest/io/TypeIdentifier.h"

#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"

#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace olvest::io {
namespace {

using base::core::SmartPtr;
using base::core::String;

// Bytes written by the compact writer and a reader over them; the values read here need no model.
struct Wire
{
    // Declared before output, whose stream writes into this vector, so that the vector exists
    // first and is destroyed last. Copying or moving a Wire would leave that stream on the old
    // vector.
    std::vector<std::uint8_t> bytes;
    SmartPtr<core::CompactBinaryObjectOutput> output{new core::CompactBinaryObjectOutput(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)))};

    // Call it once the values are written: a later write could move the vector's storage under a
    // reader. Each call makes a new reader that starts at the first byte.
    SmartPtr<core::CompactBinaryObjectInput> input()
    {
        return SmartPtr<core::CompactBinaryObjectInput>(new core::CompactBinaryObjectInput(
            SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)), nullptr,
            SmartPtr<const core::ReadOptions>(&core::allPropertiesReadOptions())));
    }
};

TEST(TypeIdentifier, forNameFindsExactlyTheNamedKinds)
{
    // Every kind's name except ext_object_ref, 22 in all. The list is kept by hand, so a new kind
    // that can be found by name needs its entry here.
    const char* names[] = {"byte",        "int16",
                           "int32",       "int64",
                           "bool",        "float",
                           "double",      "string",
                           "UUID",        "object",
                           "object_ref",  "null",
                           "object_list", "byte[]",
                           "int16[]",     "int32[]",
                           "int64[]",     "float[]",
                           "double[]",    "string[]",
                           "bool[]",      "map<string,object>"};
    for (const char* name : names) {
        const TypeIdentifier* found = TypeIdentifier::forName(name);
        // Stops the test on a null, because the next line calls through the pointer.
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->getName().toUtf8(), name);
    }
    // Compares addresses: the lookup has to hand out the one shared instance, since kinds are
    // compared by identity.
    EXPECT_EQ(TypeIdentifier::forName("map<string,object>"), &StringToObjectMapTypeIdentifier::instance());
    // Only a whole name in its exact case matches: Byte differs from byte in one letter, and int
    // is just the beginning of int16 and int32.
    for (const char* name : {"ext_object_ref", "Byte", "int", ""})
        EXPECT_EQ(TypeIdentifier::forName(name), nullptr) << name;
    EXPECT_EQ(ExternalObjectReferenceTypeIdentifier::instance().getName().toUtf8(), "ext_object_ref");
}

// One value written, then read through one identifier's conversion: its text form, or the
// exception's message.
struct Conversion
{
    const char* name;
    std::function<void(ObjectOutput&)> write;
    // Has to agree with what write puts out, because the conversion is called on it directly. A
    // reference is enough, as the instances live for the whole program.
    const TypeIdentifier& found;
    std::function<std::string(const TypeIdentifier&, ObjectInput&)> read;
    // For a refused conversion this is the full message, so a change of wording in the exception
    // has to be made here too.
    std::string expected;
};

// Wraps one conversion method so that methods with different result types fit in one table; T is
// deduced from the return type. The call goes through a pointer to a virtual method, so the
// override of the kind passed in runs, or the base version that throws if it has none. The array
// methods return nothing and fill a vector instead, so they do not fit here.
template <class T>
std::function<std::string(const TypeIdentifier&, ObjectInput&)> as(T (TypeIdentifier::*read)(ObjectInput&)
                                                                       const)
{
    return [read](const TypeIdentifier& type, ObjectInput& input) {
        // The branches are chosen at compile time because std::to_string does not accept a String
        // or a UUID. A bool would compile there but come out as 1 or 0, hence its own branch.
        // Floating values get six decimals, so 7 read as a double becomes 7.000000.
        if constexpr (std::is_same_v<T, String>)
            return (type.*read)(input).toUtf8();
        else if constexpr (std::is_same_v<T, bool>)
            return std::string((type.*read)(input) ? "true" : "false");
        else if constexpr (std::is_same_v<T, base::core::UUID>)
            return (type.*read)(input).toString().toUtf8();
        else
            return std::to_string((type.*read)(input));
    };
}

TEST(TypeIdentifier, convertsWhatTheTableAllowsAndRefusesTheRest)
{
    const auto& byteType = ByteTypeIdentifier::instance();
    const auto& int16Type = Int16TypeIdentifier::instance();
    const auto& int32Type = Int32TypeIdentifier::instance();
    const auto& int64Type = Int64TypeIdentifier::instance();
    const auto& boolType = BoolTypeIdentifier::instance();
    const auto& floatType = FloatTypeIdentifier::instance();
    const auto& doubleType = DoubleTypeIdentifier::instance();
    const auto& stringType = StringTypeIdentifier::instance();
    const auto& uuidType = UUIDTypeIdentifier::instance();
    const auto& nullType = NullObjectTypeIdentifier::instance();
    const auto& refType = ObjectReferenceTypeIdentifier::instance();
    const auto& extType = ExternalObjectReferenceTypeIdentifier::instance();
    // Some of the lambdas below capture this text by reference; it is declared before the table
    // and so outlives it.
    const std::string uuid = "00112233-4455-6677-8899-aabbccddeeff";
    // The int64 rows lie at the edges of int32: 2147483647 and -2147483648 are read, 2147483648 is
    // one too many and is refused. There the value decides; from double to int32 the kind alone
    // does, so even 1.0 is refused. The null row writes nothing, since a null is already consumed
    // when its kind is reported. References are written as a plain int32, external references as a
    // string.
    const Conversion cases[] = {
        {"byte sign-extends to int32", [](auto& o) { o.writeByte(-1); }, byteType,
         as(&TypeIdentifier::readAsInt32), "-1"},
        {"byte to float", [](auto& o) { o.writeByte(-1); }, byteType, as(&TypeIdentifier::readAsFloat),
         "-1.000000"},
        {"byte is no bool", [](auto& o) { o.writeByte(1); }, byteType, as(&TypeIdentifier::readAsBool),
         "Cannot convert a value from type byte to type bool."},
        {"int16 to int64", [](auto& o) { o.writeInt16(-300); }, int16Type, as(&TypeIdentifier::readAsInt64),
         "-300"},
        {"int32 to int64", [](auto& o) { o.writeInt32(-5); }, int32Type, as(&TypeIdentifier::readAsInt64),
         "-5"},
        {"int32 to double", [](auto& o) { o.writeInt32(7); }, int32Type, as(&TypeIdentifier::readAsDouble),
         "7.000000"},
        {"int32 is no string", [](auto& o) { o.writeInt32(7); }, int32Type, as(&TypeIdentifier::readAsString),
         "Cannot convert a value from type int32 to type string."},
        {"int64 max int32 fits", [](auto& o) { o.writeInt64(2147483647); }, int64Type,
         as(&TypeIdentifier::readAsInt32), "2147483647"},
        {"int64 min int32 fits", [](auto& o) { o.writeInt64(-2147483648LL); }, int64Type,
         as(&TypeIdentifier::readAsInt32), "-2147483648"},
        {"int64 past int32", [](auto& o) { o.writeInt64(2147483648LL); }, int64Type,
         as(&TypeIdentifier::readAsInt32), "Cannot convert a value from type int64 to type int32."},
        {"bool to int32", [](auto& o) { o.writeBool(true); }, boolType, as(&TypeIdentifier::readAsInt32),
         "1"},
        {"bool to double", [](auto& o) { o.writeBool(false); }, boolType, as(&TypeIdentifier::readAsDouble),
         "0.000000"},
        {"bool to string", [](auto& o) { o.writeBool(true); }, boolType, as(&TypeIdentifier::readAsString),
         "true"},
        {"float 0.5 as text", [](auto& o) { o.writeFloat(0.5f); }, floatType,
         as(&TypeIdentifier::readAsString), "0.5"},
        {"float 3 as text", [](auto& o) { o.writeFloat(3.0f); }, floatType, as(&TypeIdentifier::readAsString),
         "3.0"},
        {"float widens", [](auto& o) { o.writeFloat(0.25f); }, floatType, as(&TypeIdentifier::readAsDouble),
         "0.250000"},
        {"double rounds to float", [](auto& o) { o.writeDouble(0.1); }, doubleType,
         as(&TypeIdentifier::readAsFloat), std::to_string(0.1f)},
        {"double is no int32", [](auto& o) { o.writeDouble(1.0); }, doubleType,
         as(&TypeIdentifier::readAsInt32), "Cannot convert a value from type double to type int32."},
        {"string as UUID", [&](auto& o) { o.writeString(uuid.c_str()); }, stringType,
         as(&TypeIdentifier::readAsUUID), uuid},
        {"string that is no UUID", [](auto& o) { o.writeString("nope"); }, stringType,
         as(&TypeIdentifier::readAsUUID), "Invalid UUID nope."},
        {"UUID as UUID", [&](auto& o) { o.writeUUID(base::core::UUID::parse(uuid.c_str())); }, uuidType,
         as(&TypeIdentifier::readAsUUID), uuid},
        {"UUID is no string", [&](auto& o) { o.writeUUID(base::core::UUID::parse(uuid.c_str())); }, uuidType,
         as(&TypeIdentifier::readAsString), "Cannot convert a value from type UUID to type string."},
        {"null is no string", [](auto&) {}, nullType, as(&TypeIdentifier::readAsString),
         "Cannot convert a value from type null to type string."},
        {"reference", [](auto& o) { o.writeInt32(42); }, refType, as(&TypeIdentifier::readAsObjectReference),
         "42"},
        {"reference is no int32", [](auto& o) { o.writeInt32(42); }, refType,
         as(&TypeIdentifier::readAsInt32), "Cannot convert a value from type object_ref to type int32."},
        {"external reference", [](auto& o) { o.writeString("17"); }, extType,
         as(&TypeIdentifier::readAsExternalReference), "17"},
        {"string is no external reference", [](auto& o) { o.writeString("17"); }, stringType,
         as(&TypeIdentifier::readAsExternalReference),
         "Cannot convert a value from type string to type ext_object_ref."},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Wire for each row, so that bytes left unread by a refused conversion cannot reach
        // the next one.
        Wire wire;
        c.write(*wire.output);
        // Something follows the value in each row, so even the null row has a stream that is not
        // empty. This loop does not read it back.
        wire.output->writeInt32(0x5EA1);
        auto input = wire.input();
        std::string result;
        try {
            result = c.read(c.found, *input);
        } catch (const SerializationException& error) {
            // CannotConvertTypeException and InvalidUUIDException both derive from the type caught
            // here, so refused kinds and malformed texts become a message to compare. Any other
            // exception leaves the loop and fails the test.
            result = error.getMessage().toUtf8();
        }
        EXPECT_EQ(result, c.expected);
    }
}

// A refused conversion consumes nothing, except int64 to int32, which must read to decide.
TEST(TypeIdentifier, aRefusedConversionLeavesTheValueUnreadUnlessItHadToLook)
{
    Wire wire;
    wire.output->writeDouble(2.5);
    // 2 to the power 40 is 1099511627776, well past the int32 limit of 2147483647, so the
    // conversion below has to refuse it.
    wire.output->writeInt64(1LL << 40);
    wire.output->writeInt32(99);
    auto input = wire.input();
    // Double has no readAsInt32 of its own, so the base version throws before it touches the
    // input, and the next line can still read the same 2.5.
    EXPECT_THROW(DoubleTypeIdentifier::instance().readAsInt32(*input), CannotConvertTypeException);
    EXPECT_EQ(DoubleTypeIdentifier::instance().readAsDouble(*input), 2.5);
    // The range check needs the number itself, so the int64 is gone when the exception comes out
    // and the next value in line is 99.
    EXPECT_THROW(Int64TypeIdentifier::instance().readAsInt32(*input), CannotConvertTypeException);
    EXPECT_EQ(input->readInt32(), 99);
}

// A single int16 can be read as an int64, but arrays have no such widening: each array kind
// overrides just the reader of its own element type.
TEST(TypeIdentifier, arraysReadAsTheirOwnKindOnly)
{
    Wire wire;
    wire.output->writeInt16Array({1, -2, 3});
    wire.output->writeInt16Array({4});
    auto input = wire.input();
    std::vector<std::int16_t> values;
    Int16ArrayTypeIdentifier::instance().readAsInt16Array(*input, values);
    EXPECT_EQ(values, (std::vector<std::int16_t>{1, -2, 3}));
    std::vector<std::int32_t> wider;
    try {
        Int16ArrayTypeIdentifier::instance().readAsInt32Array(*input, wider);
        // Reached only if nothing was thrown. A try block is used in place of EXPECT_THROW because
        // the contents of the exception are checked as well.
        FAIL();
    } catch (const CannotConvertTypeException& error) {
        EXPECT_EQ(error.getMessage().toUtf8(), "Cannot convert a value from type int16[] to type int32[].");
        // The source is the kind the method was called on, the target the kind that was asked for.
        // Both are the shared instances, so comparing addresses is enough.
        EXPECT_EQ(&error.getSourceType(), &Int16ArrayTypeIdentifier::instance());
        EXPECT_EQ(&error.getTargetType(), &Int32ArrayTypeIdentifier::instance());
    }
}

// Skipping each kind consumes exactly its value: a marker written after every value must follow.
TEST(TypeIdentifier, skipConsumesExactlyOneValueOfEachKind)
{
    // The null row writes nothing, and its skip must read nothing. The accented text has three
    // characters but five UTF-8 bytes, so a skip that mixes up the two lengths ends in the wrong
    // place.
    const std::pair<std::function<void(ObjectOutput&)>, const TypeIdentifier*> cases[] = {
        {[](auto& o) { o.writeByte(1); }, &ByteTypeIdentifier::instance()},
        {[](auto& o) { o.writeInt16(1); }, &Int16TypeIdentifier::instance()},
        {[](auto& o) { o.writeInt32(1); }, &Int32TypeIdentifier::instance()},
        {[](auto& o) { o.writeInt64(1); }, &Int64TypeIdentifier::instance()},
        {[](auto& o) { o.writeBool(true); }, &BoolTypeIdentifier::instance()},
        {[](auto& o) { o.writeFloat(1); }, &FloatTypeIdentifier::instance()},
        {[](auto& o) { o.writeDouble(1); }, &DoubleTypeIdentifier::instance()},
        {[](auto& o) { o.writeString("\xc3\xa9t\xc3\xa9"); }, &StringTypeIdentifier::instance()},
        {[](auto& o) { o.writeUUID(base::core::UUID()); }, &UUIDTypeIdentifier::instance()},
        {[](auto&) {}, &NullObjectTypeIdentifier::instance()},
        {[](auto& o) { o.writeInt32(3); }, &ObjectReferenceTypeIdentifier::instance()},
        {[](auto& o) { o.writeString("12"); }, &ExternalObjectReferenceTypeIdentifier::instance()},
        {[](auto& o) {
             o.writeByteArray({1, 2, 3});
         },
         &ByteArrayTypeIdentifier::instance()},
        {[](auto& o) {
             o.writeInt16Array({1, 2});
         },
         &Int16ArrayTypeIdentifier::instance()},
        {[](auto& o) {
             o.writeInt32Array({1, 2});
         },
         &Int32ArrayTypeIdentifier::instance()},
        {[](auto& o) { o.writeInt64Array({1}); }, &Int64ArrayTypeIdentifier::instance()},
        {[](auto& o) {
             o.writeFloatArray({1, 2});
         },
         &FloatArrayTypeIdentifier::instance()},
        {[](auto& o) { o.writeDoubleArray({1}); }, &DoubleArrayTypeIdentifier::instance()},
        {[](auto& o) {
             // Texts of one and two characters, so the length of each element has to be followed.
             o.writeStringArray({"a", "bc"});
         },
         &StringArrayTypeIdentifier::instance()},
        {[](auto& o) {
             // Nine flags, because nine bits need a second byte: a count rounded down to whole
             // eights would stop too early.
             o.writeBoolArray({true, false, true, true, false, false, true, true, true});
         },
         &BoolArrayTypeIdentifier::instance()},
    };
    for (const auto& [write, type] : cases) {
        SCOPED_TRACE(type->getName().toUtf8());
        Wire wire;
        write(*wire.output);
        // If skip stops short or goes too far, the int32 read at the end is made of other bytes,
        // or the stream runs out.
        wire.output->writeInt32(0x5EA1);
        auto input = wire.input();
        type->skip(*input);
        EXPECT_EQ(input->readInt32(), 0x5EA1);
    }
}

} // namespace
} // namespace olvest::io
