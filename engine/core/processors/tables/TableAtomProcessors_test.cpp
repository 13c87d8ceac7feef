// The lookup tables and array atoms: rows under the three wrap modes, index events per slice, a
// new table by command, and many slices under the allocation trap.

#include "engine/core/processors/ProcessorTestSupport.h"
#include "engine/core/processors/tables/TableAtomProcessors.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

namespace engine::table_atoms_test {
namespace {

using namespace engine::testsupport;

// Three rows of two columns: row r holds (10 r, 10 r + 1).
LookupTableSettings threeRows(std::int32_t mode = 0)
{
    return {3, 2, {0, 1, 10, 11, 20, 21}, mode};
}

// lookUp is called directly, with no processor around it, so the cases show only how a mode maps a
// row to cells.
TEST(TableAtoms, RowsUnderTheWrapModes)
{
    const TableSnapshot table(3, 2, threeRows().cells);
    // With three rows, wrap takes 7 to row 1, and -1 and -4 both to row 2. INT32_MIN is
    // -2147483648, which leaves -2 as remainder and so gives row 1. The extreme rows also show
    // that the mapping must not overflow.
    const struct
    {
        std::int32_t mode, row;
        double first, second;
    } cases[] = {
        {0, 7, 20, 21},       {0, -1, 0, 1},          {0, 1, 10, 11},                         // clip
        {1, 7, 10, 11},       {1, -1, 20, 21},        {1, -4, 20, 21},        {1, 2, 20, 21}, // wrap
        {2, 7, 0, 0},         {2, -1, 0, 0},          {2, 2, 20, 21},                         // zero
        {0, INT32_MIN, 0, 1}, {1, INT32_MIN, 10, 11}, {0, INT32_MAX, 20, 21}, // ends of the index
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lookUp(table, c.row, 0, c.mode), c.first) << "mode " << c.mode << " row " << c.row;
        EXPECT_EQ(lookUp(table, c.row, 1, c.mode), c.second) << "mode " << c.mode << " row " << c.row;
    }
    EXPECT_EQ(lookUp(table, 1, 2, 0), 0) << "a column past the table's";
    // Mode 1 would take the row modulo 0 here, so the lookup has to notice the missing rows first.
    EXPECT_EQ(lookUp(TableSnapshot(), 0, 0, 1), 0) << "a table without rows";
}

// An indexed table with `outputs` outports whose index events the test sets.
template <class P = IndexedLookupTableAtomProcessor> struct Indexed
{
    // Declared before p, so that it is destroyed after the processor whose inport is connected to
    // its port.
    IntSource index{PortKind::intParameter};
    std::unique_ptr<P> p;

    // Builds a processor with one integer inport and mono outports at 48000 Hz and blocks of 256
    // frames. The inport is connected before attach, and the tests then drive it through slice().
    Indexed(const LookupTableSettings& settings, std::int32_t outputs = 2)
    {
        PortKindList kinds;
        for (std::int32_t i = 0; i < outputs; ++i)
            kinds.append(PortKind::audioMono);
        ProcessorCreationRecord record;
        makeCreationRecord(record, nullptr, PortKindList({PortKind::intParameter}), kinds, 0, {48000, 256});
        p = std::make_unique<P>(record, ProcessorCreationParameters{}, settings);
        p->connectInport(0, &index.port);
        p->attach(nullptr);
    }
    // The events are set before the routine runs, because the processor looks for its index among
    // them.
    void slice(std::initializer_list<IntEvent> events, std::int32_t frames = 64)
    {
        index.events(events);
        p->processFunction()(contextOf(frames, 48000));
    }
    float out(std::int32_t column, std::int32_t frame = 0)
    {
        return sampleOf(outputOf(*p, column), frame, 0);
    }
};

TEST(TableAtoms, TheLastIndexOfASliceSetsTheOutputsFromItsStart)
{
    Indexed t(threeRows(), 3);
    // The last event, row 1 at frame 40, wins over rows 0 and 2 before it, and its cells 10 and 11
    // already stand at frame 0.
    t.slice({{carriedEventTime, 0}, {atFrame(3), 0}, {atFrame(10), 2}, {atFrame(40), 1}});
    EXPECT_EQ(outputOf(*t.p, 0).stride, 0);
    EXPECT_EQ(t.out(0), 10);
    EXPECT_EQ(t.out(1), 11);
    EXPECT_EQ(t.out(2), 0) << "an outport past the columns";

    t.slice({{carriedEventTime, 1}});
    EXPECT_EQ(t.out(0), 10) << "the carried index alone changes nothing";
}

TEST(TableAtoms, ANewTableAndWrapModeByCommandTakeEffectWithTheNextIndex)
{
    Indexed t(threeRows());
    // Under clip, index 7 is held to row 2, whose first cell is 20.
    t.slice({{atFrame(0), 7}});
    EXPECT_EQ(t.out(0), 20);

    auto table = std::make_unique<Arguments>();
    const std::vector<double> cells = {5, 6, 1e300, 8};
    // The Arguments object takes over the new snapshot, so the test doesn't delete it.
    table->appendOwnedObject(new TableSnapshot(2, 2, cells));
    t.p->applyAttribute(LookupTableAtomProcessor::setTable, table.get());
    EXPECT_EQ(t.p->table().rows(), 2u);
    // The processor swaps rather than copies, so the same slot of the command now holds the old
    // three-row table.
    auto* replaced = dynamic_cast<TableSnapshot*>(table->ownedObjectAt(0));
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(replaced->rows(), 3u) << "the old table goes back with the command";

    t.slice({{carriedEventTime, 7}});
    EXPECT_EQ(t.out(0), 20) << "no index event, no change";

    std::unique_ptr<Arguments> wrap(Arguments::withInt32(1));
    t.p->applyAttribute(LookupTableAtomProcessor::setWrapMode, wrap.get());
    // The new table has two rows, so index 3 wraps to row 1, which holds 1e300 and 8.
    t.slice({{carriedEventTime, 7}, {atFrame(1), 3}});
    EXPECT_EQ(t.out(0), std::numeric_limits<float>::infinity()) << "1e300 as a float";
    EXPECT_EQ(t.out(1), 8);
}

TEST(TableAtoms, TheSmoothingVariantGlidesAfterItsFirstIndex)
{
    Indexed<IndexedLookupTableAtomWithSmoothingProcessor> t(threeRows());
    // Only the event at frame 5 counts as the first index, so the output jumps to row 1 and is
    // constant over the whole slice.
    t.slice({{carriedEventTime, 0}, {atFrame(5), 1}});
    EXPECT_EQ(outputOf(*t.p, 0).stride, 0);
    EXPECT_EQ(t.out(0), 10) << "the first index jumps";
    t.slice({{atFrame(0), 2}});
    EXPECT_GT(t.out(0, 63), 10);
    EXPECT_LT(t.out(0, 63), 20);
    // The output becomes constant again once the glide has settled. The limit of 2000 slices of 64
    // frames, about 2.7 s at 48000 Hz, ends the loop if it never does.
    for (std::int32_t i = 0; i < 2000 && outputOf(*t.p, 0).stride != 0; ++i)
        t.slice({{carriedEventTime, 2}});
    EXPECT_EQ(t.out(0), 20);
}

TEST(TableAtoms, ContinuousAndDiscreteTablesHaveNoRoutineAndArraysGiveZero)
{
    const auto record = recordOf({PortKind::audioMono}, {PortKind::audioMono});
    ContinuousLookupTableAtomProcessor continuous(record, {}, threeRows());
    DiscreteLookupTableAtomProcessor discrete(record, {}, threeRows());
    EXPECT_TRUE(continuous.getProcessFunction().isNone());
    EXPECT_TRUE(discrete.getProcessFunction().isNone());

    ValueArrayAtomProcessor array(recordOf({}, {PortKind::audioMono, PortKind::audioStereo}), {});
    array.attach(nullptr);
    array.processFunction()(contextOf(32));
    for (std::int32_t port = 0; port < 2; ++port) {
        // Both the mono and the stereo outport stay constant zeros after the routine has run.
        EXPECT_EQ(outputOf(array, port).stride, 0);
        EXPECT_EQ(outputOf(array, port).data()[7], 0.0f);
    }
}

TEST(TableAtoms, ThousandSlicesAllocateNothing)
{
    Indexed plain(threeRows(1), 4);
    Indexed<IndexedLookupTableAtomWithSmoothingProcessor> smooth(threeRows(2), 4);
    PolynomialArrayAtomProcessor array(recordOf({}, {PortKind::audioMono}), {});
    array.attach(nullptr);
    // Set up after the processors are built and attached, so that only the slices themselves are
    // counted.
    AllocationTrap trap;
    for (std::int32_t slice = 0; slice < 1000; ++slice) {
        // The row runs through -1..3 and so leaves the table at both ends, while the event frame
        // stays within the 64 frames of the slice.
        plain.slice({{carriedEventTime, slice - 1}, {atFrame(slice % 64), slice % 5 - 1}});
        smooth.slice({{carriedEventTime, slice - 1}, {atFrame(slice % 64), slice % 5 - 1}});
        array.processFunction()(contextOf(64));
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

} // namespace
} // namespace engine::table_atoms_test
