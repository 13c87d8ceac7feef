/*
 * Checks the compact binary encoding from both sides: exact bytes for single values and for a
 * small hand-made class, then whole graphs written and read back. The helpers write, read and
 * readError carry a graph to and from a byte vector, while inputOver opens an input for tests that
 * read plain values or give the input and the graph reader different options. Further tests feed
 * in damaged or cut bytes and compare the error messages, and the last ones send random graphs
 * through a round trip. Models are declared before the objects made from them, so they are
 * destroyed after them.
 */
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/SerializationFormat.h"
#include "olvest/io/TypeIdentifier.h"
#include "olvest/io/testing/RandomGraphs.h"

#include "olvest/core/attributes/AttributeField.h"
#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/definitions/UnknownClassException.h"
#include "olvest/core/relationships/RelationshipField.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestModule.h"

#include "base/core/Exception.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using Bytes = std::vector<std::uint8_t>;

// The encoding's own example: class 21 holding an int32, a string, a nullable one-to-one and a
// weak one-to-many.
class Example : public ModelObject
{
public:
    // The class definition is held as a plain pointer, so the model that owns it has to outlive
    // the object.
    explicit Example(ClassDefinition* definition) : definition_(definition) {}
    ClassDefinition* getDefinition() const override { return definition_; }
    void bindRelationships() override;

    std::int32_t value = 0;
    String name;
    // The strong side owns the object it points to, whereas peers holds plain pointers. An example
    // can therefore list itself as a peer without keeping itself alive.
    SmartPtr<Example> next;
    std::vector<Example*> peers;
    // Both handles are unusable for their relationships until bindRelationships has tied them to
    // this object and to the class's definitions.
    OneToOneRelationship nextHandle;
    OneToManyRelationship peersHandle;

private:
    ClassDefinition* definition_;
};

using ValueAttribute = AttributeField<Int32AttributeDefinition, Example, &Example::value>;
using NameAttribute = AttributeField<StringAttributeDefinition, Example, &Example::name>;
using NextRelationship =
    OneToOneRelationshipField<OneToOneRelationshipDefinition, Example, &Example::next, &Example::nextHandle>;
using PeersRelationship = OneToManyRelationshipField<Example, &Example::peers, &Example::peersHandle>;

class ExampleClass : public ObjectClassDefinition
{
public:
    // The id 21 is the tag in front of each example in the bytes below, 00 00 00 15.
    ExampleClass() : ObjectClassDefinition("example", 21) {}
    bool isAbstract() const override { return false; }
    SmartPtr<ModelObject> createInstance() const override
    {
        return SmartPtr<ModelObject>(new Example(const_cast<ExampleClass*>(this)));
    }
    void initializeSupertypes() override
    {
        // Reaches the core module through the model, so the module holding this class must have
        // been added to a model before its classes are initialized.
        setSuperclass(static_cast<CoreModuleDefinition*>(getModel()->getCoreModule())->getObjectClass());
    }
    void initializeMembers() override
    {
        // The base class adds its own members first. The four added after it appear in the bytes
        // in this order: value, name, next, peers. As the encoding does not name properties, a
        // change of order here changes the expected bytes in the tests.
        ObjectClassDefinition::initializeMembers();
        addMemberDefinition(new ValueAttribute({.name = "value",
                                                .id = 50,
                                                .declaringClass = this,
                                                .defaultValue = std::nullopt,
                                                .minimum = std::nullopt,
                                                .maximum = std::nullopt}));
        addMemberDefinition(new NameAttribute({.name = "name",
                                               .id = 51,
                                               .declaringClass = this,
                                               .defaultValue = "",
                                               .minimum = std::nullopt,
                                               .maximum = std::nullopt}));
        // Kept in a field as well as added to the class, because each new example binds its handle
        // to this definition.
        next.assign(new NextRelationship({.name = "next",
                                          .id = 52,
                                          .kind = RelationshipDefinition::strongKind(),
                                          .elementName = "next",
                                          .declaringClass = this,
                                          .targetClass = this,
                                          .maxCount = std::nullopt}));
        addMemberDefinition(next.get());
        // The weak counterpart of next: an item listed here must also be held by something strong,
        // or reading the graph fails.
        peers.assign(new PeersRelationship({.name = "peers",
                                            .id = 53,
                                            .kind = RelationshipDefinition::weakKind(),
                                            .elementName = "peer",
                                            .declaringClass = this,
                                            .targetClass = this,
                                            .maxCount = std::nullopt}));
        addMemberDefinition(peers.get());
    }

    SmartPtr<OneToOneRelationshipDefinition> next;
    SmartPtr<OneToManyRelationshipDefinition> peers;
};

void Example::bindRelationships()
{
    // The cast holds because examples are made only by ExampleClass::createInstance, which passes
    // its own class.
    auto* definition = static_cast<ExampleClass*>(definition_);
    nextHandle.bind(this, definition->next.get());
    peersHandle.bind(this, definition->peers.get());
}

class ExampleModule : public ModuleDefinition
{
public:
    // The module name is the first half of the qualified name golden.example that the error
    // messages and the class-by-name test expect.
    ExampleModule() : ModuleDefinition("golden"), exampleClass(new ExampleClass())
    {
        addClassDefinition(exampleClass.get());
    }
    SmartPtr<ExampleClass> exampleClass;
};

struct ExampleModel
{
    ExampleModel() : model(new Model()), module(new ExampleModule())
    {
        // The order matters: the module joins the model first, since initializeSupertypes asks the
        // model for the core module, and the classes are initialized last, once the required
        // module is known.
        model->addModule(module.get());
        module->addRequiredModule(model->getCoreModule());
        module->initializeClasses();
    }
    // Objects for the tests come from here rather than straight from createInstance, which leaves
    // the relationship handles unbound.
    SmartPtr<Example> newExample() const
    {
        SmartPtr<ModelObject> object = module->exampleClass->createInstance();
        object->bindRelationships();
        // A second smart pointer is made from the raw pointer of the first, which works because
        // the reference count lives in the object itself.
        return SmartPtr<Example>(static_cast<Example*>(object.get()));
    }
    SmartPtr<Model> model;
    SmartPtr<ExampleModule> module;
};

// Each call starts a new output over an empty vector, so the results of two calls can be compared
// directly. The vector is returned without a flush.
Bytes write(ModelObject* root, const WriteOptions& options = defaultWriteOptions())
{
    Bytes bytes;
    CompactBinaryObjectOutput output(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    writeObject(root, output, options);
    return bytes;
}

// The model may be null where only plain values are read, as no class has to be looked up then.
// The options are wrapped in a counting pointer, so options made for one test come from
// makeCounted instead of being a plain local.
SmartPtr<CompactBinaryObjectInput> inputOver(const Bytes& bytes, Model* model, const ReadOptions& options)
{
    return SmartPtr<CompactBinaryObjectInput>(new CompactBinaryObjectInput(
        SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)), SmartPtr<Model>(model),
        SmartPtr<const ReadOptions>(&options)));
}

SmartPtr<ModelObject> read(const Bytes& bytes, Model* model, const ClassDefinition* expected,
                           const ReadOptions& options = defaultReadOptions())
{
    // The same options go to the input, where they say which properties the bytes contain, and to
    // the graph reader, where they say which ones an object takes. Tests in which the two differ
    // call readObject themselves.
    return readObject(*inputOver(bytes, model, options), *model, expected, options);
}

// The message of the SerializationException that reading bytes raises, "" when none does.
std::string readError(const Bytes& bytes, Model* model, const ClassDefinition* expected,
                      const ReadOptions& options = defaultReadOptions())
{
    // Exceptions of unrelated types are not turned into text; they pass through and fail the
    // calling test.
    try {
        read(bytes, model, expected, options);
    } catch (const io::SerializationException& error) {
        return error.getMessage().toUtf8();
    }
    return "";
}

// Builds words without the writer under test, so expected bytes do not depend on it. The cast to
// unsigned makes negative values well defined: -4 becomes FF FF FF FC.
Bytes int32Bytes(std::initializer_list<std::int32_t> values)
{
    Bytes bytes;
    for (std::int32_t value : values)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
    return bytes;
}

TEST(CompactBinary, theExampleObjectIsItsThirtyBytesAndReadsBack)
{
    ExampleModel golden;
    SmartPtr<Example> example = golden.newExample();
    example->value = 5;
    example->name = "ab";
    // The example is its own peer, which makes the writer send a back-reference to an object it is
    // still writing.
    example->peers.push_back(example.get());

    const Bytes bytes = write(example.get());
    // Read in order: class tag 21, value 5, length 2 with the letters a and b, a null for next,
    // then the peers list as tag 1 with object number 1 and the end tag 3. That is 4 + 4 + 6 + 4 +
    // 8 + 4 = 30 bytes. The root has number 1.
    const Bytes expected = {0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00,
                            0x00, 0x02, 0x61, 0x62, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03};
    EXPECT_EQ(bytes, expected);
    // A write number of -1 means not numbered. Were the number left behind by the first write, the
    // second could take the root for an object already sent.
    EXPECT_EQ(example->getWriteNumber(), -1);
    EXPECT_EQ(write(example.get()), expected);

    SmartPtr<ModelObject> object = read(bytes, golden.model.get(), golden.module->exampleClass.get());
    auto* back = static_cast<Example*>(object.get());
    EXPECT_EQ(back->value, 5);
    EXPECT_EQ(back->name.toUtf8(), "ab");
    EXPECT_EQ(back->next.get(), nullptr);
    ASSERT_EQ(back->peers.size(), 1u);
    // The back-reference must lead to the new object, not to an equal copy of it.
    EXPECT_EQ(back->peers[0], back);
    example->peers.clear();
    back->peers.clear();
}

// Values outside any object: the byte forms the encoding promises.
TEST(CompactBinary, valueBytes)
{
    struct Case
    {
        // Shown by SCOPED_TRACE when the case fails. The calls go through the ObjectOutput
        // interface, the way a graph writer makes them.
        const char* name;
        std::function<void(io::ObjectOutput&)> write;
        Bytes expected;
    };
    // In the UTF-16 case the top bit of the length word marks the wide form and the rest counts
    // units, not bytes: 80 00 00 02 announces two units, 00 61 and 00 E9. The plain string has the
    // bit clear and one byte for each character.
    const Case cases[] = {
        {"nine true bools",
         [](auto& o) { o.writeBoolArray(std::vector<bool>(9, true)); },
         {0, 0, 0, 9, 0xFF, 0x80}},
        {"bools first in the high bit",
         [](auto& o) {
             // Elements 1, 8 and 9 are true: the first sets 0x80 >> 1 = 0x40 in byte one, the
             // others 0x80 and 0x40, together 0xC0, in byte two.
             o.writeBoolArray({false, true, false, false, false, false, false, false, true, true});
         },
         {0, 0, 0, 10, 0x40, 0xC0}},
        {"ascii string", [](auto& o) { o.writeString("ab"); }, {0, 0, 0, 2, 'a', 'b'}},
        {"string past 127 is UTF-16",
         [](auto& o) { o.writeString("a\xc3\xa9"); },
         {0x80, 0, 0, 2, 0, 'a', 0, 0xE9}},
        {"int16 big-endian", [](auto& o) { o.writeInt16(-2); }, {0xFF, 0xFE}},
        {"int64 big-endian", [](auto& o) { o.writeInt64(0x0102030405060708); }, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"float bit pattern", [](auto& o) { o.writeFloat(1.0f); }, {0x3F, 0x80, 0, 0}},
        {"double bit pattern", [](auto& o) { o.writeDouble(-2.0); }, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"empty list",
         [](auto& o) {
             o.beginList();
             o.endList();
         },
         int32Bytes({3})},
        {"three nulls",
         [](auto& o) {
             // A null takes a slot like another item, so the list is three zero tags and then the
             // end tag.
             o.beginList();
             o.writeNull();
             o.writeNull();
             o.writeNull();
             o.endList();
         },
         int32Bytes({0, 0, 0, 3})},
        {"empty map",
         [](auto& o) {
             // A map ends with a single zero byte, not with a 32-bit tag as a list does.
             o.beginMap();
             o.endMap();
         },
         {0}},
        {"class by name", [](auto& o) { o.beginObject(0, "m.c"); }, {0, 0, 0, 4, 0, 0, 0, 3, 'm', '.', 'c'}},
        {"int16 array",
         [](auto& o) {
             o.writeInt16Array({1, -1});
         },
         {0, 0, 0, 2, 0, 1, 0xFF, 0xFF}},
        {"external reference", [](auto& o) { o.writeExternalReference("7"); }, {0, 0, 0, 2, 0, 0, 0, 1, '7'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new vector and output for each case keep one case's bytes out of the next.
        Bytes bytes;
        CompactBinaryObjectOutput output(
            SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
        c.write(output);
        EXPECT_EQ(bytes, c.expected);
    }
}

TEST(CompactBinary, valuesReadBackAsWritten)
{
    Bytes bytes;
    CompactBinaryObjectOutput output(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    // Eleven elements fill one byte and three bits of a second, so the reader must stop at the
    // count and ignore the five bits left over.
    const std::vector<bool> bools = {true, false, true, true, false, false, true, false, true, true, false};
    // The texts cover the empty string, the one-byte form, and two that need UTF-16; the last is a
    // four-byte UTF-8 sequence, which takes two UTF-16 units.
    const std::vector<String> texts = {"", "plain", "\xe2\x82\xac uro", "\xf0\x9f\x8e\xb5"};
    output.writeBoolArray(bools);
    output.writeStringArray(texts);
    output.writeDoubleArray({0.5, -1e300});
    output.writeInt64Array({std::numeric_limits<std::int64_t>::min()});
    output.writeByteArray({-128, 127});
    // Nothing in the bytes tells one kind of array from another, so the reads below must follow
    // the order of the writes above.
    auto input = inputOver(bytes, nullptr, allPropertiesReadOptions());
    EXPECT_EQ(input->readBoolArray(), bools);
    EXPECT_EQ(input->readStringArray(), texts);
    EXPECT_EQ(input->readDoubleArray(), (std::vector<double>{0.5, -1e300}));
    EXPECT_EQ(input->readInt64Array(), (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()}));
    EXPECT_EQ(input->readByteArray(), (std::vector<std::int8_t>{-128, 127}));
}

// A byte array is read in chunks: one past a chunk's length arrives whole and in order.
TEST(CompactBinary, longByteArraysRoundTrip)
{
    std::vector<std::int8_t> values(200001);
    // The cast keeps the low eight bits, so the pattern has both signs: i = 1 gives 7919 >> 3 =
    // 989, which becomes -35. A byte lost or doubled between chunks would shift the values behind
    // it.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int8_t>(i * 7919 >> 3);
    Bytes bytes;
    CompactBinaryObjectOutput output(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    output.writeByteArray(values);
    auto input = inputOver(bytes, nullptr, allPropertiesReadOptions());
    EXPECT_EQ(input->readByteArray(), values);
}

// Counts come from outside: a negative or huge one is a clear error, not an allocation.
TEST(CompactBinary, hostileCountsAreSerializationErrors)
{
    // The second input promises 2147483647 elements and then holds only eight bytes.
    const std::pair<Bytes, std::string> cases[] = {
        {int32Bytes({-1}), "Negative array length -1."},
        {int32Bytes({0x7FFFFFFF, 1, 2}), "The input ends inside an array of 2147483647 elements."},
    };
    for (const auto& [bytes, message] : cases) {
        // The first byte tells the two inputs apart: the huge count starts with 7F, while -1
        // starts with FF.
        const bool huge = bytes[0] == 0x7F;
        for (int kind = 0; kind < 4; ++kind) {
            // A failed read has already used up part of its input, so each kind of array gets a
            // new one.
            auto input = inputOver(bytes, nullptr, allPropertiesReadOptions());
            try {
                if (kind == 0)
                    input->readInt64Array();
                else if (kind == 1)
                    input->readBoolArray();
                else if (kind == 2)
                    input->readStringArray();
                else
                    input->readByteArray();
                ADD_FAILURE() << message;
            } catch (const io::SerializationException& error) {
                // The strings of a string array run out inside themselves.
                const bool inString = kind == 2 && huge;
                // After the huge count come the words 1 and 2. The first string takes length 1 and
                // one zero byte, which leaves three bytes where the next string needs four for its
                // length. A negative count is refused before a string is begun, so it gives the
                // array's message for this kind too.
                EXPECT_EQ(error.getMessage().toUtf8(),
                          inString ? "The input ends inside a string." : message);
            }
        }
    }
}

TEST(CompactBinary, badGraphsAreRefusedWithTheirOwnMessages)
{
    // Two separate models: the test module does not know class 21, and the example's model does
    // not know the test module's classes.
    test::TestModel testModel;
    ExampleModel golden;
    Model* model = golden.model.get();
    const ClassDefinition* example = golden.module->exampleClass.get();
    // An example holding value 5 and name "", then what the case appends.
    const auto example5 = [](Bytes tail) {
        // The three words are the class tag, the value and a name of length 0, so a tail starts at
        // the next relationship and goes on with the peers list.
        Bytes bytes = int32Bytes({21, 5, 0});
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // The tails read as follows. 1, 2, 3 makes next refer to object 2 when only the root, number
    // 1, exists. 0, 21, 1, 0, 0, 3, 3 has a null next, then a whole example as a peer, its own
    // list closed by the first 3 and the root's by the second. 21, 1, 0, 1, 1, 3, 3 puts a second
    // example into next, whose own next refers to the root and would close a ring of owners.
    const std::pair<Bytes, std::string> cases[] = {
        {int32Bytes({77}), "Unknown class id: 77"},
        {{0, 0, 0, 4, 0, 0, 0, 3, 'x', '.', 'y'}, "Unknown class name: x.y"},
        {example5(int32Bytes({1, 2, 3})),
         "Bad object reference 2 for relationship next in class golden.example."},
        {example5(int32Bytes({1, 0, 3})),
         "Bad object reference 0 for relationship next in class golden.example."},
        {example5(int32Bytes({0, 1, -4, 3})),
         "Bad object reference -4 for relationship peers in class golden.example."},
        {example5({0, 0, 0, 2, 0, 0, 0, 1, '7'}),
         "Invalid external reference 7 for relationship next in class golden.example."},
        // A weak list's only item: an example nothing strong holds.
        {example5(int32Bytes({0, 21, 1, 0, 0, 3, 3})),
         "Object number 2 of class golden.example is reached only through weak relationships."},
        // A strong relationship may not own the graph's root, nor an object owned already.
        {example5(int32Bytes({1, 1, 3})),
         "An object of class golden.example read for relationship next in class "
         "golden.example has an owner already or owns the object that would own it."},
        {example5(int32Bytes({21, 1, 0, 1, 1, 3, 3})),
         "An object of class golden.example read for relationship next "
         "in class golden.example has an owner already or owns the object that would own it."},
    };
    for (const auto& [bytes, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(readError(bytes, model, example), message);
    }
    // An object of another class where an example must stand.
    EXPECT_EQ(
        readError(example5(int32Bytes({100})), testModel.model.get(), testModel.module->nodeClass.get()),
        "Unknown class id: 21");
    // Here the class is known to the model but is not the expected one, so the message names both.
    // The temporary node lives until the end of this statement, long enough for write.
    Bytes node = write(testModel.newNode().get());
    EXPECT_EQ(readError(node, testModel.model.get(), testModel.module->itemClass.get()),
              "Expected an object of type test_module.item but found an object of type test_module.node.");
}

// A graph cut short ends the read with the stream's end, or, inside a counted value, with a
// SerializationException that says so.
TEST(CompactBinary, truncatedInputEndsTheRead)
{
    ExampleModel golden;
    SmartPtr<Example> example = golden.newExample();
    example->value = 9;
    example->name = "abc";
    const Bytes bytes = write(example.get());
    // Tries each proper prefix, from no bytes at all to one byte short of the whole graph.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        SCOPED_TRACE(length);
        Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        // The class tag and the value fill bytes 0 to 7, the name's length 8 to 11 and its letters
        // 12 to 14. A cut at 8 already counts as inside the name, as its length is missing, while
        // a cut at 15 falls in front of the next tag and is a plain end of stream.
        const bool insideName = length >= 8 && length < 15;
        try {
            read(cut, golden.model.get(), golden.module->exampleClass.get());
            ADD_FAILURE();
        } catch (const base::core::EOSException&) {
            // Each handler checks that the cut was in the place that calls for its kind of
            // exception.
            EXPECT_FALSE(insideName);
        } catch (const io::SerializationException& error) {
            EXPECT_TRUE(insideName);
            EXPECT_EQ(error.getMessage().toUtf8(), "The input ends inside a string.");
        }
    }
}

// A node's bool and fixed-size numbers follow one another: read together, they keep their values
// and their order, and a graph cut among them ends with the stream's end.
TEST(CompactBinary, aRunOfFixedSizeValuesReadsBackOrEndsTheRead)
{
    test::TestModel testModel;
    SmartPtr<test::Node> node = testModel.newNode();
    node->count = 42;
    // Does not fit in 32 bits, and the level below is too small for a float, so a value squeezed
    // through a narrower type would not come back equal.
    node->big = std::int64_t{1} << 40;
    node->gain = -0.25f;
    node->level = 1e-300;
    node->enabled = false;
    const Bytes bytes = write(node.get());
    SmartPtr<ModelObject> object = read(bytes, testModel.model.get(), testModel.module->nodeClass.get());
    auto& back = static_cast<test::Node&>(*object);
    EXPECT_EQ(back.count, 42);
    EXPECT_EQ(back.big, std::int64_t{1} << 40);
    // Compared exactly, which is right because the encoding carries the bit pattern and does no
    // rounding.
    EXPECT_EQ(back.gain, -0.25f);
    EXPECT_EQ(back.level, 1e-300);
    EXPECT_FALSE(back.enabled);
    // The class tag, then 4 + 8 + 4 + 8 + 1 bytes of values.
    for (std::size_t length = 4; length < 4 + 25; ++length) {
        SCOPED_TRACE(length);
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(read(cut, testModel.model.get(), testModel.module->nodeClass.get()),
                     base::core::EOSException);
    }
}

// Strings carry their length too: one the stream will not allocate, or bytes that are not text.
TEST(CompactBinary, refusedStringsAreSerializationErrors)
{
    // In C0 00 00 00 the top bit marks UTF-16 and leaves 0x40000000 units, 1073741824, at two
    // bytes each: the 2147483648 bytes of the message. The second case has a byte above 127 in the
    // one-byte form, shown in hexadecimal; the third promises nine bytes and has one.
    const std::pair<Bytes, std::string> cases[] = {
        {{0xC0, 0, 0, 0, 'a'}, "Could not allocate 2147483648 bytes for reading a string"},
        {{0, 0, 0, 1, 0x80}, "Invalid ASCII byte: 80"},
        {{0, 0, 0, 9, 'a'}, "The input ends inside a string."},
    };
    for (const auto& [bytes, message] : cases) {
        auto input = inputOver(bytes, nullptr, allPropertiesReadOptions());
        try {
            input->readString();
            ADD_FAILURE() << message;
        } catch (const io::SerializationException& error) {
            EXPECT_EQ(error.getMessage().toUtf8(), message);
        }
    }
}

TEST(CompactBinary, deepNestingIsRefused)
{
    ExampleModel golden;
    Bytes bytes;
    // Each round is a class tag, value 1 and an empty name, so the following round lands in the
    // next relationship of the one before. No level is ever closed: the depth limit has to stop
    // the read before the bytes run out.
    for (int i = 0; i < 2000; ++i) {
        auto level = int32Bytes({21, 1, 0});
        bytes.insert(bytes.end(), level.begin(), level.end());
    }
    EXPECT_EQ(readError(bytes, golden.model.get(), golden.module->exampleClass.get()),
              "Objects, lists and maps are nested deeper than 1000 levels.");
}

// Each example opens its peers list inside itself: a chain of 999 is as deep as a reader goes, so a
// chain of 1000 is refused when written.
TEST(CompactBinary, nestingTheReaderWouldRefuseIsNotWritten)
{
    ExampleModel golden;
    std::vector<SmartPtr<Example>> chain;
    // Appends an example owned by the previous one through next. Its value is its position in the
    // chain, so that a level lost or moved would change the bytes.
    const auto deepen = [&] {
        SmartPtr<Example> next = golden.newExample();
        next->value = static_cast<std::int32_t>(chain.size());
        if (!chain.empty())
            chain.back()->next = next;
        chain.push_back(next);
    };
    // The last of 999 objects opens its peers list as level 1000, the deepest allowed. One more
    // object would put a list at level 1001.
    while (chain.size() < 999)
        deepen();
    const Bytes deepest = write(chain.front().get());
    SmartPtr<ModelObject> back = read(deepest, golden.model.get(), golden.module->exampleClass.get());
    // Writing the result again compares the whole chain in one step, without walking it.
    EXPECT_EQ(write(back.get()), deepest);

    deepen();
    try {
        write(chain.front().get());
        FAIL();
    } catch (const io::SerializationException& error) {
        EXPECT_EQ(error.getMessage().toUtf8(),
                  "Objects and lists nested deeper than 1000 levels cannot be written.");
    }
    // The refused write stopped halfway with many objects numbered; each number must be taken
    // back, or a later write would mistake those objects for ones already sent.
    for (const auto& example : chain)
        ASSERT_EQ(example->getWriteNumber(), -1);
    // The same numbering and nesting serve the next graph.
    chain.pop_back();
    // The extra example is held both by the vector and by its predecessor, so both have to let go
    // of it before the chain is 999 long again and gives the earlier bytes.
    chain.back()->next = nullptr;
    EXPECT_EQ(write(chain.front().get()), deepest);
}

TEST(CompactBinary, theIdAttributeTravelsOnlyUnderAllPropertiesOptions)
{
    ExampleModel golden;
    SmartPtr<Example> example = golden.newExample();
    example->value = 3;
    example->setObjectId(42);
    const Bytes all = write(example.get(), allPropertiesWriteOptions());
    // The id adds one int32, hence four bytes more than under the default options.
    EXPECT_EQ(all.size(), write(example.get()).size() + 4);
    // The read must use the matching options: properties carry no names, so a reader that did not
    // expect the id would take its bytes for the next property.
    SmartPtr<ModelObject> back =
        read(all, golden.model.get(), golden.module->exampleClass.get(), allPropertiesReadOptions());
    EXPECT_EQ(back->getObjectId(), 42);
    EXPECT_EQ(static_cast<Example*>(back.get())->value, 3);
}

TEST(CompactBinary, aClassGivenByNameReadsBack)
{
    ExampleModel golden;
    // Tag 4 says that a name follows, and 14 is the length of golden.example.
    Bytes bytes = {0, 0, 0, 4, 0, 0, 0, 14};
    for (char c : std::string("golden.example"))
        bytes.push_back(static_cast<std::uint8_t>(c));
    // The remaining properties: value 6, an empty name, a null next and the end of the empty peers
    // list.
    const Bytes rest = int32Bytes({6, 0, 0, 3});
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    SmartPtr<ModelObject> object = read(bytes, golden.model.get(), golden.module->exampleClass.get());
    EXPECT_EQ(static_cast<Example*>(object.get())->value, 6);
}

// On a connection graphs follow one another with nothing between them.
TEST(CompactBinary, twoGraphsBackToBackReadAsTwoObjects)
{
    ExampleModel golden;
    // The format creates both the output and the input here, in place of the helpers above.
    CompactBinarySerializationFormat format(golden.model, SmartPtr<const ReadOptions>(&defaultReadOptions()));
    Bytes bytes;
    SmartPtr<io::ObjectOutput> output =
        format.createOutput(SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    for (std::int32_t value : {1, 2}) {
        SmartPtr<Example> example = golden.newExample();
        example->value = value;
        // Both graphs go through one output, which must carry nothing over from the first to the
        // second.
        writeObject(example.get(), *output, defaultWriteOptions());
    }
    // Each graph is five words: class tag, value, empty name, null next and end of list.
    EXPECT_EQ(bytes.size(), 2 * 20u);
    EXPECT_EQ(format.getTextEncoding(), nullptr);
    SmartPtr<io::ObjectInput> input =
        format.createInput(SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)));
    for (std::int32_t value : {1, 2}) {
        SmartPtr<ModelObject> object =
            readObject(*input, *golden.model, golden.module->exampleClass.get(), defaultReadOptions());
        EXPECT_EQ(static_cast<Example*>(object.get())->value, value);
    }
    // Shows that the two reads took exactly the bytes of their graphs and left nothing over.
    EXPECT_THROW(input->readByte(), base::core::EOSException);
}

// A strong list's items are children: each needs its parent, so a null item is refused.
TEST(CompactBinary, aNullItemInAStrongListIsRefused)
{
    test::TestModel testModel;
    SmartPtr<test::Node> root = testModel.newNode();
    root->insertItem(testModel.newNode().get(), 0);
    Bytes bytes = write(root.get());
    // The item's bytes, the first class tag 100 after the root's, give way to a null.
    const Bytes itemTag = int32Bytes({100});
    // The search begins after the root's own four-byte class tag, which would otherwise be the
    // first match.
    const auto at = std::search(bytes.begin() + 4, bytes.end(), itemTag.begin(), itemTag.end());
    ASSERT_NE(at, bytes.end());
    // Written alone, the item takes as many bytes as it does within the root's list, which gives
    // the length to cut out.
    const Bytes itemBytes = write(root->items[0].get());
    bytes.erase(at, at + static_cast<std::ptrdiff_t>(itemBytes.size()));
    const Bytes null = int32Bytes({0});
    bytes.insert(bytes.begin() + (at - bytes.begin()), null.begin(), null.end());
    EXPECT_EQ(readError(bytes, testModel.model.get(), testModel.module->nodeClass.get()),
              "Null value is not allowed for relationship items in class test_module.node.");
}

// Which properties each shared write option lets through.
TEST(CompactBinary, writeOptionsFilterByFlagsAndDefaults)
{
    test::TestModel testModel;
    SmartPtr<test::SpecialNode> node = testModel.newSpecialNode();
    const ClassDefinition* definition = node->getDefinition();
    // The id is inherited, and inherited properties come first in the list.
    const PropertyDefinition* id = definition->getProperties()[0];
    const PropertyDefinition* count = definition->findPropertyByName("count");
    const PropertyDefinition* extra = definition->findPropertyByName("extra");
    const PropertyDefinition* big = definition->findPropertyByName("big");
    struct Case
    {
        const WriteOptions& options;
        const PropertyDefinition* property;
        bool accepted;
    };
    // The count is refused by the changed-values options while it still has its default value; big
    // is accepted under the same options although the test never sets it.
    const Case cases[] = {
        {defaultWriteOptions(), id, false},         {defaultWriteOptions(), extra, false},
        {defaultWriteOptions(), count, true},       {allPropertiesWriteOptions(), id, true},
        {allPropertiesWriteOptions(), extra, true}, {changedValuesWriteOptions(), count, false},
        {changedValuesWriteOptions(), big, true},   {changedValuesWriteOptions(), id, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.options.acceptsProperty(node.get(), c.property), c.accepted)
            << c.property->getName().toUtf8();
    // The same question gets another answer once the value differs from the default, so the
    // options look at the object at the time of the call.
    node->count = 6;
    EXPECT_TRUE(changedValuesWriteOptions().acceptsProperty(node.get(), count));
    EXPECT_FALSE(defaultReadOptions().acceptsProperty(extra));
    EXPECT_TRUE(allPropertiesReadOptions().acceptsProperty(extra));
    EXPECT_FALSE(defaultWriteOptions().isObjectExternal(node.get(), node.get()));
}

// The graph reader, not the input, decides which delivered properties an object takes: one its
// options refuse is skipped and keeps its default, also where the input resolves the classes in
// another model of the same module.
TEST(CompactBinary, theGraphReadersOptionsDecideWhatAnObjectTakes)
{
    test::TestModel writer;
    SmartPtr<test::SpecialNode> node = writer.newSpecialNode();
    node->count = 8;
    node->extra = 9;
    node->locked = 3;
    node->trigger = true;
    SmartPtr<test::Node> item = writer.newNode();
    item->count = 11;
    node->insertItem(item.get(), 0);
    // Written with all properties, so the inputs below must be opened with all of them too,
    // whatever the graph reader then accepts.
    const Bytes bytes = write(node.get(), allPropertiesWriteOptions());

    test::TestModel other;
    // The first round resolves classes in the reader's own model, the second in a separate
    // instance with the same module.
    for (Model* inputModel : {writer.model.get(), other.model.get()}) {
        SCOPED_TRACE(inputModel == writer.model.get() ? "the reader's model" : "another model");
        auto input = inputOver(bytes, inputModel, allPropertiesReadOptions());
        SmartPtr<ModelObject> back =
            readObject(*input, *writer.model, writer.module->nodeClass.get(), defaultReadOptions());
        // The read asks for a node, but the bytes name the subclass, and it is the subclass that
        // has to be created.
        auto* special = dynamic_cast<test::SpecialNode*>(back.get());
        ASSERT_NE(special, nullptr);
        // Even when the input found the class in the other model, the object must belong to the
        // reader's model.
        EXPECT_EQ(special->getDefinition(), writer.module->specialNodeClass.get());
        EXPECT_EQ(special->count, 8);
        // The 9 was in the bytes but was refused, so the default stays. The values checked after
        // it show that skipping it did not shift the rest.
        EXPECT_EQ(special->extra, 0);
        EXPECT_EQ(special->locked, 3);
        EXPECT_TRUE(special->trigger);
        ASSERT_EQ(special->items.size(), 1u);
        EXPECT_EQ(special->items[0]->count, 11);
    }
}

// Where the reader takes every property the input delivers, an object is finished from what its
// class leaves out; where it refuses one (here trigger, a special node's own), the object's
// properties are taken one by one. The two kinds of object nest in each other, and a required
// property that the input leaves out is still missing.
bool unflaggedButTrigger(const PropertyDefinition* property)
{
    // Properties with flags are refused as well, so trigger is the one unflagged property left
    // out.
    return property->getFlags() == 0 && property->getName() != "trigger";
}

bool unflaggedButBig(const PropertyDefinition* property)
{
    // Used for the writer and the input alike: the two must leave out the same property, or the
    // input would read the wrong bytes for what follows.
    return property->getFlags() == 0 && property->getName() != "big";
}

TEST(CompactBinary, objectsTakenWholeAndOneByOneNest)
{
    test::TestModel model;
    SmartPtr<test::SpecialNode> root = model.newSpecialNode();
    SmartPtr<test::Node> node = model.newNode();
    SmartPtr<test::SpecialNode> inner = model.newSpecialNode();
    SmartPtr<test::Node> leaf = model.newNode();
    root->count = 8;
    root->locked = 3;
    root->trigger = true;
    node->count = 11;
    inner->count = 12;
    inner->locked = 4;
    inner->trigger = true;
    leaf->count = 13;
    leaf->label = "leaf";
    // Built from the inside out, the levels alternate: special, plain, special, plain. Only
    // special nodes have trigger, so each step down changes the way an object's properties are
    // taken.
    inner->insertItem(leaf.get(), 0);
    node->insertItem(inner.get(), 0);
    root->insertItem(node.get(), 0);
    const Bytes bytes = write(root.get());

    // The input delivers what the writer wrote; the graph reader refuses trigger.
    const auto options = base::core::makeCounted<ReadOptions>(unflaggedButTrigger);
    // The input keeps the options the bytes were written with, and only the graph reader gets the
    // stricter ones.
    SmartPtr<ModelObject> back = readObject(*inputOver(bytes, model.model.get(), defaultReadOptions()),
                                            *model.model, model.module->nodeClass.get(), *options);
    auto* backRoot = dynamic_cast<test::SpecialNode*>(back.get());
    ASSERT_NE(backRoot, nullptr);
    EXPECT_EQ(backRoot->count, 8);
    EXPECT_EQ(backRoot->locked, 3);
    // It was written as true, so false shows that the value was skipped and not stored.
    EXPECT_FALSE(backRoot->trigger);
    ASSERT_EQ(backRoot->items.size(), 1u);
    test::Node* backNode = backRoot->items[0].get();
    EXPECT_EQ(backNode->count, 11);
    ASSERT_EQ(backNode->items.size(), 1u);
    auto* backInner = dynamic_cast<test::SpecialNode*>(backNode->items[0].get());
    ASSERT_NE(backInner, nullptr);
    EXPECT_EQ(backInner->count, 12);
    EXPECT_EQ(backInner->locked, 4);
    EXPECT_FALSE(backInner->trigger);
    ASSERT_EQ(backInner->items.size(), 1u);
    EXPECT_EQ(backInner->items[0]->count, 13);
    EXPECT_EQ(backInner->items[0]->label, "leaf");

    // The writer and the input leave out a required property that the reader accepts.
    const WriteOptions withoutBig(
        [](ModelObject*, const PropertyDefinition* property) { return unflaggedButBig(property); });
    const auto inputWithoutBig = base::core::makeCounted<ReadOptions>(unflaggedButBig);
    const Bytes short_ = write(node.get(), withoutBig);
    try {
        // The default options accept big, yet the input never delivers it, so the reader has to
        // report it as missing instead of leaving a default in place.
        readObject(*inputOver(short_, model.model.get(), *inputWithoutBig), *model.model,
                   model.module->nodeClass.get(), defaultReadOptions());
        ADD_FAILURE() << "no MissingPropertyException";
    } catch (const MissingPropertyException& missing) {
        EXPECT_EQ(missing.getPropertyDefinition()->getName(), "big");
    }
}

// Random graphs over the framework's test module, each written, read back and written again; the
// bytes must not change.
class RandomGraphs : public ::testing::Test
{
protected:
    // Declared before the generator, which is built from it, as members are initialized in order
    // of declaration.
    test::TestModel testModel;
    test::RandomGraphs graphs{testModel};

    // Compares bytes instead of objects, so one check covers values, classes, order and links at
    // once. A failed read ends this function only, and the calling loop goes on with its next
    // round.
    void expectRoundTrip(ModelObject* root, const ClassDefinition* expected, const WriteOptions& writeOptions,
                         const ReadOptions& readOptions)
    {
        const Bytes bytes = write(root, writeOptions);
        // Declared outside the try block because the second write needs it afterwards.
        SmartPtr<ModelObject> back;
        try {
            back = read(bytes, testModel.model.get(), expected, readOptions);
        } catch (const base::core::Exception& error) {
            FAIL() << error.getMessage().toUtf8();
        }
        EXPECT_EQ(write(back.get(), writeOptions), bytes);
    }
};

TEST_F(RandomGraphs, treesWithWeakLinksRoundTripByteForByte)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // The same tree is written under both pairs of options, so the first round trip must leave
        // it unchanged and its write numbers cleared.
        SmartPtr<test::Node> root = graphs.treeWithLinks(4);
        expectRoundTrip(root.get(), testModel.module->nodeClass.get(), defaultWriteOptions(),
                        defaultReadOptions());
        expectRoundTrip(root.get(), testModel.module->nodeClass.get(), allPropertiesWriteOptions(),
                        allPropertiesReadOptions());
    }
}

TEST_F(RandomGraphs, everyAttributeKindRoundTripsByteForByte)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        SmartPtr<test::EveryKind> object = graphs.everyKind();
        expectRoundTrip(object.get(), testModel.module->everyKindClass.get(), defaultWriteOptions(),
                        defaultReadOptions());
    }
}

// Objects numbered beyond the objects' 16-bit write numbers are still written and referred back
// to: each item links to the item before it, so the links of the last items are back-references
// to numbers above 32767.
TEST_F(RandomGraphs, graphsLargerThanTheWriteNumbersHoldRoundTrip)
{
    SmartPtr<test::Node> root = testModel.newNode();
    // With the root as number 1, item i is number i + 2, so the last item is number numbersInField
    // + 3.
    for (std::int32_t i = 0; i < WriteInfo::numbersInField + 2; ++i) {
        SmartPtr<test::Node> item = testModel.newNode();
        // Set before the item is inserted, while back() is still the previous item. The first item
        // has none before it and links to the root.
        item->link = i == 0 ? root.get() : root->items.back().get();
        root->insertItem(item.get(), i);
    }
    expectRoundTrip(root.get(), testModel.module->nodeClass.get(), defaultWriteOptions(),
                    defaultReadOptions());
    // The root's number fits the field and the last item's does not, so both ways of keeping a
    // number are checked for being cleared.
    for (test::Node* node : {root.get(), root->items.back().get()})
        EXPECT_EQ(node->getWriteNumber(), -1);
    SmartPtr<ModelObject> back =
        read(write(root.get()), testModel.model.get(), testModel.module->nodeClass.get());
    auto* backRoot = static_cast<test::Node*>(back.get());
    ASSERT_EQ(backRoot->items.size(), root->items.size());
    const std::size_t last = backRoot->items.size() - 1;
    // Equal bytes alone do not show where a link leads, so the last one is followed to the very
    // object in the list before it.
    EXPECT_EQ(backRoot->items[last]->link, backRoot->items[last - 1].get());
}

} // namespace
} // namespace olvest::core
