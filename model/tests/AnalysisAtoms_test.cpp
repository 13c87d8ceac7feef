// The analysis atoms' engine sides: what their setters and operations post, and the nodes they
// build around their helpers' nodes, to which the helpers' later changes are forwarded.

#include "HookBench.h"

#include "kavel_core/KavelCoreModule.h"

#include "kavel_core/ChannelCount.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/GainChangeMeterAtom.h"
#include "kavel_core/IntObserverAtom.h"
#include "kavel_core/NoteLedAtom.h"
#include "kavel_core/NoteObserverAtom.h"
#include "kavel_core/OscilloscopeAtom.h"
#include "kavel_core/TriggerLedAtom.h"
#include "kavel_core/VuMeterAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"
#include "engine/mirror/analysis/OscilloscopeNode.h"
#include "engine/mirror/analysis/VuMeterNode.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace model::test {
namespace {

using kvl::core::ChannelCount;
using kvl::core::VuMeterAtom;
using kvl::mirror::VuMeterNode;

// Drives the atoms on a HookBench and compares the rows that commit() returns, or the values their
// nodes read back, with expected ones. The first test has the bench supply the nodes and runs a
// table of setters, one commit per case, so all cases can share one bench. The second lets the
// atoms build their own nodes through getEngineNode(), then changes the helper and commits before
// looking at the node again, because changes wait in the queue until then. The lookup below turns
// a value id into the shared enum value the setters take, and gives null for an unknown id.
olvest::core::EnumValue* channelCount(std::int32_t ordinal)
{
    // Iterates by reference because the address of the table's entry is returned; a copy would
    // leave a pointer to a dead local.
    for (auto& value : ChannelCount::values)
        if (value.getValueId() == ordinal)
            return &value;
    return nullptr;
}

TEST(AnalysisAtoms, SettersPostToTheirNodes)
{
    HookBench bench;
    auto vu = bench.make<VuMeterAtom>();
    auto scope = bench.make<kvl::core::OscilloscopeAtom>();
    auto helper = bench.make<kvl::core::EngineSharedMemoryHelper>();
    // The base pointer type is spelled out because the three objects have different classes, from
    // which a plain braced list could not deduce one element type.
    for (kvl::core::EngineObject* object :
         std::initializer_list<kvl::core::EngineObject*>{vu.get(), scope.get(), helper.get()})
        bench.giveNode(*object);
    // The change is kept as a function so that it posts inside the loop below and not while the
    // table is built. The rows are the whole expected batch, so an additional post fails a case
    // just as a missing one does.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::vector<Row> rows;
    };
    // Message ids count per class: 1 is the offset on the helper but the absolute delay on the VU
    // meter. The channel count is not sent as its value id: ids 2, 3 and 4 arrive as 1, 2 and 0.
    const Case cases[] = {
        {"should be updated",
         [&] { helper->applyShouldBeUpdatedByEngine(true); },
         {HookBench::message(*helper, 0, {true})}},
        {"offset", [&] { helper->applyOffsetIntoSharedMemory(64); }, {HookBench::message(*helper, 1, {64})}},
        {"absolute delay",
         [&] { vu->applyAbsoluteDelayRelativeToInput(12); },
         {HookBench::message(*vu, 1, {12})}},
        {"mono channel count",
         [&] { vu->applyChannelCount(channelCount(2)); },
         {HookBench::message(*vu, 4, {1})}},
        {"stereo channel count",
         [&] { vu->applyChannelCount(channelCount(3)); },
         {HookBench::message(*vu, 4, {2})}},
        {"quad channel count",
         [&] { vu->applyChannelCount(channelCount(4)); },
         {HookBench::message(*vu, 4, {0})}},
        {"peak hold reset", [&] { vu->tellEngineToResetPeakHoldValue(); }, {HookBench::message(*vu, 3, {})}},
        {"frozen", [&] { scope->applyIsFrozen(true); }, {HookBench::message(*scope, 4, {true})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        // Committing in each round keeps one case's rows out of the next one's comparison.
        EXPECT_EQ(bench.commit(), c.rows);
    }
}

// Each atom builds its kind of node around its helper's node, which it owns and which forwards the
// application's later changes to it through the command queue.
TEST(AnalysisAtoms, NodesAreBuiltAroundTheirHelpers)
{
    HookBench bench;
    auto vu = bench.make<VuMeterAtom>();
    auto owned = bench.make<kvl::core::EngineSharedMemoryHelper>();
    auto* helper = owned.get();
    // As a read document gives it (the application creates the helper with the atom).
    core().vuMeterAtomClass->engineAnalysisHelper->storeTarget(vu.get(), helper);
    // Set before getEngineNode() is first called, with no commit in between, so the node has to
    // pick up 64 and the mono channel count from the model while it is being built.
    helper->applyOffsetIntoSharedMemory(64);
    vu->applyChannelCount(channelCount(2));
    auto* node = dynamic_cast<VuMeterNode*>(vu->getEngineNode());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->helperNode(), helper->engineNodeIfCreated());
    EXPECT_EQ(node->recordOffset(), 64);
    EXPECT_EQ(node->inportKind(0), engine::PortKind::audioMono);
    EXPECT_FALSE(node->shouldBeUpdated());

    // Both changes are made after the node exists and are queued; the node shows them only once
    // the commit has delivered them.
    helper->applyShouldBeUpdatedByEngine(true);
    helper->applyOffsetIntoSharedMemory(256);
    bench.commit();
    EXPECT_TRUE(node->shouldBeUpdated());
    EXPECT_EQ(node->recordOffset(), 256);

    // Each atom is held through the common base class, so the check for its concrete node class
    // travels as a function.
    struct Kind
    {
        const char* name;
        base::core::SmartPtr<kvl::core::SharedMemoryAnalysisAtom> atom;
        std::function<bool(kvl::mirror::EngineObjectNode*)> isExpected;
    };
    const Kind kinds[] = {
        {"oscilloscope", bench.make<kvl::core::OscilloscopeAtom>(),
         [](auto* n) { return dynamic_cast<kvl::mirror::OscilloscopeNode*>(n) != nullptr; }},
        {"note observer", bench.make<kvl::core::NoteObserverAtom>(),
         [](auto* n) { return dynamic_cast<kvl::mirror::NoteObserverAtomNode*>(n) != nullptr; }},
        {"note LED", bench.make<kvl::core::NoteLedAtom>(),
         [](auto* n) { return dynamic_cast<kvl::mirror::NoteLedAtomNode*>(n) != nullptr; }},
        {"trigger LED", bench.make<kvl::core::TriggerLedAtom>(),
         [](auto* n) { return dynamic_cast<kvl::mirror::TriggerLedAtomNode*>(n) != nullptr; }},
        {"gain change meter", bench.make<kvl::core::GainChangeMeterAtom>(),
         [](auto* n) { return dynamic_cast<kvl::mirror::ValueLedAtomNode*>(n) != nullptr; }},
        {"int observer", bench.make<kvl::core::IntObserverAtom>(),
         [](auto* n) { return dynamic_cast<kvl::mirror::IntObserverAtomNode*>(n) != nullptr; }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        auto* built = kind.atom->getEngineNode();
        EXPECT_TRUE(kind.isExpected(built));
        // The common base is needed to ask for helper and record; the assertion stops the round
        // before a null pointer is used.
        auto* analysis = dynamic_cast<kvl::mirror::SharedMemoryAnalysisAtomNode*>(built);
        ASSERT_NE(analysis, nullptr);
        // Without a helper (a clone resets it) the node has none and no record.
        EXPECT_EQ(analysis->helperNode(), nullptr);
        // A record offset of -1 means that there is no record and cannot be confused with a record
        // at offset 0.
        EXPECT_EQ(analysis->recordOffset(), -1);
    }
}

} // namespace
} // namespace model::test
