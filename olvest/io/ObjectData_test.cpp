/*
 * Exercises the byte-vector reads and writes with small node graphs: a full round trip, the
 * announcement to observers after a read, the messages for bad data, and a stream that fails
 * partway through a write. Expected bytes come from written, which encodes a graph without going
 * through writeObjectToData. The observer test works through a static log pointer on the node
 * class, which has to be set and cleared around the reads.
 */
#include "olvest/io/ObjectData.h"

#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectGraph.h"

#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestModule.h"

#include "base/core/Exception.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using Bytes = std::vector<std::uint8_t>;

// Makes no copy: the pointer refers to the very options object passed in.
SmartPtr<const ReadOptions> counted(const ReadOptions& options)
{
    return SmartPtr<const ReadOptions>(&options);
}

// A root with a child and two items, the second holding a weak link back to the root.
SmartPtr<test::Node> smallTree(const test::TestModel& testModel)
{
    SmartPtr<test::Node> root = testModel.newNode();
    root->count = 17;
    root->label = "root";
    root->setChild(testModel.newNode().get());
    for (std::int32_t i = 0; i < 2; ++i) {
        SmartPtr<test::Node> item = testModel.newNode();
        item->count = 20 + i;
        root->insertItem(item.get(), i);
    }
    // root is already numbered when this item is written, so the link travels as a reference to it
    // and not as a second copy.
    root->items[1]->link = root.get();
    return root;
}

// Drives the compact output directly, which gives the tests an encoding to compare with that does
// not depend on writeObjectToData.
Bytes written(ModelObject* root)
{
    Bytes bytes;
    CompactBinaryObjectOutput output(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    writeObject(root, output, defaultWriteOptions());
    return bytes;
}

TEST(ObjectData, graphsRoundTripThroughByteVectors)
{
    test::TestModel testModel;
    SmartPtr<test::Node> root = smallTree(testModel);
    Bytes bytes;
    writeObjectToData(root.get(), bytes, CompactBinarySerializationFormat::instance(), defaultWriteOptions());
    EXPECT_EQ(bytes, written(root.get()));

    // The expected class is only an upper bound: the node class matches exactly and the core
    // object class matches as a base, yet both reads must create a node, because the class comes
    // from the data.
    for (const ClassDefinition* expected :
         {static_cast<const ClassDefinition*>(testModel.module->nodeClass.get()),
          static_cast<const ClassDefinition*>(testModel.model->getCoreModule()->getObjectClass())}) {
        SmartPtr<ModelObject> back = readObjectFromData(*expected, bytes, counted(defaultReadOptions()));
        ASSERT_EQ(back->getDefinition(), testModel.module->nodeClass.get());
        auto* node = static_cast<test::Node*>(back.get());
        EXPECT_EQ(node->count, 17);
        EXPECT_EQ(node->label.toUtf8(), "root");
        ASSERT_EQ(node->items.size(), 2u);
        EXPECT_EQ(node->items[1]->count, 21);
        // The reference must resolve to the root just read, not to the one that was written.
        EXPECT_EQ(node->items[1]->link, node);
        // Encoding the copy again also covers what is not compared above, such as the child.
        EXPECT_EQ(written(node), bytes);
    }
    // The model's own entry point takes a graph of any class.
    SmartPtr<test::EveryKind> everyKind = testModel.newEveryKind();
    everyKind->text = "every";
    Bytes more;
    writeObjectToData(everyKind.get(), more, CompactBinarySerializationFormat::instance(),
                      allPropertiesWriteOptions());
    SmartPtr<ModelObject> back =
        readObjectFromData(*testModel.model, more, counted(allPropertiesReadOptions()));
    ASSERT_EQ(back->getDefinition(), testModel.module->everyKindClass.get());
    EXPECT_EQ(static_cast<test::EveryKind*>(back.get())->text.toUtf8(), "every");
}

// The data is all there is: cut short, or of the wrong class, it is refused with a
// SerializationException, as every bad object value must be.
// Inner observers first; a read that fails, even once every object is in, announces nothing.
TEST(ObjectData, aGraphReadInFullIsAnnouncedToItsObservers)
{
    test::TestModel testModel;
    SmartPtr<test::Node> root = testModel.newNode();
    SmartPtr<test::Node> middle = testModel.newNode();
    SmartPtr<test::Node> leaf = testModel.newNode();
    SmartPtr<test::Node> stray = testModel.newNode();
    root->label = "root";
    middle->label = "middle";
    leaf->label = "leaf";
    stray->label = "stray";
    root->insertItem(middle.get(), 0);
    middle->setChild(leaf.get());
    Bytes whole;
    // Encoded before leaf gets its link, so this graph holds just root, middle and leaf.
    writeObjectToData(root.get(), whole, CompactBinarySerializationFormat::instance(), defaultWriteOptions());
    // The stray node travels in full below a weak link, which the reader refuses at the end.
    leaf->link = stray.get();
    Bytes weakOnly;
    // The reader's table becomes root, middle, leaf, stray. Only the table holds a counted
    // reference to stray, so releaseObjectsAfterFirst stops at index 3 and readRoot throws for
    // object number 4 before it notifies observers.
    writeObjectToData(root.get(), weakOnly, CompactBinarySerializationFormat::instance(),
                      defaultWriteOptions());
    const Bytes cut(whole.begin(), whole.end() - 1);

    std::vector<std::string> log;
    // Set only after the trees are built and encoded, so that the log holds nothing but what the
    // reads below cause.
    test::Node::readLog = &log;
    SmartPtr<ModelObject> read =
        readObjectFromData(*testModel.module->nodeClass, whole, counted(defaultReadOptions()));
    // leaf appears once for each observer above it: middle, the inner one, hears of it first, then
    // root hears of its whole subtree.
    EXPECT_EQ(log, (std::vector<std::string>{"attach leaf to middle", "attach leaf to root",
                                             "attach middle to root"}));
    log.clear();
    for (const Bytes* bad : {static_cast<const Bytes*>(&weakOnly), &cut})
        EXPECT_THROW(readObjectFromData(*testModel.module->nodeClass, *bad, counted(defaultReadOptions())),
                     io::SerializationException);
    // The pointer is static and would outlive the local log, so it is cleared before the test
    // returns.
    test::Node::readLog = nullptr;
    EXPECT_TRUE(log.empty());
}

TEST(ObjectData, badDataIsASerializationError)
{
    test::TestModel testModel;
    const Bytes bytes = written(smallTree(testModel).get());
    // Empty data and data one byte short both run into the end of the stream, which
    // readObjectFromStream translates. The third graph is complete, but its root class is not a
    // node, so it is refused before an object is created.
    const std::pair<Bytes, std::string> cases[] = {
        {{}, "The object data ends inside its graph."},
        {Bytes(bytes.begin(), bytes.end() - 1), "The object data ends inside its graph."},
        {written(testModel.newItem().get()),
         "Expected an object of type test_module.node but found an object of type test_module.item."},
    };
    for (const auto& [data, message] : cases) {
        SCOPED_TRACE(message);
        try {
            readObjectFromData(*testModel.module->nodeClass, data, counted(defaultReadOptions()));
            // Reached only when the read returns without throwing.
            ADD_FAILURE();
        } catch (const io::SerializationException& error) {
            EXPECT_EQ(error.getMessage().toUtf8(), message);
        }
    }
}

// Takes limit bytes into the vector, then fails like a full disk.
class FailingStream : public base::core::OutputStream
{
public:
    FailingStream(SmartPtr<base::core::OutputStream> inner, std::size_t limit)
        : inner_(std::move(inner)), limit_(limit)
    {
    }
    // A write is taken whole or not at all: with 8 left, a write of 5 leaves 3, and a following
    // write of 4 throws and adds nothing. Comparing before subtracting keeps the unsigned limit_
    // from wrapping.
    void write(const void* buffer, std::uint64_t count) override
    {
        if (count > limit_)
            throw base::core::IOException("No space left on device");
        limit_ -= count;
        inner_->write(buffer, count);
    }

private:
    SmartPtr<base::core::OutputStream> inner_;
    // What may still be written, not the initial limit.
    std::size_t limit_;
};

// Slips the failing stream between the compact output and the vector stream that writeObjectToData
// makes. Each createOutput call starts with a new allowance of 8 bytes, so one format can serve
// several failing writes.
class FailingFormat : public CompactBinarySerializationFormat
{
public:
    SmartPtr<io::ObjectOutput> createOutput(const SmartPtr<base::core::OutputStream>& stream) override
    {
        return CompactBinarySerializationFormat::createOutput(
            SmartPtr<base::core::OutputStream>(new FailingStream(stream, 8)));
    }
};

TEST(ObjectData, aStreamErrorIsReportedAndEndsTheWrite)
{
    test::TestModel testModel;
    SmartPtr<test::Node> root = smallTree(testModel);
    SmartPtr<FailingFormat> format(new FailingFormat());
    Bytes bytes;
    EXPECT_EQ(
        test::illegalState([&] { writeObjectToData(root.get(), bytes, *format, defaultWriteOptions()); }),
        "Illegal state: No space left on device");
    {
        // Without the assertion facility the write just stops; what was written stays.
        test::AssertionsOff off;
        // writeObjectToData appends, so the bytes left by the first attempt would spoil the
        // comparison below.
        bytes.clear();
        writeObjectToData(root.get(), bytes, *format, defaultWriteOptions());
        const Bytes whole = written(root.get());
        EXPECT_EQ(bytes, Bytes(whole.begin(), whole.begin() + 8));
    }
    // -1 means that no write has numbered the object. WriteInfo's destructor restores it even when
    // an exception ends the write; a number left behind would make writeTarget emit a reference
    // where a later graph needs the whole object.
    EXPECT_EQ(root->getWriteNumber(), -1);
    EXPECT_EQ(root->items[1]->getWriteNumber(), -1);
}

} // namespace
} // namespace olvest::core
