#include "olvest/io/AttributeStream.h"

#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/ObjectOptions.h"

#include "olvest/core/testing/TestModule.h"

#include "base/core/MemoryInputStream.h"
#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace olvest::core {
namespace {

using base::core::SmartPtr;

// The compact input takes a fixed-size value from a byte vector in place and reads one from any
// other stream value by value: both give every plain kind alike, also into a field narrower than
// its kind.
TEST(AttributeStream, plainValuesReadAlikeInPlaceAndFromAStream)
{
    test::TestModel model;
    SmartPtr<test::SpecialNode> node = model.newSpecialNode();
    node->count = 42;
    node->big = -1234567890123;
    node->gain = -2.5f;
    node->level = 0.75;
    node->enabled = false;
    node->extra = -7;
    node->trigger = true;
    std::vector<std::uint8_t> bytes;
    CompactBinaryObjectOutput output(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    writeObject(node.get(), output, allPropertiesWriteOptions());

    const SmartPtr<base::core::InputStream> streams[] = {
        SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)),
        SmartPtr<base::core::InputStream>(new base::core::MemoryInputStream(bytes.data(), bytes.size())),
    };
    for (const auto& stream : streams) {
        CompactBinaryObjectInput input(stream, model.model,
                                       SmartPtr<const ReadOptions>(&allPropertiesReadOptions()));
        SmartPtr<ModelObject> object = readObject(input, *model.model, nullptr, allPropertiesReadOptions());
        auto* read = dynamic_cast<test::SpecialNode*>(object.get());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->count, 42);
        EXPECT_EQ(read->big, -1234567890123);
        EXPECT_EQ(read->gain, -2.5f);
        EXPECT_EQ(read->level, 0.75);
        EXPECT_FALSE(read->enabled);
        EXPECT_EQ(read->extra, -7);
        EXPECT_TRUE(read->trigger);
    }
}

} // namespace
} // namespace olvest::core
