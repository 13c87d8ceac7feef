/*
 * Runs expression processors through connected ports and checks the events they emit and the
 * result they hold. The fixture builds a processor with a chosen number of boolean inputs, each
 * fed by its own source, and runs one slice of 64 frames per call. Input values and the result
 * carry over from slice to slice, so a test's slice calls depend on their order. The value carried
 * at the head of the output is removed before comparing, which leaves just the changes.
 */
#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/routing/BoolExpressionProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace engine {
namespace {

using namespace testsupport;

ProcessorCreationRecord boolRecord(std::int32_t inputs)
{
    ProcessorCreationRecord record = recordOf({}, {PortKind::boolParameter});
    for (std::int32_t i = 0; i < inputs; ++i)
        record.inputs.append(PortKind::boolParameter);
    return record;
}

struct Expression
{
    // A null text leaves the processor as its constructor made it, without an expression being
    // set.
    Expression(const char* text, std::int32_t count) : processor(boolRecord(count))
    {
        for (std::int32_t i = 0; i < count; ++i) {
            // The processor is given the address of each port, so every source has its own
            // allocation and stays put when the vector grows.
            inputs.push_back(std::make_unique<BoolSource>(PortKind::boolParameter));
            processor.connectInport(i, &inputs.back()->port);
        }
        if (text)
            processor.setExpression(text);
    }
    // One slice: the events each input gets (none: only its carried value).
    std::vector<BoolEvent> slice(std::vector<std::vector<BoolEvent>> events)
    {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            inputs[i]->carry();
            // The list may be shorter than the inputs: slice({}) gives each of them nothing but
            // its carried value.
            if (i < events.size() && !events[i].empty()) {
                auto& buffer = inputs[i]->port.writable<BoolEvent>();
                for (const BoolEvent& e : events[i])
                    buffer.push(e);
            }
        }
        processor.getProcessFunction()(contextOf(64));
        std::vector<BoolEvent> out = eventsOf<BoolEvent>(processor.getOutport(0));
        if (!out.empty())
            out.erase(out.begin()); // the carried value
        return out;
    }

    BoolExpressionProcessor processor;
    std::vector<std::unique_ptr<BoolSource>> inputs;
};

TEST(BoolExpression, MixerMuteExpressionEmitsTheChangeAtItsTime)
{
    Expression e("!b&(a|c)", 3);
    // With a on and b and c off, !b and a|c are both true, so the result rises from false at frame
    // 0.
    auto out = e.slice({{{atFrame(0), true}}, {{atFrame(0), false}}, {{atFrame(0), false}}});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, 0);
    EXPECT_TRUE(out[0].value);
    // Only b changes; a is still on from the slice before, so !b alone turns the result off.
    out = e.slice({{}, {{atFrame(10), true}}, {}});
    ASSERT_EQ(out.size(), 1u);
    // Event times count 256 units per frame, so frame 10 is time 2560.
    EXPECT_EQ(out[0].time, 10 * 256);
    EXPECT_FALSE(out[0].value);
    EXPECT_TRUE(e.slice({}).empty()); // only carried values
}

TEST(BoolExpression, SimultaneousChangesWithTheSameResultEmitNothing)
{
    Expression e("a|b", 2);
    ASSERT_EQ(e.slice({{{atFrame(0), true}}, {}}).size(), 1u);
    // Taken one by one, a falling and then b rising would dip the result to false and back, giving
    // two events. Taken together the result is true before and after.
    EXPECT_TRUE(e.slice({{{atFrame(5), false}}, {{atFrame(5), true}}}).empty());
    EXPECT_TRUE(e.processor.result());
}

TEST(BoolExpression, ADisconnectedInputReadsFalse)
{
    // A chain mixer's OR of its own mute and its track's: the track's mute unbound while on.
    Expression e("a|b", 2);
    ASSERT_EQ(e.slice({{}, {{atFrame(0), true}}}).size(), 1u);
    e.processor.connectInport(1, nullptr);
    // No input has an event in this slice; the unbinding alone must bring the change, placed at
    // time 0.
    const auto out = e.slice({});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, 0);
    EXPECT_FALSE(out[0].value);
    EXPECT_FALSE(e.processor.result());
    EXPECT_TRUE(e.slice({}).empty());
}

TEST(BoolExpression, AndProcessorStartsWithFalse)
{
    BoolAndProcessor processor(boolRecord(2));
    // No slice has run yet, so this event comes from construction alone.
    const auto out = eventsOf<BoolEvent>(processor.getOutport(0));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].time, 0);
    EXPECT_FALSE(out[0].value);
}

// Every expression against its meaning, over all values of the variables it uses.
TEST(BoolExpression, PrecedenceAndGrouping)
{
    using Truth = std::function<bool(bool, bool, bool, bool)>;
    const struct
    {
        const char* text;
        Truth truth;
    } cases[] = {
        {"a&b", [](bool a, bool b, bool, bool) { return a && b; }},
        {"a & b", [](bool a, bool b, bool, bool) { return a && b; }},
        {"a|b&c", [](bool a, bool b, bool c, bool) { return a || (b && c); }},
        {"!a&b", [](bool a, bool b, bool, bool) { return !a && b; }},
        {"!!a", [](bool a, bool, bool, bool) { return a; }},
        {"!(a|b)", [](bool a, bool b, bool, bool) { return !(a || b); }},
        {"(!b|d)&(a|c)", [](bool a, bool b, bool c, bool d) { return (!b || d) && (a || c); }},
        {" ( a | b ) & ! c ", [](bool a, bool b, bool c, bool) { return (a || b) && !c; }},
    };
    for (const auto& c : cases) {
        Expression e(c.text, 4);
        // Bits 0 to 3 are a to d, so 5 turns on a and c. Variables the text does not use vary too
        // and must not matter.
        for (std::int32_t bits = 0; bits < 16; ++bits) {
            const bool v[4] = {(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
            e.slice({{{atFrame(1), v[0]}}, {{atFrame(1), v[1]}}, {{atFrame(1), v[2]}}, {{atFrame(1), v[3]}}});
            // The held result is compared, not the events, because a combination with the same
            // result as the one before emits none.
            ASSERT_EQ(e.processor.result(), c.truth(v[0], v[1], v[2], v[3])) << c.text << " " << bits;
        }
    }
}

TEST(BoolExpression, MalformedTextIsRefusedAndTheExpressionStays)
{
    for (const char* text : {"i", "a&", "&a", "a|", "(a|b", "a)", "a$b", "ab", "!", "()", "a&&b"}) {
        Expression e("a&b", 2);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(e.processor.setExpression(text)) << text;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Parsing error"), std::string::npos) << text;
        // Both on must give true, then a alone off must give false. With b still on, this tells
        // the kept a&b from a|b and from a fixed value.
        e.slice({{{atFrame(0), true}}, {{atFrame(0), true}}});
        EXPECT_TRUE(e.processor.result()) << text;
        e.slice({{{atFrame(0), false}}, {}});
        EXPECT_FALSE(e.processor.result()) << text;
    }
}

TEST(BoolExpression, FiveInputsAreReportedAndChangeNothing)
{
    // Capturing starts before the fixture is built, because the report is made during
    // construction.
    testing::internal::CaptureStderr();
    Expression e(nullptr, 5);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Not implemented"), std::string::npos);
    EXPECT_TRUE(e.slice({{{atFrame(0), true}}, {{atFrame(0), true}}}).empty());
}

} // namespace
} // namespace engine
