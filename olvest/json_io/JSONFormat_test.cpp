/*
 * Checks the JSON text format by writing object graphs, reading the text back and writing the
 * result again, which has to give the same text. One test holds a graph of the protocol module
 * against a fixed text, indented and flat; the other two send random graphs of the test module
 * through expectRoundTrip. There, comparing texts stands in for comparing graphs, so the numbering
 * of objects has to come out the same on each write.
 */
#include "olvest/json_io/JSONSerializationFormat.h"
#include "olvest/json_io/JSONStreamingObjectInput.h"

#include "olvest/io/ObjectGraph.h"
#include "olvest/io/testing/RandomGraphs.h"

#include "olvest/core/testing/TestModule.h"
#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/requests/InvokeOperationRequest.h"
#include "olvest_protocol/BoolArrayProtocolValue.h"
#include "olvest_protocol/Int32ProtocolValue.h"
#include "olvest_protocol/StringProtocolValue.h"

#include "base/core/Exception.h"
#include "base/core/StringInputStream.h"
#include "base/core/UTF8Encoding.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvest::json_io {
namespace {

using base::core::SmartPtr;
using base::core::String;
using core::ModelObject;

// Compared byte for byte, so the layout counts: a space follows the colon after "arguments(37)"
// and "value(18)", the closing reference stands on the same line as the comma before it, and no
// line break ends the text. Objects are numbered as they are written, the request 1 and its
// arguments 2 to 4, so object_ref : 2 points back to the int32 value.
const char* const exampleText = "{\n"
                                "\tclass : \"olvest_protocol.invoke_operation_request(39)\",\n"
                                "\tobject_id : 1,\n"
                                "\tdata :\n"
                                "\t{\n"
                                "\t\t\"object_id(29)\" : 1042,\n"
                                "\t\t\"operation_id(81)\" : 3,\n"
                                "\t\t\"arguments(37)\" : \n"
                                "\t\t[\n"
                                "\t\t\t{\n"
                                "\t\t\t\tclass : \"olvest_protocol.int32_protocol_value(88)\",\n"
                                "\t\t\t\tobject_id : 2,\n"
                                "\t\t\t\tdata :\n"
                                "\t\t\t\t{\n"
                                "\t\t\t\t\t\"value(75)\" : 5\n"
                                "\t\t\t\t}\n"
                                "\t\t\t},\n"
                                "\t\t\t{\n"
                                "\t\t\t\tclass : \"olvest_protocol.bool_array_protocol_value(17)\",\n"
                                "\t\t\t\tobject_id : 3,\n"
                                "\t\t\t\tdata :\n"
                                "\t\t\t\t{\n"
                                "\t\t\t\t\t\"value(18)\" : \n"
                                "\t\t\t\t\t{\n"
                                "\t\t\t\t\t\ttype : \"bool[]\",\n"
                                "\t\t\t\t\t\tdata : [true,false,true]\n"
                                "\t\t\t\t\t}\n"
                                "\t\t\t\t}\n"
                                "\t\t\t},\n"
                                "\t\t\t{\n"
                                "\t\t\t\tclass : \"olvest_protocol.string_protocol_value(44)\",\n"
                                "\t\t\t\tobject_id : 4,\n"
                                "\t\t\t\tdata :\n"
                                "\t\t\t\t{\n"
                                "\t\t\t\t\t\"value(41)\" : \"Lead \\\"A\\\"\\tnew\"\n"
                                "\t\t\t\t}\n"
                                "\t\t\t},{ object_ref : 2 }\n"
                                "\t\t]\n"
                                "\t}\n"
                                "}";

// The format's own example: an operation call of the protocol module with a shared list of
// argument values, one of them referenced twice.
TEST(JSONFormat, theExampleIsWrittenByteForByteAndReadsBackToTheSameGraph)
{
    protocol::ProtocolModel* model = protocol::ProtocolModel::instance();
    SmartPtr<protocol::InvokeOperationRequest> request = protocol::InvokeOperationRequest::newInstance();
    request->setObjectId(1042);
    request->setOperationId(3);
    SmartPtr<protocol::Int32ProtocolValue> number = protocol::Int32ProtocolValue::create(5);
    SmartPtr<protocol::BoolArrayProtocolValue> flags =
        protocol::BoolArrayProtocolValue::create({true, false, true});
    SmartPtr<protocol::StringProtocolValue> text = protocol::StringProtocolValue::create("Lead \"A\"\tnew");
    // The casts give the list a single element type. number stands first and last, so four
    // arguments share three objects, and its second appearance is written as a reference.
    // Inserting at the current count appends.
    for (protocol::ProtocolValue* argument : {static_cast<protocol::ProtocolValue*>(number.get()),
                                              static_cast<protocol::ProtocolValue*>(flags.get()),
                                              static_cast<protocol::ProtocolValue*>(text.get()),
                                              static_cast<protocol::ProtocolValue*>(number.get())})
        request->insertArgument(argument, request->argumentsCount());

    // Through the format, as UTF-8 bytes.
    std::vector<std::uint8_t> bytes;
    SmartPtr<io::ObjectOutput> output = JSONSerializationFormat::instance().createOutput(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    core::writeObject(request.get(), *output, core::defaultWriteOptions());
    // Has to come before bytes is compared, so that text the output may still hold back is in it.
    output->flush();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), exampleText);
    EXPECT_EQ(JSONSerializationFormat::instance().getTextEncoding(), &base::core::UTF8Encoding::instance());

    SmartPtr<ModelObject> back = readObjectFromText(
        String::fromUtf8(exampleText), *model, model->getProtocolModule()->invokeOperationRequestClass.get(),
        core::defaultReadOptions());
    // A cast to a reference throws on the wrong class, so no null check is needed.
    auto& read = dynamic_cast<protocol::InvokeOperationRequest&>(*back);
    EXPECT_EQ(read.getObjectId(), 1042);
    EXPECT_EQ(read.getOperationId(), 3);
    // Stops the test if the count is wrong, as the lines below index up to 3.
    ASSERT_EQ(read.argumentsCount(), 4);
    // The reference to object 2 at the end of the list is the first argument read.
    EXPECT_EQ(read.argumentAt(3), read.argumentAt(0));
    EXPECT_EQ(dynamic_cast<protocol::Int32ProtocolValue&>(*read.argumentAt(0)).getValue(), 5);
    EXPECT_EQ(dynamic_cast<protocol::BoolArrayProtocolValue&>(*read.argumentAt(1)).getValue(),
              (std::vector<bool>{true, false, true}));
    EXPECT_EQ(dynamic_cast<protocol::StringProtocolValue&>(*read.argumentAt(2)).getValue().toUtf8(),
              "Lead \"A\"\tnew");
    // Written from the graph that was read, so this also shows that the numbering and the shared
    // argument survive the reading.
    EXPECT_EQ(writeObjectToText(back.get(), core::defaultWriteOptions()).toUtf8(), exampleText);

    // Flat: the same lines without their indentation, read back to the same text.
    std::string flat;
    // Drops the tabs that open a line and would keep others. The tab in the string value is not
    // touched, because the text has it as a backslash and a t.
    bool lineStart = true;
    for (const char c : std::string(exampleText)) {
        if (!(lineStart && c == '\t'))
            flat += c;
        // Stays true through a run of tabs: over a line break, two tabs and a letter it becomes
        // true, true, true and false, so both tabs go and the letter stays.
        lineStart = c == '\n' || (lineStart && c == '\t');
    }
    const String flatText = writeObjectToText(back.get(), core::defaultWriteOptions(), flatFormat());
    EXPECT_EQ(flatText.toUtf8(), flat);
    // No expected class is passed this time; the one named in the text has to be enough. Writing
    // in the default format brings the indentation back.
    EXPECT_EQ(
        writeObjectToText(readObjectFromText(flatText, *model, nullptr, core::defaultReadOptions()).get(),
                          core::defaultWriteOptions())
            .toUtf8(),
        exampleText);
}

// Random graphs over the framework's test module: the text of a graph read back writes the same
// text again.
class JSONRandomGraphs : public ::testing::Test
{
protected:
    // Declared before graphs, which keeps a reference to it.
    core::test::TestModel testModel;
    // Starts from the default seed. GoogleTest makes a new fixture for each test, so the graphs of
    // one test do not depend on whether the other ran.
    core::test::RandomGraphs graphs{testModel};

    // Both texts are written with the same options, or they could not be compared. The read
    // options have to suit the write options, so callers pass them in pairs.
    void expectRoundTrip(ModelObject* root, const core::ClassDefinition* expected,
                         const core::WriteOptions& writeOptions, const core::ReadOptions& readOptions)
    {
        const String text = writeObjectToText(root, writeOptions);
        SmartPtr<ModelObject> back;
        try {
            back = readObjectFromText(text, *testModel.model, expected, readOptions);
        } catch (const base::core::Exception& error) {
            // The text goes into the message because the graph is random and could not be seen
            // otherwise. FAIL returns from this method alone, so the test goes on with its next
            // call.
            FAIL() << error.getMessage().toUtf8() << "\n" << text.toUtf8();
        }
        EXPECT_EQ(writeObjectToText(back.get(), writeOptions).toUtf8(), text.toUtf8());
    }
};

TEST_F(JSONRandomGraphs, treesWithWeakLinksRoundTripAsText)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Each round draws a new tree from the same generator, so the rounds differ while the run
        // as a whole can be repeated.
        SmartPtr<core::test::Node> root = graphs.treeWithLinks(4);
        expectRoundTrip(root.get(), testModel.module->nodeClass.get(), core::defaultWriteOptions(),
                        core::defaultReadOptions());
        expectRoundTrip(root.get(), testModel.module->nodeClass.get(), core::allPropertiesWriteOptions(),
                        core::allPropertiesReadOptions());
    }
}

TEST_F(JSONRandomGraphs, everyAttributeKindRoundTripsAsText)
{
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        // Holds the object while expectRoundTrip works with the raw pointer.
        SmartPtr<core::test::EveryKind> object = graphs.everyKind();
        expectRoundTrip(object.get(), testModel.module->everyKindClass.get(), core::defaultWriteOptions(),
                        core::defaultReadOptions());
    }
}

} // namespace
} // namespace olvest::json_io
