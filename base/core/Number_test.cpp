/*
 * Checks the boxed value classes: their texts, negation, conversions between number types, the
 * shared boolean boxes, and the counting of boxes and vectors. Many cases sit at the edges, such
 * as smallest integers, signed zero, NaN and values too wide for the target. Boxes returned by
 * negate go straight into a SmartPtr, which frees them.
 */
#include "base/core/BoolObject.h"
#include "base/core/Double.h"
#include "base/core/Float.h"
#include "base/core/Int16.h"
#include "base/core/Int32.h"
#include "base/core/Int64.h"
#include "base/core/Int8.h"
#include "base/core/SmartPtr.h"
#include "base/core/Value.h"
#include "base/core/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace base::core {
namespace {

TEST(BoxedValueTest, Texts)
{
    struct Case
    {
        SmartPtr<PrimitiveValue> box;
        const char* text;
    };
    // A number text without a point gets ".0" at its end, even after an exponent. A Float is
    // formatted at its own precision; 0.1f widened to double first would show many more digits.
    const Case cases[] = {
        {makeCounted<Int8>(-1), "-1"},
        {makeCounted<Int8>(std::numeric_limits<std::int8_t>::min()), "-128"},
        {makeCounted<Int16>(-32768), "-32768"},
        {makeCounted<Int32>(2147483647), "2147483647"},
        {makeCounted<Int64>(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {makeCounted<Double>(2.0), "2.0"},
        {makeCounted<Double>(0.1), "0.1"},
        {makeCounted<Double>(1e100), "1e+100.0"},
        {makeCounted<Double>(-0.0), "-0.0"},
        {makeCounted<Float>(0.1f), "0.1"},
        {makeCounted<Float>(1.5f), "1.5"},
        {makeCounted<Float>(3e10f), "3e+10.0"},
        {makeCounted<BoolObject>(true), "true"},
        {makeCounted<BoolObject>(false), "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.box->toString().toUtf8(), c.text);
}

TEST(BoxedValueTest, Negate)
{
    // 2147483648 does not fit in 32 bits, so negation wraps back to the smallest value; Int8 and
    // Int64 do the same below.
    SmartPtr<Integer> smallest(Int32(std::numeric_limits<std::int32_t>::min()).negate());
    EXPECT_EQ(smallest->int32Value(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(smallest->referenceCount(), 1);
    EXPECT_EQ(SmartPtr<Integer>(Int8(-128).negate())->int8Value(), -128);
    EXPECT_EQ(SmartPtr<Integer>(Int16(5).negate())->int16Value(), -5);
    EXPECT_EQ(SmartPtr<Integer>(Int64(std::numeric_limits<std::int64_t>::min()).negate())->int64Value(),
              std::numeric_limits<std::int64_t>::min());

    SmartPtr<Double> negativeZero(Double(0.0).negate());
    // -0.0 compares equal to 0.0, so an equality check would not notice a lost sign.
    EXPECT_TRUE(std::signbit(negativeZero->value()));
    EXPECT_EQ(negativeZero->toString().toUtf8(), "-0.0");
    SmartPtr<Float> flipped(Float(std::numeric_limits<float>::quiet_NaN()).negate());
    EXPECT_TRUE(std::isnan(flipped->value()));
    EXPECT_TRUE(std::signbit(flipped->value()));
    // negate keeps the class
    SmartPtr<Number> number(SmartPtr<Number>(new Int16(1))->negate());
    EXPECT_NE(dynamic_cast<Int16*>(number.get()), nullptr);
}

TEST(BoxedValueTest, IntegerConversions)
{
    const Int32 three00(300);
    // Narrowing keeps the low bits: 300 is 0x12C, and its low byte 0x2C is 44.
    EXPECT_EQ(three00.int8Value(), 44);
    EXPECT_EQ(three00.int16Value(), 300);
    EXPECT_EQ(Int64(65536).int16Value(), 0);
    EXPECT_EQ(Int64(0x123456789LL).int32Value(), 0x23456789);
    EXPECT_EQ(Int8(-2).int64Value(), -2);
    EXPECT_EQ(Int16(-2).int32Value(), -2);
    // -70000 + 65536 = -4464 is what 16 bits keep.
    EXPECT_EQ(Int32(-70000).int16Value(), static_cast<std::int16_t>(-70000));
    // A double has 53 significant bits, so 2^63 - 1 rounds up to 2^63.
    EXPECT_EQ(Int64(std::numeric_limits<std::int64_t>::max()).doubleValue(), 9223372036854775808.0);
    // 2^24 + 1 lies halfway between two floats and rounds to the even one, 2^24.
    EXPECT_EQ(Int32(16777217).floatValue(), 16777216.0f);
}

TEST(BoxedValueTest, RealConversions)
{
    EXPECT_EQ(Double(1e300).floatValue(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Double(0.1).floatValue(), 0.1f);
    EXPECT_EQ(Float(0.1f).doubleValue(), static_cast<double>(0.1f));
    EXPECT_EQ(Float(0.1f).floatValue(), 0.1f);
}

TEST(BoxedValueTest, SharedBooleans)
{
    const SmartPtr<BoolObject>& yes = BoolObject::trueObject();
    EXPECT_TRUE(yes->value());
    EXPECT_FALSE(BoolObject::falseObject()->value());
    EXPECT_EQ(BoolObject::of(true).get(), yes.get());
    const String first = yes->toString();
    const std::int32_t count = first.data()->referenceCount.load();
    const String second = yes->toString();
    EXPECT_EQ(first.data(), second.data());
    // The second String shares the first one's data block and adds one reference to it.
    EXPECT_EQ(second.data()->referenceCount.load(), count + 1);
    EXPECT_EQ(BoolObject(true).toString().data(), first.data());
}

TEST(BoxedValueTest, ValueAndVectorAreCounted)
{
    SmartPtr<Value<String>> text(new Value<String>(String("boxed")));
    EXPECT_EQ(text->value().toUtf8(), "boxed");
    SmartPtr<Vector<SmartPtr<Object>>> objects(new Vector<SmartPtr<Object>>());
    objects->elements().push_back(text);
    EXPECT_EQ(text->referenceCount(), 2);
    // Deleting the vector drops its element's reference, leaving only the one in text.
    objects.reset();
    EXPECT_EQ(text->referenceCount(), 1);
}

} // namespace
} // namespace base::core
