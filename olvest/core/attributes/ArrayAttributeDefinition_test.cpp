/*
 * Checks how array attributes treat defaults, boxes, storage and change recording. Most checks run
 * on a track of the studio module, reached either through its class definition or through
 * attribute handles taken from the object. Two local definitions with their own storage cover the
 * flag and the bool array. googletest builds a new fixture for each test, so edits to the track do
 * not carry over.
 */
#include "olvest/core/attributes/ArrayAttributeDefinition.h"

#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/testing/StudioTestModule.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using base::core::Vector;

class ArrayAttributeTest : public ::testing::Test
{
protected:
    // The cast is unchecked: D must be the kind the attribute was declared with, or using the
    // result is undefined.
    template <class D> D* attribute(const char* name) const
    {
        return static_cast<D*>(studio.module->track->findAttributeByName(name));
    }

    // Must stay declared before track, whose initializer calls it; members are initialized in
    // declaration order.
    studio::Studio studio;
    SmartPtr<studio::Track> track = studio.track("t");
};

TEST_F(ArrayAttributeTest, ArraysHaveNoDefaultAndResetLeavesThem)
{
    track->gains = {0.5f, 1.0f};
    auto* gains = attribute<FloatArrayAttributeDefinition>("gains");
    gains->resetToDefault(track.get());
    EXPECT_EQ(track->gains, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_FALSE(gains->hasDefaultValue());
    EXPECT_FALSE(gains->isDefaultValue(track.get()));
    EXPECT_TRUE(gains->isRequired());
    class Order : public Int16ArrayAttributeDefinition
    {
    public:
        Order()
            : Int16ArrayAttributeDefinition({.name = "child_component_execution_order", .id = 90, .flags = 1})
        {
        }
        std::vector<std::int16_t>& getValueStorage(ModelObject*) const override { return storage; }
        // Mutable because getValueStorage is const yet hands out a writable reference.
        mutable std::vector<std::int16_t> storage;
    };
    SmartPtr<Order> flagged(new Order());
    EXPECT_FALSE(flagged->isRequired());
    EXPECT_EQ(flagged->getFlags(), 1);
}

TEST_F(ArrayAttributeTest, BoxesAreCopiesAndStorageIsTheObjectsOwn)
{
    track->data = {1, 2, 3};
    auto* data = attribute<ByteArrayAttributeDefinition>("data");
    SmartPtr<base::core::Object> box = data->getBoxedValue(track.get());
    auto* bytes = dynamic_cast<Vector<std::int8_t>*>(box.get());
    ASSERT_NE(bytes, nullptr);
    // Writing 9 into the box leaves the track's first element at 1, whereas the push_back through
    // getValueStorage below grows the track's own array from 3 to 4 elements.
    bytes->elements()[0] = 9;
    EXPECT_EQ(track->data[0], 1);
    data->getValueStorage(track.get()).push_back(4);
    EXPECT_EQ(track->data.size(), 4u);

    SmartPtr<studio::Track> copy = studio.track("c");
    data->copyValue(copy.get(), track.get(), nullptr, track.get());
    EXPECT_EQ(copy->data, track->data);
}

TEST_F(ArrayAttributeTest, EverySetIsRecordedAndBoxesOfOtherKindsAreRefused)
{
    // Has to exist before the sets below, as it acts as recorder only while it lives.
    test::RecordingChangeRecorder recorder;
    SmartPtr<Attribute> gains = track->getAttributeByName("gains");
    SmartPtr<Vector<float>> box(new Vector<float>({1.0f, 2.0f}));
    gains->setBoxedValue(box.get());
    // Setting the same box again still adds a record, "2 items -> 2 items": equal values are not
    // filtered out.
    gains->setBoxedValue(box.get());
    EXPECT_EQ(recorder.records,
              (std::vector<std::string>{"gains 0 items -> 2 items", "gains 2 items -> 2 items"}));
    EXPECT_EQ(track->gains, (std::vector<float>{1.0f, 2.0f}));

    SmartPtr<Vector<double>> doubles(new Vector<double>({1.0}));
    SmartPtr<Vector<std::int32_t>> ints(new Vector<std::int32_t>());
    // The two messages tell a box of the wrong element type from an attribute that cannot be
    // changed. Neither attempt adds a record, so the count stays at 2.
    EXPECT_EQ(test::illegalState([&] { gains->setBoxedValue(doubles.get()); }),
              "Illegal state: Cannot set the gains attribute from class base::core::Vector<double>");
    EXPECT_EQ(test::illegalState([&] { track->getAttributeByName("ids")->setBoxedValue(ints.get()); }),
              "Illegal state: The value of the ids attribute cannot be changed");
    EXPECT_EQ(recorder.records.size(), 2u);

    SmartPtr<Attribute> dataHandle = track->getAttributeByName("data");
    auto* handle = dynamic_cast<ByteArrayAttribute*>(dataHandle.get());
    ASSERT_NE(handle, nullptr);
    // This path stores {7} in the track without adding a record.
    handle->setValueThroughObject({7});
    EXPECT_EQ(track->data, std::vector<std::int8_t>{7});
    EXPECT_EQ(recorder.records.size(), 2u);
}

TEST_F(ArrayAttributeTest, BoolArraysKeepTheirElementCount)
{
    class Flags : public BoolArrayAttributeDefinition
    {
    public:
        Flags() : BoolArrayAttributeDefinition({.name = "flags", .id = 91}) {}
        std::vector<bool>& getValueStorage(ModelObject*) const override { return storage; }
        // 33 is one more than 32, so a count rounded up to whole bytes or 32-bit words would show
        // as 40 or 64. The one true bit sits at index 32, the last element.
        mutable std::vector<bool> storage = std::vector<bool>(33, false);
    };
    SmartPtr<Flags> flags(new Flags());
    flags->storage[32] = true;
    SmartPtr<base::core::Object> box = flags->getBoxedValue(track.get());
    auto* bits = dynamic_cast<Vector<bool>*>(box.get());
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(bits->elements().size(), 33u);
    EXPECT_TRUE(bits->elements()[32]);
    EXPECT_EQ(flags->getType()->toString().toUtf8(), "value<bool[]>");
}

} // namespace
} // namespace olvest::core
