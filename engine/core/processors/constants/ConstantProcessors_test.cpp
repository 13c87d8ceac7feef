// The constant atoms' processors: the value processors switch themselves off once their value is
// out and back on with command 0; the arithmetic ones always run.

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/constants/ConstantProcessors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace engine::constants_test {
namespace {

using namespace engine;
using namespace engine::testsupport;

// A parent that counts how often a child tells it that its function changed.
class Parent final : public Processable
{
public:
    const Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const Outport*) override {}
    void applyAttribute(std::int32_t, Arguments*) override {}
    void refreshProcessFunction(Processable*) override { ++refreshes; }

    int refreshes = 0;
};

// Runs the processor's cached function as its parent would: not at all while it has none.
bool runSlice(Processor& p, std::int32_t frames = 32)
{
    if (p.processFunction().isNone())
        return false;
    p.processFunction()(contextOf(frames));
    return true;
}

template <typename T> void command(Processor& p, T value, std::int32_t id = 0)
{
    Arguments arguments;
    // The branch is chosen by the exact type, so audio values need a double literal; a float would
    // go to appendInt32 and lose its fraction.
    if constexpr (std::is_same_v<T, double>)
        arguments.appendDouble(value);
    else if constexpr (std::is_same_v<T, bool>)
        arguments.appendBool(value);
    else
        arguments.appendInt32(value);
    p.applyAttribute(id, &arguments);
}

TEST(ConstantValue, WritesAConstantOnceThenSwitchesOffUntilTheNextCommand)
{
    for (const PortKind kind : {PortKind::audioMono, PortKind::audioStereo}) {
        ConstantValueProcessor p(recordOf({}, {kind}, 0, {44100, 64}), {}, 0.5);
        Parent parent;
        p.attach(&parent);
        // One slice both writes the value and switches the processor off, so right after it
        // isDisabled holds and the parent has heard of one change.
        ASSERT_TRUE(runSlice(p));
        const AudioBuffer& out = outputOf(p);
        // Stride 0 marks a constant buffer: the value stands in eight replicated floats whatever
        // the channel count, so the same loop suits mono and stereo.
        EXPECT_EQ(out.stride, 0);
        for (std::int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(out.data()[i], 0.5f) << i;
        EXPECT_TRUE(p.isDisabled());
        EXPECT_EQ(parent.refreshes, 1);
        EXPECT_FALSE(runSlice(p)) << "not called while switched off";

        command(p, 0.5); // the same value wakes it for one more slice
        EXPECT_EQ(parent.refreshes, 2);
        // This arrives while the processor is already on, so its function does not change and the
        // count stays at 2, yet the value replaces the pending 0.5.
        command(p, -3.25);
        EXPECT_EQ(parent.refreshes, 2) << "already on";
        command(p, 7.0, 1); // other ids are ignored
        ASSERT_TRUE(runSlice(p));
        // The reference still points at the processor's own buffer, so it shows the new slice.
        // Reading -3.25 also proves that the 7.0 sent under id 1 was dropped.
        EXPECT_EQ(out.data()[7], -3.25f);
        EXPECT_FALSE(runSlice(p));
    }
}

// Flattens the events of outport 0 to (time, value) pairs, so integer and boolean events compare
// through one list type; true becomes 1.
template <typename Event> std::vector<std::pair<std::int32_t, std::int32_t>> eventsAt(Processor& p)
{
    std::vector<std::pair<std::int32_t, std::int32_t>> list;
    for (const Event& e : eventsOf<Event>(p.getOutport(0)))
        list.emplace_back(e.time, static_cast<std::int32_t>(e.value));
    return list;
}

// Follows a value through its life on the outport: new at time 0, then carried, then left standing
// while the processor is off. A command must start the same cycle again.
template <class P, typename Event, typename Value> void checkParameterConstant(Value first, Value second)
{
    using List = std::vector<std::pair<std::int32_t, std::int32_t>>;
    const auto carried = carriedEventTime;
    P p(recordOf({}, {PortKind::intParameter}), {}, first);
    Parent parent;
    p.attach(&parent);
    ASSERT_TRUE(runSlice(p));
    EXPECT_EQ(eventsAt<Event>(p), (List{{0, std::int32_t(first)}}));
    // The second slice restates the value as carried in place of the event at time 0. Switching
    // off one slice earlier would leave an event on the outport that readers take for a new one in
    // each slice.
    ASSERT_TRUE(runSlice(p));
    EXPECT_EQ(eventsAt<Event>(p), (List{{carried, std::int32_t(first)}}));
    EXPECT_FALSE(runSlice(p)) << "switched off";
    EXPECT_EQ(parent.refreshes, 1);
    EXPECT_EQ(eventsAt<Event>(p), (List{{carried, std::int32_t(first)}})) << "the outport keeps the value";

    command(p, second);
    ASSERT_TRUE(runSlice(p));
    // For 7 and then 9 the list is {carried, 7}, {0, 9}: the old value leads the slice and the new
    // one starts at its first frame.
    EXPECT_EQ(eventsAt<Event>(p), (List{{carried, std::int32_t(first)}, {0, std::int32_t(second)}}));
    ASSERT_TRUE(runSlice(p));
    EXPECT_FALSE(runSlice(p));
}

TEST(ConstantParameters, EmitOnceCarryOnceThenAreNoLongerCalled)
{
    checkParameterConstant<ConstantIntegerValueAtomProcessor, IntEvent>(7, 9);
    checkParameterConstant<ConstantBooleanValueAtomProcessor, BoolEvent>(true, false);
}

TEST(ConstantParameters, BooleanEventsHaveZeroPadding)
{
    ConstantBooleanValueAtomProcessor p(recordOf({}, {PortKind::boolParameter}), {}, true);
    p.attach(nullptr);
    runSlice(p);
    const auto* buffer = resolvedEventBuffer(p.getOutport(0));
    ASSERT_EQ(buffer->count(), 1);
    // Reads the first event as raw bytes: the time fills bytes 0 to 3, the boolean is byte 4, and
    // bytes 5 to 7 are padding, whose OR is 0 only if each of them is 0.
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer->data());
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[5] | bytes[6] | bytes[7], 0);
    EXPECT_EQ(buffer->capacity(), ConstantBooleanValueAtomProcessor::eventCapacity);
}

TEST(ConstantArithmetic, AddsAndMultipliesEveryChannelAndKeepsConstantsConstant)
{
    AudioSource in(64, 2);
    in.constant({1.0f, 1.0f});
    ConstantAddProcessor add(recordOf({PortKind::audioStereo}, {PortKind::audioStereo}, 0, {44100, 64}), {},
                             0.25);
    ConstantMultiplyProcessor multiply(
        recordOf({PortKind::audioStereo}, {PortKind::audioStereo}, 0, {44100, 64}), {}, 3.0);
    // The casts give the list a single element type, since the two processors are different
    // classes.
    for (Processor* p : {static_cast<Processor*>(&add), static_cast<Processor*>(&multiply)}) {
        p->connectInport(0, &in.port);
        p->attach(nullptr);
    }
    // A constant input must stay constant on the way through: 1 + 0.25 = 1.25 with stride 0.
    runSlice(add);
    EXPECT_EQ(outputOf(add).stride, 0);
    EXPECT_EQ(outputOf(add).data()[5], 1.25f);

    // Each sample is distinct, so a mixed-up frame or channel shows. Frame 19 of channel 1 is 19 x
    // 2 + 1 = 39, which gives 38 after adding -1 and 19.5 after halving.
    in.fill([](std::int32_t t, std::int32_t c) { return float(t * 2 + c); });
    command(add, -1.0);
    command(multiply, 0.5);
    // Several slices in a row show that these processors stay on after their output, unlike the
    // value processors.
    for (int slice = 0; slice < 3; ++slice) {
        ASSERT_TRUE(runSlice(add, 20));
        ASSERT_TRUE(runSlice(multiply, 20));
    }
    EXPECT_FALSE(add.isDisabled());
    EXPECT_EQ(outputOf(add).stride, 2);
    EXPECT_EQ(sampleOf(outputOf(add), 19, 1), 39.0f - 1);
    EXPECT_EQ(sampleOf(outputOf(multiply), 19, 1), 39.0f * 0.5f);
}

} // namespace
} // namespace engine::constants_test
