// Deleting what others hold: each object of the demo song that a delete request may name (every item
// of the song's lists: tracks, devices and chain entries, clips and notes, sends, automation lanes
// and points, markers, ...) deleted alone from the song on a fresh engine, stopped, and a part of
// them while the song plays. The object may own something that another object refers to (the first
// track owns the document's transport); after the delete the engine still runs, renders the render
// queue and ends with exit code 0 (the sanitizers end it on a fault, LeakSanitizer's reports on a
// leak).
#include "programs/kavel-engine/testsupport/DocumentEdits.h"
#include "programs/tenvol-demo/EditStormSession.h"
#include "programs/tenvol-demo/SongDocument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tenvol::demo::delete_sweep_test {

using kvl::kavel_engine::testsupport::DocumentEdits;

constexpr std::int32_t sweepBars = 2;

// The song's deletable items, as its served text holds them (the same ids in every session).
const std::vector<DocumentEdits::ListItem>& songItems()
{
    static const std::vector<DocumentEdits::ListItem> items =
        DocumentEdits(songDocumentText(sweepBars), 1).deletableItems();
    return items;
}

// The first item of each class: what the default run deletes.
std::vector<DocumentEdits::ListItem> firstOfEachClass()
{
    std::vector<DocumentEdits::ListItem> firsts;
    std::map<std::string, bool> seen;
    for (const DocumentEdits::ListItem& item : songItems())
        if (!seen[item.className]) {
            seen[item.className] = true;
            firsts.push_back(item);
        }
    return firsts;
}

std::string describe(const DocumentEdits::ListItem& item)
{
    return item.className + " " + std::to_string(item.item) + " (item " + std::to_string(item.index) +
           " of " + item.list + " of " + std::to_string(item.owner) + ")";
}

// Deletes the item alone from the song on a fresh engine, playing or not, and checks that the
// engine runs on, renders and ends cleanly.
void deleteAlone(const DocumentEdits::ListItem& item, bool playing)
{
    SCOPED_TRACE(describe(item) + (playing ? ", playing" : ", stopped"));
    EditStormSession session(::testing::TempDir(),
                             "delete-" + std::to_string(item.item) + (playing ? "-playing" : ""), sweepBars);
    ASSERT_TRUE(session.connect()) << session.failure();
    if (playing) {
        ASSERT_TRUE(session.play()) << session.failure();
    }
    DocumentEdits& edits = session.edits();
    ASSERT_EQ(edits.itemOf(item.owner, item.list, item.index), item.item);
    // Applied, or refused with a message (a list that must keep its items): the engine runs on.
    ASSERT_TRUE(session.send(edits.deleteItem(item.owner, item.list, item.index))) << session.failure();
    // A device has its eight macros, no fewer: a document with seven could not be read back.
    if (item.className == "device_macro") {
        EXPECT_FALSE(edits.lastApplied());
    }
    ASSERT_TRUE(session.stillRunsAfter(200)) << session.failure();
    // The render queue's one task: without it there is nothing to render, and nothing reported.
    if (item.className != "rendering_task") {
        ASSERT_TRUE(session.render()) << session.failure();
    }
    EXPECT_TRUE(session.close()) << session.failure();
}

// The items of one shard of `items` (every shards-th from `shard`), each deleted stopped, and every
// playedEvery-th of them (counted over all items) while the song plays.
void sweep(const std::vector<DocumentEdits::ListItem>& items, std::size_t shard, std::size_t shards,
           std::size_t playedEvery)
{
    ASSERT_FALSE(items.empty());
    for (std::size_t i = shard; i < items.size(); i += shards) {
        ASSERT_NO_FATAL_FAILURE(deleteAlone(items[i], false));
        if (i % playedEvery == 0) {
            ASSERT_NO_FATAL_FAILURE(deleteAlone(items[i], true));
        }
    }
}

constexpr std::size_t sampledShards = 4;
constexpr std::size_t sweepShards = 8;

class DeleteSweep : public ::testing::TestWithParam<std::size_t>
{
};

// The default run: the first item of each class (the first track among them, which owns the
// document's transport), every third also while the song plays.
TEST_P(DeleteSweep, EachObjectDeletedAloneLeavesTheEngineRunning)
{
    sweep(firstOfEachClass(), GetParam(), sampledShards, 3);
}
INSTANTIATE_TEST_SUITE_P(Sampled, DeleteSweep, ::testing::Range<std::size_t>(0, sampledShards));

class DeleteSweepSlow : public DeleteSweep
{
};

// The whole sweep: every item of the song, every fourth also while the song plays.
TEST_P(DeleteSweepSlow, EachObjectDeletedAloneLeavesTheEngineRunning)
{
    sweep(songItems(), GetParam(), sweepShards, 4);
}
INSTANTIATE_TEST_SUITE_P(Sweep, DeleteSweepSlow, ::testing::Range<std::size_t>(0, sweepShards));

} // namespace tenvol::demo::delete_sweep_test
