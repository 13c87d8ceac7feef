// The generated line between the model and its nodes, on the value atom's: a post packs its typed
// values into the record that the dispatch reads back into the same handler; a record whose values do
// not fit its message is dropped, a missing trailing value takes its default, an id of another
// class is left to the caller; the dispatch allocates nothing.

#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kvl::mirror {
namespace {

// Every call, as text.
class LineRecordingNode : public core::line::value_atom::Messages
{
public:
    // One entry per handler call, in call order: comparing the whole vector checks which overload
    // ran, with what values and how often.
    std::vector<std::string> calls;

    void onHasTrackAutomation(bool value) override { add("track automation ", value); }
    void onAutomationPlaybackTimeAlignmentDelay(std::int32_t value) override { add("delay ", value); }
    void onValue(double value, bool preset) override { add("double ", value, preset); }
    void onValue(std::int32_t value, bool preset) override { add("int32 ", value, preset); }
    void onRestoreAutomationControl() override { calls.push_back("restore"); }
    void onStartedAdjusting() override { calls.push_back("started"); }
    void onFinishedAdjusting() override { calls.push_back("finished"); }
    void onSharedMemoryUpdate() override { calls.push_back("shared memory"); }
    // Only presence is recorded, since an address would differ from run to run; the bool is
    // promoted to int and prints as 1 or 0.
    void onRecordingTarget(EngineObjectNode* track) override { add("target ", track != nullptr); }
    void onMappingList(engine::OwnedObject* list) override { add("list ", list != nullptr); }

private:
    // std::to_string fixes the expected texts: a double always gets six decimals, so 0.25 becomes
    // "0.250000".
    template <class V> void add(const char* what, V value) { calls.push_back(what + std::to_string(value)); }
    // The suffix appears for true only, so an explicit false and a preset that was left out give
    // the same text.
    template <class V> void add(const char* what, V value, bool preset)
    {
        calls.push_back(what + std::to_string(value) + (preset ? " preset" : ""));
    }
};

// The model object as the posts see it: what it was handed, in order.
struct LineRecordingObject
{
    bool hasNode = true;
    // Owns each record after the post, so the lists are still alive when the test dispatches them
    // later.
    std::vector<std::pair<std::int32_t, std::unique_ptr<engine::Arguments>>> posted;

    bool engineNodeIfCreated() const { return hasNode; }
    void postAttributeChange(std::int32_t id, engine::Arguments* arguments)
    {
        // The raw pointer becomes a unique_ptr inside the new element; emplace_back can call that
        // explicit constructor directly.
        posted.emplace_back(id, arguments);
    }
};

// Builds a record by running the fills in list order, which becomes the position of the values.
// The fills are plain function pointers, so only lambdas without captures convert and each value
// stands in its lambda's body. An empty list would give a record with no values, which is not the
// same input as a null record.
std::unique_ptr<engine::Arguments> lineRecord(std::initializer_list<void (*)(engine::Arguments&)> fills)
{
    auto arguments = std::make_unique<engine::Arguments>();
    for (auto fill : fills)
        fill(*arguments);
    return arguments;
}

TEST(LineDispatch, PostsReadBackAsTheyWereTyped)
{
    LineRecordingObject object;
    core::line::value_atom::postValue(object, 0.25, true);
    // The exact type selects the int32 overload, and the read back must keep it: "int32 3", not
    // "double 3.000000".
    core::line::value_atom::postValue(object, std::int32_t{3});
    core::line::value_atom::postFinishedAdjusting(object);
    core::line::value_atom::postMappingList(object, new engine::OwnedObject);
    // Stops the test here if a post went missing, before the loop reads the records.
    ASSERT_EQ(object.posted.size(), 4u);

    LineRecordingNode node;
    // The dispatch only borrows each record through get(); object.posted keeps it until the test
    // ends.
    for (auto& [id, arguments] : object.posted)
        EXPECT_TRUE(core::line::value_atom::dispatchMessage(node, id, arguments.get()));
    EXPECT_EQ(node.calls,
              (std::vector<std::string>{"double 0.250000 preset", "int32 3", "finished", "list 1"}));

    // Without a node nothing is made or posted.
    LineRecordingObject without;
    without.hasNode = false;
    core::line::value_atom::postValue(without, 1.0, false);
    EXPECT_TRUE(without.posted.empty());
}

TEST(LineDispatch, RecordsThatDoNotFitAreDropped)
{
    namespace message = core::line::value_atom::message;
    struct Case
    {
        const char* what;
        std::int32_t id;
        std::unique_ptr<engine::Arguments> arguments;
        // What the node must have recorded; empty means the message was dropped without reaching a
        // handler.
        std::vector<std::string> calls;
    };
    // An array, because Case holds a unique_ptr and can only be moved: filling a std::vector from
    // a braced list would need copies.
    Case cases[] = {
        {"a value of a type the kinds do not take",
         message::value,
         lineRecord({[](engine::Arguments& a) { a.appendFloat(1); }}),
         {}},
        {"no value at all", message::value, nullptr, {}},
        {"a preset flag of another type reads as missing",
         message::value,
         lineRecord({[](engine::Arguments& a) { a.appendDouble(2); },
                     [](engine::Arguments& a) { a.appendInt32(1); }}),
         {"double 2.000000"}},
        // The schema's members carry what their hooks post: a bool, and this int32 as it is.
        {"a widened int32 where the member posts the int32",
         message::automationPlaybackTimeAlignmentDelay,
         lineRecord({[](engine::Arguments& a) { a.appendInt64(7); }}),
         {}},
        {"the member's int32",
         message::automationPlaybackTimeAlignmentDelay,
         lineRecord({[](engine::Arguments& a) { a.appendInt32(7); }}),
         {"delay 7"}},
        {"a track flag as an int32",
         message::hasTrackAutomation,
         lineRecord({[](engine::Arguments& a) { a.appendInt32(1); }}),
         {}},
        {"a node reference that is not one",
         message::recordingTarget,
         lineRecord({[](engine::Arguments& a) { a.appendPointer(nullptr); }}),
         {}},
        {"a message without values, with none", message::restoreAutomationControl, nullptr, {"restore"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh node for each case, so that calls of an earlier case cannot show up in the
        // comparison.
        LineRecordingNode node;
        // True also for the dropped records: the result says that the id belongs to this class,
        // not that a handler ran.
        EXPECT_TRUE(core::line::value_atom::dispatchMessage(node, c.id, c.arguments.get()));
        EXPECT_EQ(node.calls, c.calls);
    }

    // An id of no value atom message is the caller's (a base class's, an atom's).
    LineRecordingNode node;
    // False tells the caller to try the id elsewhere, and no handler may have run by then.
    EXPECT_FALSE(core::line::value_atom::dispatchMessage(node, 0x10000000, nullptr));
    EXPECT_TRUE(node.calls.empty());
}

TEST(LineDispatch, ActionsReachTheirHandlerTyped)
{
    // The action side of the same line, with the same contract: a known id returns true even when
    // its value does not fit, an unknown one returns false.
    struct Atom : core::line::value_atom::Actions
    {
        std::vector<std::string> calls;
        void onAutomationValue(double value) override { calls.push_back("value " + std::to_string(value)); }
        void onManualOverride(bool on) override { calls.push_back(on ? "override on" : "override off"); }
        void onPlayingClipAutomation(bool on) override { calls.push_back(on ? "clip on" : "clip off"); }
    } atom;
    namespace action = core::line::value_atom::action;
    auto value = lineRecord({[](engine::Arguments& a) { a.appendDouble(0.5); }});
    auto integer = lineRecord({[](engine::Arguments& a) { a.appendInt32(2); }}); // a kind this atom is not
    auto on = lineRecord({[](engine::Arguments& a) { a.appendBool(true); }});
    EXPECT_TRUE(core::line::value_atom::dispatchAction(atom, action::automationValue, value.get()));
    // An int32 is not converted to the double this action carries: the id is taken, the handler is
    // not called.
    EXPECT_TRUE(core::line::value_atom::dispatchAction(atom, action::automationValue, integer.get()));
    EXPECT_TRUE(core::line::value_atom::dispatchAction(atom, action::manualOverride, on.get()));
    // The double 0.5 is no bool, so neither "clip on" nor "clip off" is recorded.
    EXPECT_TRUE(core::line::value_atom::dispatchAction(atom, action::playingClipAutomation, value.get()));
    // The record would fit a bool action; the id alone decides the false.
    EXPECT_FALSE(core::line::value_atom::dispatchAction(atom, 99, on.get()));
    // Five dispatches leave two entries: the two misfits and the unknown id add nothing.
    EXPECT_EQ(atom.calls, (std::vector<std::string>{"value 0.500000", "override on"}));
}

TEST(LineDispatch, DispatchAllocatesNothing)
{
    // A node that only keeps what it got.
    struct Node : LineRecordingNode
    {
        // Plain fields replace the recorded texts for the three messages sent below, because
        // building a string or growing the vector could allocate and would be counted against the
        // dispatch.
        double value = 0;
        std::int32_t delay = 0;
        int updates = 0;
        void onValue(double v, bool) override { value = v; }
        void onAutomationPlaybackTimeAlignmentDelay(std::int32_t v) override { delay = v; }
        void onSharedMemoryUpdate() override { ++updates; }
    } node;
    // Both records are made before the trap exists, since make_unique itself allocates.
    auto value = lineRecord({[](engine::Arguments& a) { a.appendDouble(0.5); },
                             [](engine::Arguments& a) { a.appendBool(false); }});
    auto delay = lineRecord({[](engine::Arguments& a) { a.appendInt32(64); }});
    // From here to the count below only dispatches may run; any set-up added in between would be
    // measured with them.
    engine::testsupport::AllocationTrap trap;
    core::line::value_atom::dispatchMessage(node, core::line::value_atom::message::value, value.get());
    core::line::value_atom::dispatchMessage(
        node, core::line::value_atom::message::automationPlaybackTimeAlignmentDelay, delay.get());
    core::line::value_atom::dispatchMessage(node, core::line::value_atom::message::sharedMemoryUpdate,
                                            nullptr);
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    // These checks show that the handlers really ran, so a count of zero cannot come from dropped
    // messages. 0.5 is exact in binary, which makes the plain comparison valid.
    EXPECT_EQ(node.value, 0.5);
    EXPECT_EQ(node.delay, 64);
    EXPECT_EQ(node.updates, 1);
}

} // namespace
} // namespace kvl::mirror
