// Lists of bounded length edited in the playing demo song through kavel-engine: a device's eight
// macros, and a lookup table's rows (one at least) and a row's cells (one at least). Within one
// composite request an item taken out and inserted again by id moves, to either end or within the
// list, and a list emptied and refilled by copies is applied; a request that would leave a list
// outside its bounds (a delete, an item taken out and never put back, one put in too many) is
// refused whole. After each edit the engine's list is the application's copy's, item for item: a
// request that takes out and puts back every item at its place, which the engine refuses (an item
// "still held" elsewhere) when its list differs. The engine refuses exactly what the copy refuses,
// keeps playing, renders and ends with exit code 0 (the sanitizers end it on a fault, a node freed
// twice among them).
#include "programs/kavel-engine/testsupport/DocumentEdits.h"
#include "programs/tenvol-demo/EditStormSession.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tenvol::demo::bounded_lists_test {

using kvl::kavel_engine::testsupport::DocumentEdits;
using Step = DocumentEdits::Step;

// A session on the song, playing, whose steps' failures are the test's.
class BoundedLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session = std::make_unique<EditStormSession>(
            ::testing::TempDir(),
            std::string("bounded-") + ::testing::UnitTest::GetInstance()->current_test_info()->name(), 2);
        ASSERT_TRUE(session->connect()) << session->failure();
        ASSERT_TRUE(session->play()) << session->failure();
    }

    DocumentEdits& edits() { return session->edits(); }

    // Sends the steps as one composite request: the copy applies it (or refuses it) as `applied`
    // says, and the engine's list is the copy's afterwards.
    void expectEdit(const std::vector<Step>& steps, const std::string& what, bool applied, std::int32_t owner,
                    const std::string& list)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(session->send(edits().composite(steps, what))) << session->failure();
        EXPECT_EQ(edits().lastApplied(), applied);
        if (!applied)
            ++refusals;
        expectTheCopysList(owner, list, what);
    }

    // Every item of the list taken out and put back at its place in one request: applied by the
    // engine only when its list holds the copy's items in the copy's order.
    void expectTheCopysList(std::int32_t owner, const std::string& list, const std::string& what)
    {
        std::vector<Step> steps;
        for (std::int32_t i = 0; i < edits().countOf(owner, list); ++i) {
            steps.push_back({Step::takeOut, owner, list, i});
            steps.push_back({Step::insertWithId, owner, list, i, edits().itemOf(owner, list, i)});
        }
        ASSERT_TRUE(session->send(edits().composite(steps, "the copy's " + list + " after " + what)))
            << session->failure();
        ASSERT_TRUE(edits().lastApplied());
    }

    // The engine refused exactly the requests the copy refused, for the reasons the copy gave (the
    // start of each report's message), and ended cleanly.
    void expectTheCopysRefusalsAndClose()
    {
        ASSERT_TRUE(session->stillRunsAfter(200)) << session->failure();
        ASSERT_TRUE(session->render()) << session->failure();
        EXPECT_TRUE(session->close()) << session->failure();
        const std::string errors = session->engine().standardError();
        std::int64_t engineRefusals = 0;
        for (std::size_t at = errors.find("Could not apply "); at != std::string::npos;
             at = errors.find("Could not apply ", at + 1))
            ++engineRefusals;
        EXPECT_EQ(engineRefusals, refusals) << errors;
        EXPECT_EQ(edits().refused(), refusals);
        for (const std::string& report : edits().refusalReports()) {
            const std::string reason = report.substr(0, report.find(" Change request: "));
            std::istringstream lines(reason);
            std::string line;
            while (std::getline(lines, line) && line.rfind("Invalid number", 0) != 0 &&
                   line.find("No object with id") == std::string::npos) {
            }
            EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;
        }
    }

    std::unique_ptr<EditStormSession> session;
    std::int64_t refusals = 0;
};

// A device's eight macros: moved from the first place to the last and back and within, emptied and
// refilled by copies in another order; refused: a macro deleted, one taken out alone or put back
// into another device, a ninth put in. Last, a macro taken out whose insert names no object: the
// request ends there, with seven macros in both copies (the device's node has let go of the one
// taken out), until that macro is put back by id.
TEST_F(BoundedLists, ADevicesMacrosMoveAndKeepEight)
{
    const std::vector<std::int32_t> devices = edits().idsOf("native_device");
    ASSERT_GE(devices.size(), 2u);
    const std::int32_t device = devices.at(0);
    const std::int32_t other = devices.at(1);
    ASSERT_EQ(edits().countOf(device, "macros"), 8);
    const auto macro = [&](std::int32_t i) { return edits().itemOf(device, "macros", i); };
    const auto takeOut = [&](std::int32_t i) { return Step{Step::takeOut, device, "macros", i}; };
    const auto insert = [&](std::int32_t item, std::int32_t i) {
        return Step{Step::insertWithId, device, "macros", i, item};
    };

    const std::int32_t first = macro(0);
    expectEdit({takeOut(0), insert(first, 7)}, "the first macro moved to the end", true, device, "macros");
    EXPECT_EQ(macro(7), first);
    expectEdit({takeOut(7), insert(first, 0)}, "the last macro moved to the front", true, device, "macros");
    EXPECT_EQ(macro(0), first);
    const std::int32_t third = macro(2);
    expectEdit({takeOut(2), insert(third, 5)}, "a macro moved within", true, device, "macros");
    EXPECT_EQ(macro(5), third);

    std::vector<Step> refill{{Step::empty, device, "macros"}};
    for (std::int32_t i = 0; i < 8; ++i)
        refill.push_back({Step::insertCopy, device, "macros", i, macro(7 - i)});
    const std::int32_t last = macro(7);
    expectEdit(refill, "the macros emptied and refilled by copies", true, device, "macros");
    EXPECT_NE(macro(0), last) << "copies with ids of their own";

    expectEdit({{Step::erase, device, "macros", 3}}, "a macro deleted", false, device, "macros");
    expectEdit({takeOut(3)}, "a macro taken out alone", false, device, "macros");
    expectEdit({takeOut(3), {Step::insertWithId, other, "macros", 0, macro(3)}},
               "a macro moved into another device", false, device, "macros");
    expectEdit({{Step::insertCopy, device, "macros", 0, macro(1)}}, "a ninth macro", false, device, "macros");
    expectEdit({{Step::insertCopy, device, "macros", 0, macro(1)}, {Step::erase, device, "macros", 8}},
               "a macro put in and the last deleted", true, device, "macros");
    EXPECT_EQ(edits().countOf(other, "macros"), 8);

    // The request ends at the insert, with seven macros in both copies: nothing that leaves them at
    // seven is applied, and the macro taken out goes back in by id.
    const std::int32_t fifth = macro(4);
    for (const auto& [steps, what] :
         {std::pair{std::vector<Step>{takeOut(4), insert(999999, 4)}, "a move that fails"},
          std::pair{std::vector<Step>{takeOut(0), insert(macro(0), 6)}, "a move among seven"}}) {
        ASSERT_TRUE(session->send(edits().composite(steps, what))) << session->failure();
        EXPECT_FALSE(edits().lastApplied()) << what;
        ++refusals;
        EXPECT_EQ(edits().countOf(device, "macros"), 7) << what;
    }
    expectEdit({insert(fifth, 4)}, "the macro taken out put back", true, device, "macros");
    expectTheCopysRefusalsAndClose();
}

// The JSON-like object data of an indexed lookup table with rows of 3, 1 and 1 cells, the objects'
// ids from `id` up.
std::string lookupTableData(std::int32_t id)
{
    std::string text;
    const auto object = [&](const std::string& className, const std::string& members) {
        const std::string own = std::to_string(id++);
        return "{ class : \"kavel_common_atoms." + className + "\", object_id : " + own +
               ", data : { \"managed_object_ID(14)\" : " + own + members + " } }";
    };
    const auto row = [&](std::int32_t cells) {
        std::string list;
        for (std::int32_t c = 0; c < cells; ++c)
            list += (c ? ", " : "") + object("lookup_table_cell(338)", ", \"value(739)\" : 0.5");
        return object("lookup_table_row(318)", ", \"cells(726)\" : [ " + list + " ]");
    };
    const std::string rows = row(3) + ", " + row(1) + ", " + row(1);
    return object("indexed_lookup_table_atom(344)", ", \"row_data(744)\" : [ " + rows + " ]");
}

// A lookup table put into a device's contents: its rows (at least one) moved to either end and
// within, its first row's three cells likewise, the one cell of a row moved onto itself, a row's
// cells emptied and refilled; refused: the last cell of a row deleted, the rows emptied.
TEST_F(BoundedLists, ALookupTablesRowsAndCellsMoveAndKeepOne)
{
    const std::int32_t contents = edits().partOf(edits().idsOf("native_device").at(0), "device_contents");
    const std::int32_t at = edits().countOf(contents, "child_components");
    ASSERT_TRUE(session->send(edits().insertData(contents, "child_components", lookupTableData(900000), at)))
        << session->failure();
    ASSERT_TRUE(edits().lastApplied());
    const std::int32_t table = edits().itemOf(contents, "child_components", at);
    ASSERT_EQ(edits().countOf(table, "row_data"), 3);
    const std::int32_t firstRow = edits().itemOf(table, "row_data", 0);
    const std::int32_t oneCellRow = edits().itemOf(table, "row_data", 1);
    const std::int32_t lastRow = edits().itemOf(table, "row_data", 2);

    struct Move
    {
        std::int32_t owner;
        const char* list;
        std::int32_t from;
        std::int32_t to;
        const char* what;
    };
    for (const Move& move : {Move{table, "row_data", 0, 2, "the first row moved to the end"},
                             Move{table, "row_data", 2, 0, "the last row moved to the front"},
                             Move{table, "row_data", 1, 2, "a row moved within"},
                             Move{firstRow, "cells", 0, 2, "the first cell moved to the end"},
                             Move{firstRow, "cells", 2, 0, "the last cell moved to the front"},
                             Move{firstRow, "cells", 0, 1, "a cell moved within"},
                             Move{oneCellRow, "cells", 0, 0, "a row's only cell moved onto its place"}}) {
        const std::int32_t item = edits().itemOf(move.owner, move.list, move.from);
        expectEdit({{Step::takeOut, move.owner, move.list, move.from},
                    {Step::insertWithId, move.owner, move.list, move.to, item}},
                   move.what, true, move.owner, move.list);
        EXPECT_EQ(edits().itemOf(move.owner, move.list, move.to), item) << move.what;
    }
    expectEdit({{Step::empty, oneCellRow, "cells"},
                {Step::insertCopy, oneCellRow, "cells", 0, edits().itemOf(firstRow, "cells", 0)},
                {Step::insertCopy, oneCellRow, "cells", 1, edits().itemOf(firstRow, "cells", 1)}},
               "a row's cells emptied and refilled", true, oneCellRow, "cells");
    ASSERT_EQ(edits().countOf(lastRow, "cells"), 1);
    expectEdit({{Step::erase, lastRow, "cells", 0}}, "a row's only cell deleted", false, lastRow, "cells");
    expectEdit({{Step::takeOut, lastRow, "cells", 0}}, "a row's only cell taken out", false, lastRow,
               "cells");
    expectEdit({{Step::empty, table, "row_data"}}, "the rows emptied", false, table, "row_data");
    expectTheCopysRefusalsAndClose();
}

} // namespace tenvol::demo::bounded_lists_test
