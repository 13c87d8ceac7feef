// The value atoms' engine halves: what each hook posts to the node, the actions the node sends
// back, and the nodes the atoms build from their value types.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "RecordedOperations.h"

#include "kavel_core/BooleanValueAtom.h"
#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/DecimalValueType.h"
#include "kavel_core/DeviceEnabledValueAtom.h"
#include "kavel_core/IndexedValueAtom.h"
#include "kavel_core/IndexedValueItem.h"
#include "kavel_core/IndexedValueType.h"
#include "kavel_core/IntegerValueAtom.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/NumericDomain.h"
#include "kavel_core/TriggerAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"
#include "engine/mirror/parameters/DecimalValueAtomNode.h"
#include "engine/mirror/parameters/DiscreteValueAtomNode.h"

#include "base/core/Double.h"
#include "base/core/Int32.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using kvl::mirror::ValueAtomNode;
using olvest::core::ModelObject;

// The cast to T is unchecked, so `clazz` must define T or a class derived from it. The returned
// pointer takes its own hold on the object before the local `object` lets go of it.
template <class T> SmartPtr<T> newObject(const olvest::core::ClassDefinition* clazz)
{
    SmartPtr<ModelObject> object = clazz->createInstance();
    object->bindRelationships();
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

// The atom holds `type` through its "value_type", as a read leaves them.
void holdValueType(ModelObject& atom, ModelObject& type)
{
    // The link has two ends and both are set by hand: the atom's member gets the type as its
    // target, then the type gets the atom's relationship as its container. With only one of them
    // set, either the atom would not find its type or the type would not find its holder.
    const auto* member = static_cast<const olvest::core::OneToOneRelationshipDefinition*>(
        atom.getDefinition()->findMemberByName("value_type"));
    member->setTargetRaw(&atom, &type);
    type.setContainingRelationship(atom.getRelationshipByName("value_type").get());
}

// Each item goes in at the current count, so its index is its place in `ids`: {10, 20, 30} puts 20
// at index 1 and 30 at index 2. The tests below rely on this when they expect an index for an id.
SmartPtr<kvl::core::IndexedValueType> itemsWithIds(std::initializer_list<std::int32_t> ids)
{
    auto type = newObject<kvl::core::IndexedValueType>(core().indexedValueTypeClass.get());
    for (std::int32_t id : ids) {
        auto item = newObject<kvl::core::IndexedValueItem>(core().indexedValueItemClass.get());
        item->applyId(id);
        type->insertItem(item.get(), type->itemsCount());
    }
    return type;
}

// Every hook posts, also when the value stays; the value goes with the preset flag, an indexed
// value as the index of its item.
TEST(ValueAtoms, HooksPostTheirMessages)
{
    HookBench bench;
    auto decimal = bench.make<kvl::core::DecimalValueAtom>();
    auto boolean = bench.make<kvl::core::BooleanValueAtom>();
    auto integer = bench.make<kvl::core::IntegerValueAtom>();
    auto indexed = bench.make<kvl::core::IndexedValueAtom>();
    auto trigger = bench.make<kvl::core::TriggerAtom>();
    auto items = itemsWithIds({10, 20, 30});
    holdValueType(*indexed, *items);
    bench.giveNode(*trigger);
    // The casts give the braced list a single element type; with four different pointer types the
    // loop would not compile.
    for (kvl::core::EngineObject* atom : {static_cast<kvl::core::EngineObject*>(decimal.get()),
                                          static_cast<kvl::core::EngineObject*>(boolean.get()),
                                          static_cast<kvl::core::EngineObject*>(integer.get()),
                                          static_cast<kvl::core::EngineObject*>(indexed.get())})
        bench.giveNode(*atom);

    // The expected rows are built with the table, before a hook runs. Order matters for the
    // indexed atom: "unknown id" has to stay the last case that sets it, because the check after
    // the loop reads the id that case leaves behind.
    const struct
    {
        const char* name;
        std::function<void()> apply;
        Row expected;
    } cases[] = {
        {"decimal value", [&] { decimal->applyValue(0.5); }, HookBench::message(*decimal, 2, {0.5, false})},
        {"boolean value", [&] { boolean->applyValue(true); }, HookBench::message(*boolean, 2, {true, false})},
        {"integer value", [&] { integer->applyValue(7); }, HookBench::message(*integer, 2, {7, false})},
        {"indexed value as its index", [&] { indexed->applyValue(20); },
         HookBench::message(*indexed, 2, {1, false})},
        {"unknown id", [&] { indexed->applyValue(40); }, HookBench::message(*indexed, 2, {-1, false})},
        {"track automation", [&] { decimal->applyHasTrackAutomation(true); },
         HookBench::message(*decimal, 9, {true})},
        {"automation delay", [&] { integer->applyAutomationPlaybackTimeAlignmentDelay(64); },
         HookBench::message(*integer, 17, {64})},
        {"started adjusting", [&] { decimal->notifyEngineStartedAdjusting(); },
         HookBench::message(*decimal, 15, {})},
        {"finished adjusting", [&] { decimal->notifyEngineFinishedAdjusting(); },
         HookBench::message(*decimal, 16, {})},
        {"restore automation control", [&] { boolean->askEngineToRestoreAutomationControl(); },
         HookBench::message(*boolean, 12, {})},
        {"trigger toggle", [&] { trigger->applyTriggerToggle(true); }, HookBench::message(*trigger, 0, {})},
    };
    // Each hook runs twice with the same value and must give two equal rows; a hook that skipped
    // an unchanged value would give one. The comparison covers the whole commit, so a message
    // posted on the side by a hook also fails its case.
    for (const auto& c : cases) {
        c.apply();
        c.apply();
        EXPECT_EQ(bench.commit(), (std::vector<Row>{c.expected, c.expected})) << c.name;
    }
    EXPECT_EQ(indexed->getValue(), 40) << "the atom keeps the id";
}

// Records the int32 or double argument of each operation sent to the application.
struct SentOperationValues final : olvest::core::ChangeRecorder
{
    // The finder captures nothing and reads the static `current`, so only one recorder can be
    // active at a time. It ignores the object it is asked about, which brings the changes of
    // whatever object asks to this recorder.
    SentOperationValues()
    {
        current = this;
        setFinder([](ModelObject*) -> ChangeRecorder* { return current; });
    }
    // The finder is removed before `current` is cleared, so it cannot hand out a null recorder in
    // between.
    ~SentOperationValues() override
    {
        setFinder(nullptr);
        current = nullptr;
    }
    // Only the number is kept; the test reads the new values from the atom itself.
    void recordAttributeChange(const olvest::core::AttributeChange&) override { ++attributeChanges; }
    void recordPointerChange(ModelObject*, const olvest::core::OneToOneRelationshipDefinition&,
                             ModelObject*) override
    {
    }
    // Each invocation becomes one line of text, such as "set_value_from_automation_playback(30)".
    // Arguments are joined without a separator and those of other types add nothing, so the text
    // is only clear for operations with a single number.
    void recordInvocation(ModelObject*, const olvest::core::OperationDefinition& definition,
                          const Arguments& arguments) override
    {
        std::string line = definition.getName().toUtf8() + "(";
        for (const auto& argument : arguments) {
            // An Int32 is read through its Number base as a double, which holds every 32-bit
            // integer exactly, and is turned back so that it prints without decimals. A Double
            // prints with the six decimals of std::to_string: 0.25 becomes "0.250000".
            if (dynamic_cast<const base::core::Int32*>(argument.get()))
                line += std::to_string(
                    std::int32_t(static_cast<const base::core::Number*>(argument.get())->doubleValue()));
            else if (const auto* d = dynamic_cast<const base::core::Double*>(argument.get()))
                line += std::to_string(d->doubleValue());
        }
        sent.push_back(line + ")");
    }
    static inline SentOperationValues* current = nullptr;
    std::vector<std::string> sent;
    std::int32_t attributeChanges = 0;
};

// Takes over `arguments` and deletes them once the action has returned, so callers pass a fresh
// object each time and must not use it afterwards.
void actOn(kvl::core::EngineObject& atom, std::int32_t code, engine::Arguments* arguments)
{
    atom.handleEngineAction(code, arguments);
    delete arguments;
}

// Action 1 sends the automation's value to the application (an indexed atom the id of the item at
// the index); 13 and 14 are recorded changes.
TEST(ValueAtoms, ActionsFromTheNode)
{
    // Declared first and so destroyed last: the finder stays valid while the atoms and the bench
    // are torn down.
    SentOperationValues recorder;
    HookBench bench;
    auto indexed = bench.make<kvl::core::IndexedValueAtom>();
    auto items = itemsWithIds({10, 20, 30});
    holdValueType(*indexed, *items);
    auto decimal = bench.make<kvl::core::DecimalValueAtom>();
    actOn(*indexed, kvl::core::line::value_atom::action::automationValue, engine::Arguments::withInt32(2));
    // Index 3 is one past the last of the three items, so there is no id to send and the list of
    // sent operations gets no entry for it.
    actOn(*indexed, kvl::core::line::value_atom::action::automationValue, engine::Arguments::withInt32(3));
    actOn(*decimal, kvl::core::line::value_atom::action::automationValue,
          engine::Arguments::withDouble(0.25));
    // An integer argument is not taken as a decimal value: this action sends nothing, and 0.25
    // stays the only value the decimal atom has sent.
    actOn(*decimal, kvl::core::line::value_atom::action::automationValue, engine::Arguments::withInt32(1));
    EXPECT_EQ(recorder.sent, (std::vector<std::string>{"set_value_from_automation_playback(30)",
                                                       "set_value_from_automation_playback(0.250000)"}));
    actOn(*decimal, kvl::core::line::value_atom::action::manualOverride, engine::Arguments::withBool(true));
    actOn(*decimal, kvl::core::line::value_atom::action::playingClipAutomation,
          engine::Arguments::withBool(true));
    EXPECT_TRUE(decimal->getIsManualOverride());
    EXPECT_TRUE(decimal->getIsPlayingClipAutomation());
    // The total also covers the automation values above: they went out as operations and recorded
    // no attribute change, so the two flags account for the whole count.
    EXPECT_EQ(recorder.attributeChanges, 2);
}

// The nodes the atoms build: a decimal node with its type's range, domains and smoothing, an
// indexed node at the index of the atom's id, a device-enabled switch with the fine threshold.
TEST(ValueAtoms, NodesFromTheValueTypes)
{
    HookBench bench;
    auto decimal = bench.make<kvl::core::DecimalValueAtom>();
    auto type = newObject<kvl::core::DecimalValueType>(core().decimalValueTypeClass.get());
    type->applyMin(-60);
    type->applyMax(6);
    type->applyDomain(&kvl::core::NumericDomain::values[1]);
    holdValueType(*decimal, *type);
    // The value is applied before the node exists, because the node takes its target from the atom
    // when it is created.
    decimal->applyValue(-6);
    std::unique_ptr<kvl::mirror::EngineObjectNode> node(decimal->createEngineNode());
    // The caller owns the created node. The cast gives null if the atom built another kind of
    // node, and the assertion then stops the test before the pointer is used.
    auto* decimalNode = dynamic_cast<kvl::mirror::DecimalValueAtomNode*>(node.get());
    ASSERT_NE(decimalNode, nullptr);
    EXPECT_EQ(decimalNode->minimum(), -60);
    EXPECT_EQ(decimalNode->maximum(), 6);
    EXPECT_EQ(decimalNode->domain(), engine::NumericDomain::decibel);
    EXPECT_EQ(decimalNode->targetValue(), -6);
    EXPECT_EQ(decimalNode->processorCount(), 1) << "one DecimalValueProcessor";

    auto indexed = bench.make<kvl::core::IndexedValueAtom>();
    auto items = itemsWithIds({10, 20, 30});
    holdValueType(*indexed, *items);
    indexed->applyValue(30);
    std::unique_ptr<kvl::mirror::EngineObjectNode> choice(indexed->createEngineNode());
    auto* indexedNode = dynamic_cast<kvl::mirror::IndexedValueAtomNode*>(choice.get());
    ASSERT_NE(indexedNode, nullptr);
    // Id 30 is the third item, hence index 2. The maximum is the last index, not the item count,
    // and itemIdForIndex leads back from the index to the id.
    EXPECT_EQ(indexedNode->currentValue(), 2);
    EXPECT_EQ(indexedNode->maximum(), 2);
    EXPECT_EQ(indexedNode->itemIdForIndex(2), 30);

    // No value type is attached here: this atom builds its switch node without one.
    auto enabled = bench.make<kvl::core::DeviceEnabledValueAtom>();
    std::unique_ptr<kvl::mirror::EngineObjectNode> on(enabled->createEngineNode());
    auto* switchNode = dynamic_cast<kvl::mirror::BooleanValueAtomNode*>(on.get());
    ASSERT_NE(switchNode, nullptr);
    EXPECT_FLOAT_EQ(switchNode->threshold(), 0.0001f);
}

} // namespace
} // namespace model::test
