/*
 * Tests the reader in two ways: whole texts are read into model objects through
 * readObjectFromText, and the reader is called directly, in the order an object model would call
 * it. The fixture supplies the model and turns a refused text into its message, which the tables
 * of cases then compare. Where a message is compared whole, a space added to the input moves the
 * expected place. Lines and columns count from 1, offsets from 0.
 */
#include "olvest/json_io/JSONSerializationFormat.h"
#include "olvest/json_io/JSONStreamingObjectInput.h"

#include "olvest/io/TypeIdentifier.h"

#include "olvest/core/testing/TestModule.h"

#include "base/core/Exception.h"
#include "base/core/StringInputStream.h"

#include "base/core/StringBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvest::json_io {
namespace {

using base::core::SmartPtr;
using base::core::String;
using core::ModelObject;

// Goes through the format's own factory, so the tests run on the stream and scanner that
// createInput sets up. The text is passed as a C string and ends at its first NUL.
SmartPtr<JSONStreamingObjectInput> inputOver(const std::string& text)
{
    SmartPtr<io::ObjectInput> input = JSONSerializationFormat::instance().createInput(
        SmartPtr<base::core::InputStream>(new base::core::StringInputStream(String::fromUtf8(text.c_str()))));
    // The cast is unchecked and holds as long as createInput returns this class. Two smart
    // pointers are built on one raw pointer, so the reference count must live in the object: the
    // first pointer lets go on return.
    return SmartPtr<JSONStreamingObjectInput>(static_cast<JSONStreamingObjectInput*>(input.get()));
}

// Gives the message of the serialization error the body throws, or an empty string when it throws
// nothing. Exceptions of other types pass through and fail the test.
template <class Body> std::string failure(Body body)
{
    try {
        body();
    } catch (const io::SerializationException& error) {
        return error.getMessage().toUtf8();
    }
    return "";
}

class JSONReader : public ::testing::Test
{
protected:
    core::test::TestModel testModel;

    SmartPtr<ModelObject> read(const std::string& text, const core::ClassDefinition* expected = nullptr)
    {
        return readObjectFromText(String::fromUtf8(text.c_str()), *testModel.model,
                                  expected ? expected : testModel.module->nodeClass.get(),
                                  core::defaultReadOptions());
    }
    // The reference points at the object node_ holds, so it is good until the next readNode call.
    // The cast needs a text whose object is a node, which read demands by default.
    core::test::Node& readNode(const std::string& text)
    {
        node_ = read(text);
        return static_cast<core::test::Node&>(*node_);
    }
    std::string readError(const std::string& text, const core::ClassDefinition* expected = nullptr)
    {
        return failure([&] { read(text, expected); });
    }

private:
    // Declared after testModel, so it is released before the model.
    SmartPtr<ModelObject> node_;
};

// Each object header is read or refused with its own message; every message says where.
TEST_F(JSONReader, objectHeaders)
{
    struct Case
    {
        // In the text of two lines, the tab is one character of the offset but moves the column
        // from 1 to 5. With the 18 characters after it, the end of the text is at column 23 and
        // offset 49.
        const char* text;
        const char* error; // empty: read as a node with count 7
    };
    // The first five texts are read, the rest are refused. The place in a message is where the
    // token at fault starts: "{ class : " is ten characters long, so a bad class text is reported
    // at offset 10, column 11.
    const Case cases[] = {
        {R"j({ class : "test_module.node(100)", object_id : 1, data : { "count(20)" : 7, "big(21)" : 0, "level(23)" : 0.5 } })j",
         ""},
        {R"j({ "class" : "test_module.node(100)", "object_id" : 1, "data" : { "count(20)" : 7, big : 0, level : 0 } })j",
         ""},
        {R"j({ class : "test_module.node", data : { count : 7, big : 0, level : 0 } })j", ""},
        {R"j({ class : "100", data : { "20" : 7, "21" : 0, "23" : 1 } })j", ""},
        // The last character is dropped whatever it is: "(1000" is the id 100.
        {R"j({ class : "test_module.node(1000", data : { count : 7, big : 0, level : 0 } })j", ""},
        {R"j({ object_id : 1, class : "test_module.node(100)", data : { } })j",
         "Unexpected identifier object_id at line 1, column 3, offset 2."},
        {R"j({ class : "test_module.node", name : 1, data : { } })j",
         "Unexpected identifier name at line 1, column 31, offset 30."},
        {R"j({ class : "test_module.node", object_id : 1, object_id : 1, data : { } })j",
         "Unexpected identifier object_id at line 1, column 46, offset 45."},
        {R"j({ class : "test_module.node" data : { } })j",
         "Unexpected string literal token with text \"data\" at line 1, column 30, offset 29."},
        {R"j({ class : "0", data : { } })j", "Invalid name and id \"0\" at line 1, column 11, offset 10."},
        {R"j({ class : "x(abc)", data : { } })j",
         "Invalid name and id \"x(abc)\" at line 1, column 11, offset 10."},
        {R"j({ class : "test_module.node(999)", data : { } })j",
         "Unknown class id: 999 at line 1, column 11, offset 10."},
        {R"j({ class : "test_module.nothing", data : { } })j",
         "Unknown class name: test_module.nothing at line 1, column 11, offset 10."},
        {R"j({ class : "test_module.item(102)", data : { } })j",
         "Expected an object of type test_module.node but found an object of type test_module.item at line "
         "1, "
         "column 11, offset 10."},
        {"", "Unexpected end of stream token with text \"\" at line 1, column 1, offset 0."},
        {"[]", "Unexpected '[' token with text \"[\" at line 1, column 1, offset 0."},
        {"{ class : \"test_module.node\",\n\tdata : { count : 7",
         "Unexpected end of stream token with text \"\" at line 2, column 23, offset 49."},
        {"{ class : \"test_module.node\", data : { label : \"open",
         "Scanner error (Unterminated string on line 1 offset 52) at line 1, column 53, offset 52."},
        {R"j({ class : "test_module.node", data : { label : "\u00g1" } })j",
         "Scanner error (Invalid escape \\u00g1 in string literal at 50 line 1) at line 1, column 51, offset "
         "50."},
        {"{ class : \"test_module.node\", data : { label : #",
         "Scanner error (Unrecognized token # at 1 offset 47) at line 1, column 48, offset 47."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (*c.error) {
            EXPECT_EQ(readError(c.text), c.error);
        } else {
            // Read once for the message, so that an unexpected refusal shows its reason; readNode
            // would just throw. A failed ASSERT_EQ ends the test and leaves out the later cases.
            const std::string error = readError(c.text);
            ASSERT_EQ(error, "");
            EXPECT_EQ(readNode(c.text).count, 7);
        }
    }
}

// Without a bracket, a text that is a number is an id and other text is a name. Id 0 means that no
// id was given, so a written 0 is refused.
TEST_F(JSONReader, classAndPropertyTextsGiveNameAndId)
{
    struct Case
    {
        const char* text;
        std::int32_t id;
        const char* name; // null: the text is refused
    };
    // After an opening bracket the last character is dropped unseen and the rest must be a number:
    // "x(12" leaves 1, while "x(12)z" leaves "12)" and "x()" leaves nothing, so both are refused.
    // The leading space makes " 212" a name.
    const Case cases[] = {
        {"kavel_core.audio_note_event(212)", 212, "kavel_core.audio_note_event"},
        {"212", 212, ""},
        {" 212", 0, " 212"},
        {"kavel_core.audio_note_event", 0, "kavel_core.audio_note_event"},
        {"(5)", 5, ""},
        {"x(12", 1, "x"},
        {"x(12)z", 0, nullptr},
        {"0", 0, nullptr},
        {"(0)", 0, nullptr},
        {"", 0, nullptr},
        {"x(abc)", 0, nullptr},
        {"x(", 0, nullptr},
        {"x()", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text stands as class and as property name, since both must give the same pair.
        // Quotes keep spaces, brackets and the empty text in one token.
        SmartPtr<JSONStreamingObjectInput> input =
            inputOver(std::string("{ class : \"") + c.text + "\", data : { \"" + c.text + "\" : 1 } }");
        if (!c.name) {
            EXPECT_NE(failure([&] { input->beginObject(); }).find("Invalid name and id"), std::string::npos);
            continue;
        }
        const core::ClassReference reference = input->beginObject();
        EXPECT_EQ(reference.classId, c.id);
        EXPECT_EQ(reference.name.toUtf8(), c.name);
        const core::PropertyHeader header = input->readPropertyHeader();
        EXPECT_EQ(header.memberId, c.id);
        EXPECT_EQ(header.name.toUtf8(), c.name);
    }
}

TEST_F(JSONReader, propertiesComeInAnyOrderWithOrWithoutCommas)
{
    // Commas are missing after label, big and gain, and an extra one stands before the closing
    // brace. The two unknown properties are skipped with their whole values, an array envelope and
    // a nested object, and reading goes on with the next property.
    core::test::Node& node =
        readNode("{ class : test_module.node, data : {\n"
                 "  label : \"x\"\n"
                 "  big : 5000000000\n"
                 "  \"count(20)\" : 9,\n"
                 "  \"unknown(999)\" : { type : \"int32[]\", data : [1 2,3,] },\n"
                 "  \"unknown_object\" : { class : test_module.node, data : { level : 0.5 } },\n"
                 "  level : 1,\n"
                 "  enabled : false,\n"
                 "  gain : 2\n"
                 "  link : null,\n"
                 "} }");
    EXPECT_EQ(node.label.toUtf8(), "x");
    EXPECT_EQ(node.count, 9);
    // Written as 1, an integer token, and converted for the real property; gain is treated alike.
    EXPECT_EQ(node.level, 1.0);
    EXPECT_EQ(node.big, 5000000000);
    EXPECT_FALSE(node.enabled);
    EXPECT_EQ(node.gain, 2.0f);
    EXPECT_EQ(node.link, nullptr);
}

// The place shows how far reading got. The count 3000000000 is read first and then found too wide,
// so its own place is given: 37 + 8 = 45. In "label : 5" the byte is refused by its type before it
// is read, so the last place known is that of the key, offset 37.
TEST_F(JSONReader, valuesOfTheWrongKindAreRefusedWhereTheyStand)
{
    struct Case
    {
        // Lists of objects are stricter than arrays: two objects without a comma between them are
        // refused, and so is a comma before the closing bracket. An array may have both, as in [1
        // 2,3,].
        const char* properties;
        // A message shows a token as it stands in the source, so a quoted string appears with its
        // own quotes inside those of the message.
        const char* error;
    };
    // The properties start at offset 37.
    const Case cases[] = {
        {"count : 3000000000",
         "Cannot convert a value from type int64 to type int32 at line 1, column 46, offset 45."},
        {"count : 100",
         "Invalid value 100 for attribute count in class test_module.node:\nExpected a value in the "
         "range 2...99 at line 1, column 46, offset 45."},
        {"label : 5",
         "Cannot convert a value from type byte to type string at line 1, column 38, offset 37."},
        {"enabled : 1",
         "Cannot convert a value from type byte to type bool at line 1, column 38, offset 37."},
        {"items : [ { class : test_module.node, data : { big : 0, level : 0 } } { class : test_module.node } "
         "]",
         "Unexpected '{' token with text \"{\" at line 1, column 108, offset 107."},
        {"items : [ { class : test_module.node, data : { big : 0, level : 0 } }, ]",
         "Invalid item found in object list ] at line 1, column 109, offset 108."},
        {"items : [ 5 ]", "Invalid item found in object list 5 at line 1, column 48, offset 47."},
        {"items : [ \"a\" ]",
         "Unexpected string literal token with text \"\"a\"\" at line 1, column 48, offset 47."},
        {"link : { object_ref : 7 }", "Bad object reference 7 for relationship link in class "
                                      "test_module.node at line 1, column 60, offset 59."},
        {"child : { kind : 1 }", "Unexpected identifier kind at line 1, column 48, offset 47."},
        {"child : { type : \"ext_object_ref\", data : 1 }",
         "Unknown type identifier \"ext_object_ref\" at line 1, column 55, offset 54."},
        {"child : { type : \"int\", data : 1 }",
         "Unknown type identifier \"int\" at line 1, column 55, offset 54."},
        {"child : ]", "Unexpected ']' token with text \"]\" at line 1, column 46, offset 45."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        EXPECT_EQ(readError(std::string("{ class : test_module.node, data : { ") + c.properties + " } }"),
                  c.error);
    }
}

// The text is the object and nothing else: text after it, or a NUL anywhere, is refused where it
// stands, not read past or taken for the end.
TEST_F(JSONReader, theObjectIsTheWholeText)
{
    const std::string object = "{ class : test_module.node, data : { big : 0, level : 0 } }"; // 59 characters
    struct Case
    {
        std::string text;
        const char* error; // null: read
    };
    // The object's last brace is at offset 58, so text directly after it is reported at 59 and
    // text after one space at 60. White space alone yields no token and is accepted.
    const Case cases[] = {
        {object + " \n\t ", nullptr},
        {object + " x", "Unexpected string literal token with text \"x\" at line 1, column 61, offset 60."},
        {object + object, "Unexpected '{' token with text \"{\" at line 1, column 60, offset 59."},
        {object + " ]", "Unexpected ']' token with text \"]\" at line 1, column 61, offset 60."},
        {object + std::string(1, '\0') + " x",
         "Scanner error (Unrecognized token NUL at 1 offset 59) at line 1, column 60, offset 59."},
        {"{ class : test_module.node, data : { big : 0" + std::string(1, '\0') + ", level : 0 } }",
         "Scanner error (Unrecognized token NUL at 1 offset 44) at line 1, column 45, offset 44."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Code point by code point: a NUL stays in the text.
        base::core::StringBuilder text;
        for (char character : c.text)
            text.appendChar(static_cast<unsigned char>(character));
        // readError is not used here: it passes a C string, which would cut the text at the NUL.
        const std::string error = failure([&] {
            readObjectFromText(text.toString(), *testModel.model, testModel.module->nodeClass.get(),
                               core::defaultReadOptions());
        });
        EXPECT_EQ(error, c.error ? c.error : "");
    }
}

TEST_F(JSONReader, arraysUuidsAndEnumerations)
{
    const std::string header = "{ class : test_module.every_kind, data : {\n";
    // Every property of every_kind is required; later values of a property replace earlier ones.
    const std::string defaults =
        "flag : false, count : 0, total : 0, gain : 0.0, level : 0.0, text : \"\",\n"
        "id : \"00000000-0000-0000-0000-000000000000\", colour : 1,\n"
        "bytes : { type : \"byte[]\", data : [] }, shorts : { type : \"int16[]\", data : [] },\n"
        "ints : { type : \"int32[]\", data : [] }, longs : { type : \"int64[]\", data : [] },\n"
        "floats : { type : \"float[]\", data : [] }, doubles : { type : \"double[]\", data : [] },\n"
        "texts : { type : \"string[]\", data : [] }, flags : { type : \"bool[]\", data : [] },\n";
    // Real arrays take integer tokens as well, although readFloat refuses them. The UUID is
    // accepted in capitals and comes back in small letters.
    SmartPtr<ModelObject> object = read(header + defaults +
                                            "floats : { type : \"float[]\", data : [1,2.5,-3] },\n"
                                            "doubles : { type : \"double[]\", data : [1 1e300, NaN] },\n"
                                            "shorts : { type : \"int16[]\", data : [-32768,5] },\n"
                                            "texts : { type : \"string[]\", data : [a, \"\\u20ac\",] },\n"
                                            "flags : { type : \"bool[]\", data : [] },\n"
                                            "id : \"A0A1A2A3-a4a5-a6a7-a8a9-aaabacadaeaf\",\n"
                                            "colour : 3\n"
                                            "} }",
                                        testModel.module->everyKindClass.get());
    const auto& every = static_cast<core::test::EveryKind&>(*object);
    EXPECT_EQ(every.floats, (std::vector<float>{1.0f, 2.5f, -3.0f}));
    // The vector is not compared as a whole: NaN is unequal to itself, so the comparison would
    // fail even on a correct result.
    ASSERT_EQ(every.doubles.size(), 3u);
    EXPECT_EQ(every.doubles[1], 1e300);
    EXPECT_EQ(every.shorts, (std::vector<std::int16_t>{-32768, 5}));
    ASSERT_EQ(every.texts.size(), 2u);
    EXPECT_EQ(every.texts[1].toUtf8(), "\xe2\x82\xac");
    EXPECT_EQ(every.id.toString().toUtf8(), "a0a1a2a3-a4a5-a6a7-a8a9-aaabacadaeaf");
    EXPECT_EQ(every.colour, &core::test::blue);

    // 40000 is above 32767, so the scanner types it as int32 and the int16 array refuses it. The
    // braces can stay open in both texts, because the failure comes before the end is reached.
    EXPECT_EQ(readError(header + "shorts : { type : \"int16[]\", data : [1, 40000] }",
                        testModel.module->everyKindClass.get()),
              "Unexpected int32 literal token with text \"40000\" at line 2, column 41, offset 83.");
    EXPECT_EQ(readError(header + "id : \"nope\"", testModel.module->everyKindClass.get()),
              "Invalid UUID nope at line 2, column 6, offset 48.");
}

// The reader's own look-ahead, as the object model drives it.
TEST(JSONStreamingObjectInput, nextValueTypeAndListItems)
{
    SmartPtr<JSONStreamingObjectInput> input = inputOver("null [ null, { object_ref : 1 }, x ] 2 2.5");
    // Asking for the type of a null also takes it, which is why the same call then sees the
    // bracket. Type identifiers are single instances and are compared by address.
    EXPECT_EQ(&input->nextValueType(), &io::NullObjectTypeIdentifier::instance());
    EXPECT_EQ(&input->nextValueType(), &io::ObjectListTypeIdentifier::instance());
    input->beginList();
    EXPECT_EQ(&input->nextListItemType(), &io::NullObjectTypeIdentifier::instance());
    EXPECT_EQ(&input->nextListItemType(), &io::ObjectReferenceTypeIdentifier::instance());
    EXPECT_EQ(input->readObjectReference(), 1);
    // A plain word in a list is announced as an object reference too; the refusal comes when it is
    // read.
    EXPECT_EQ(&input->nextListItemType(), &io::ObjectReferenceTypeIdentifier::instance());
    EXPECT_EQ(failure([&] { input->readObjectReference(); }),
              "Unexpected string literal token with text \"x\" at line 1, column 34, offset 33.");
}

TEST(JSONStreamingObjectInput, realsAreNotReadFromIntegers)
{
    SmartPtr<JSONStreamingObjectInput> input = inputOver("2 2.5");
    // The refused token stays current, and the lines below read it as a byte.
    EXPECT_EQ(failure([&] { input->readFloat(); }),
              "Unexpected byte literal token with text \"2\" at line 1, column 1, offset 0.");
    EXPECT_EQ(&input->nextValueType(), &io::ByteTypeIdentifier::instance());
    EXPECT_EQ(io::ByteTypeIdentifier::instance().readAsDouble(*input), 2.0);
    EXPECT_EQ(input->readFloat(), 2.5f);
}

TEST(JSONStreamingObjectInput, aMapEnvelopeHoldsObjects)
{
    SmartPtr<JSONStreamingObjectInput> input = inputOver("{ type : \"map<string,object>\", data : {\n"
                                                         "\"a\" : { class : \"m.c(1)\", data : { } },\n"
                                                         "b : { class : \"m.c(1)\", data : { } }\n"
                                                         "} } { type : \"map<string,object>\", data : { } }");
    EXPECT_EQ(&input->nextValueType(), &io::StringToObjectMapTypeIdentifier::instance());
    input->beginMap();
    std::vector<std::string> keys;
    // isEndOfMap returns a stored flag without looking at the text, so the flag must be up to date
    // after beginMap and again after an entry's endObject. Ask it before reading a key.
    while (!input->isEndOfMap()) {
        keys.push_back(input->readMapKey().toUtf8());
        EXPECT_EQ(input->beginObject().classId, 1);
        EXPECT_TRUE(input->isEndOfObject());
        input->endObject();
    }
    input->endMap();
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(&input->nextValueType(), &io::StringToObjectMapTypeIdentifier::instance());
    input->beginMap();
    // An empty map is at its end as soon as it is opened, so a loop like the one above asks for no
    // key.
    EXPECT_TRUE(input->isEndOfMap());
    input->endMap();
}

// Hostile nesting ends in an error, not in a stack overflow: the reader bounds what it opens, also
// where the object model only skips.
TEST_F(JSONReader, deepNestingIsRefused)
{
    // Nothing is closed, so the limit has to act before the text runs out; otherwise the message
    // would be about an unexpected end. A round opens one level, below a property the model does
    // not know, so here it is the skipping that goes deeper.
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "{ class : test_module.node, data : { unknown : ";
    const std::string error = readError(text);
    EXPECT_NE(error.find("Objects, lists and maps are nested deeper than 1000 levels at line 1"),
              std::string::npos)
        << error;
    // A round opens two levels, an object and a list, so 1000 levels are reached after 500 rounds,
    // this time along a property the model reads.
    std::string items;
    for (int i = 0; i < 5000; ++i)
        items += "{ class : test_module.node, data : { items : [ ";
    EXPECT_NE(readError(items).find("nested deeper than"), std::string::npos);
}

} // namespace
} // namespace olvest::json_io
