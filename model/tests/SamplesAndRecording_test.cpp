// The engine's halves of the sample resources, multisample zones, sample reference prime
// locations, rendering tasks and the track recorder, in this process: what their hooks post to the
// nodes, what reaches the media manager and what the recorder reports to the application.

#include "HookBench.h"
#include "RecordedOperations.h"
#include "SyntheticDocument.h"

#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/EngineRecordedFileNameProvider.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/MediaManager.h"
#include "kavel_core/MultisampleResource.h"
#include "kavel_core/MultisampleZone.h"
#include "kavel_core/RecordingMode.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/SampleReferencePrimeLocation.h"
#include "kavel_core/SingleSampleResource.h"
#include "kavel_core/TrackRecorder.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/media/StreamFixture.h"
#include "engine/core/runtime/MeterMemory.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/MultisampleZoneLine.h"
#include "engine/mirror/messages/kavel_core/SingleSampleResourceLine.h"
#include "engine/mirror/messages/kavel_core/TrackRecorderLine.h"
#include "engine/mirror/recording/TrackRecorderNode.h"
#include "engine/mirror/routing/NoteSourceNode.h"
#include "engine/mirror/sampling/SamplerResourceNode.h"

#include "olvest/core/members/PropertyException.h"
#include "olvest/io/ObjectOptions.h"

#include "base/core/SharedMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace model::test {
namespace {

using base::core::SmartPtr;
using kvl::mirror::EngineCommand;
namespace zone_line = kvl::core::line::multisample_zone;
namespace single_line = kvl::core::line::single_sample_resource;
namespace single = kvl::core::messages::single_sample_resource;
namespace recorder = kvl::core::line::track_recorder::action;

// ---- multisample zones and resources

struct ZoneBound
{
    const char* name;
    void (kvl::core::MultisampleZone::*apply)(std::int32_t);
    std::int32_t (kvl::core::MultisampleZone::*get)() const;
    std::int32_t message;
    std::int32_t inRange;
    std::int32_t outOfRange;
};

TEST(MultisampleZone, BoundsPostEveryChangeAndRefuseValuesOutsideTheirRange)
{
    using Z = kvl::core::MultisampleZone;
    const ZoneBound bounds[] = {
        {"low_key", &Z::applyLowKey, &Z::getLowKey, zone_line::message::lowKey, 12, 128},
        {"high_key", &Z::applyHighKey, &Z::getHighKey, zone_line::message::highKey, 127, -1},
        {"low_velocity", &Z::applyLowVelocity, &Z::getLowVelocity, zone_line::message::lowVelocity, 1, 0},
        {"high_velocity", &Z::applyHighVelocity, &Z::getHighVelocity, zone_line::message::highVelocity, 100,
         300},
    };
    HookBench bench;
    for (const ZoneBound& b : bounds) {
        SCOPED_TRACE(b.name);
        auto zone = bench.make<Z>();
        bench.giveNode(*zone);
        // The same value twice: stored once, posted twice.
        ((*zone).*b.apply)(b.inRange);
        ((*zone).*b.apply)(b.inRange);
        EXPECT_EQ(((*zone).*b.get)(), b.inRange);
        const Row row = HookBench::message(*zone, b.message, {b.inRange});
        EXPECT_EQ(bench.commit(), (std::vector<Row>{row, row}));
        // Out of range: refused as a read refuses it; the byte field keeps its value, nothing goes.
        EXPECT_THROW(((*zone).*b.apply)(b.outOfRange), olvest::core::ValueOutOfRangeException);
        EXPECT_EQ(((*zone).*b.get)(), b.inRange);
        EXPECT_TRUE(bench.commit().empty());
    }
}

TEST(MultisampleResource, ZonesReachTheNodeInListOrderAndAClearPostsTheRelationCleared)
{
    HookBench bench;
    auto resource = bench.make<kvl::core::MultisampleResource>();
    auto first = bench.make<kvl::core::MultisampleZone>();
    auto second = bench.make<kvl::core::MultisampleZone>();
    bench.giveNode(*resource);
    bench.giveNode(*first);
    bench.giveNode(*second);
    std::vector<std::int32_t> listedAtPost;
    bench.onPlanned = [&](const Row& row) {
        if (row.arguments.empty())
            return;
        auto* zone = static_cast<kvl::core::MultisampleZone*>(
            const_cast<void*>(std::get<const void*>(row.arguments[0])));
        listedAtPost.push_back(resource->indexOfZone(zone));
    };

    resource->insertZone(first.get(), 0);
    resource->insertZone(second.get(), 0);
    using T = EngineCommand::Type;
    EXPECT_EQ(bench.commit(), (std::vector<Row>{{resource.get(), T::childInserted, 0, 0, {first.get()}},
                                                {resource.get(), T::childInserted, 0, 0, {second.get()}}}));
    resource->removeZone(first.get(), 1, false);
    EXPECT_EQ(bench.commit(), (std::vector<Row>{{resource.get(), T::childRemoved, 0, 1, {first.get()}}}));
    EXPECT_EQ(listedAtPost, (std::vector<std::int32_t>{0, 0, 1}))
        << "inserted once listed, removed while listed";

    resource->clearZones();
    EXPECT_EQ(resource->zonesCount(), 0);
    EXPECT_EQ(bench.commit(), (std::vector<Row>{{resource.get(), T::relationCleared, 0, 0, {}}}));
}

// ---- single-sample resources

TEST(SingleSampleResource, EveryHookPostsItsMessageAlsoForAnUnchangedValue)
{
    using S = kvl::core::SingleSampleResource;
    struct Case
    {
        std::int32_t message;
        std::function<void(S&)> apply;
        Argument posted;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {single::keytrack, [](S& s) { s.applyKeytrack(true); }, true},
        {single_line::message::rootKey, [](S& s) { s.applyRootKey(48); }, std::int32_t(48)},
        {single::fineTune, [](S& s) { s.applyFineTune(-3.5); }, -3.5},
        {single::gainDb, [](S& s) { s.applyGainDb(6.0); }, 6.0},
        {single::sampleStart, [](S& s) { s.applySampleStart(0.25); }, 0.25},
        {single::sampleEnd, [](S& s) { s.applySampleEnd(2.0); }, 2.0},
        {single::loopStart, [](S& s) { s.applyLoopStart(0.5); }, 0.5},
        {single::loopEnd, [](S& s) { s.applyLoopEnd(1.5); }, 1.5},
        {single::loopCrossfadeLength, [](S& s) { s.applyLoopCrossfadeLength(0.01); }, 0.01},
        {single::loopEnable, [](S& s) { s.applyLoopEnable(true); }, true},
        {single::reverse, [](S& s) { s.applyReverse(true); }, true},
        // A NaN is not stored: the node gets the value held.
        {single::sampleStart, [nan](S& s) { s.applySampleStart(nan); }, 0.0},
    };
    HookBench bench;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        auto resource = bench.make<S>();
        bench.giveNode(*resource);
        c.apply(*resource);
        c.apply(*resource);
        const Row row = HookBench::message(*resource, c.message, {c.posted});
        EXPECT_EQ(bench.commit(), (std::vector<Row>{row, row}));
    }
    auto resource = bench.make<S>();
    bench.giveNode(*resource);
    EXPECT_THROW(resource->applyRootKey(128), olvest::core::ValueOutOfRangeException);
    resource->applyLocalPlaybackPathFileOffset(1024);
    EXPECT_TRUE(bench.commit().empty()) << "the file offset is not posted";
}

TEST(SingleSampleResource, ThePathBecomesAMediaItemThatTheMessageHoldsUntilTheNodeTakesIt)
{
    engine::testing::TempFolder folder("single-sample-path");
    const base::core::String file = engine::testing::writeSignalFile(folder / "one.wav", 4096);
    engine::MediaManager media;
    HookBench bench;
    bench.context.setMediaManager(&media);
    auto resource = bench.make<kvl::core::SingleSampleResource>();

    resource->applyLocalPlaybackPath(file);
    EXPECT_EQ(media.itemCount(), 0u) << "without a node nothing is acquired";
    bench.giveNode(*resource);

    struct Case
    {
        std::string path;
        std::size_t items; // the media manager's items afterwards
        bool reported;
    };
    // The node takes no reference here: each message's reference is released with its batch, which
    // the leak check sees.
    // No WAV image starts 1024 bytes into the file: that item fails to load and says so once.
    const Case cases[] = {
        {file.toUtf8(), 1, false},         {file.toUtf8() + "?1024", 2, true},
        {file.toUtf8(), 2, false}, // the same item again
        {file.toUtf8() + "?12x", 2, true}, {"", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        resource->applyLocalPlaybackPath(base::core::String::fromUtf8(c.path.c_str()));
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(resource->getLocalPlaybackPath().toUtf8(), c.path);
        EXPECT_EQ(media.itemCount(), c.items);
        EXPECT_EQ(logged.empty(), !c.reported) << logged;
        const std::vector<Row> rows = bench.commit();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].id, single_line::message::mediaItem);
        EXPECT_EQ(rows[0].arguments.size(), 1u);
    }
}

// The nodes are built from the model's values: a multisample's zones in model order, each with its
// sample's settings and media item; a bad item number gives no item and one report, not an
// exception. No engine runs here, so the test frees the nodes itself once the objects are gone.
// A zone given another sample while its multisample plays: the old sample's node is deleted once
// the batch is applied and the model thread takes it back, so the zone's node must already point at
// the new one (AddressSanitizer reports any read of the old), and voices that chose the old sample
// must see the multisample's data lose one.
TEST(SamplerNodes, AZoneGivenAnotherSampleLetsTheOldOneGoBeforeItIsDeleted)
{
    HookBench bench;
    auto multi = bench.make<kvl::core::MultisampleResource>();
    auto zone = bench.make<kvl::core::MultisampleZone>();
    auto before = bench.make<kvl::core::SingleSampleResource>();
    auto after = bench.make<kvl::core::SingleSampleResource>();
    zone->applyLowKey(0);
    zone->applyHighKey(127);
    zone->applyLowVelocity(1);
    zone->applyHighVelocity(127);
    zone->setResource(before.get());
    multi->insertZone(zone.get(), 0);
    auto* node = dynamic_cast<kvl::mirror::MultiSampleResourceNode*>(multi->getEngineNode());
    ASSERT_NE(node, nullptr);
    auto* afterNode = dynamic_cast<kvl::mirror::SingleSampleResourceNode*>(after->getEngineNode());
    ASSERT_NE(afterNode, nullptr);
    ASSERT_NE(node->findZone(60, 100), nullptr);
    const std::uint32_t removals = node->getSamplerResourceData()->removals();

    before.reset(); // the zone holds the old sample alone
    zone->setResource(after.get());
    bench.commit();
    bench.queue.runModelActions(); // the old sample's node is deleted here
    EXPECT_EQ(node->zoneCount(), 1);
    EXPECT_EQ(node->findZone(60, 100), &afterNode->data());
    EXPECT_GT(node->getSamplerResourceData()->removals(), removals);

    zone->setResource(nullptr);
    bench.commit();
    EXPECT_EQ(node->findZone(60, 100), nullptr);
}

TEST(SamplerNodes, TheModelObjectsBuildTheirNodesFromTheirValues)
{
    engine::testing::TempFolder folder("sampler-nodes");
    const base::core::String file = engine::testing::writeSignalFile(folder / "one.wav", 4096);
    engine::MediaManager media;
    engineModel();
    kvl::mirror::EngineContext context; // no queue: nothing is posted
    context.setMediaManager(&media);
    const auto make = [&](auto object) {
        object->setEngineContext(&context);
        return object;
    };
    auto single = make(kvl::core::SingleSampleResource::newInstance());
    single->applyLocalPlaybackPath(base::core::String::fromUtf8((file.toUtf8() + "?0").c_str()));
    single->applyRootKey(48);
    single->applySampleEnd(2.0);
    single->applyLoopEnable(true);
    single->applyGainDb(-6);
    auto bad = make(kvl::core::SingleSampleResource::newInstance());
    bad->applyLocalPlaybackPath(base::core::String::fromUtf8((file.toUtf8() + "?12x").c_str()));
    auto zones = std::vector{make(kvl::core::MultisampleZone::newInstance()),
                             make(kvl::core::MultisampleZone::newInstance())};
    zones[0]->applyLowKey(10);
    zones[0]->applyHighKey(20);
    zones[0]->setResource(single.get());
    zones[1]->applyLowKey(0);
    zones[1]->applyHighKey(127);
    zones[1]->setResource(bad.get());
    for (auto& zone : zones) {
        zone->applyLowVelocity(1);
        zone->applyHighVelocity(127);
    }
    auto multi = make(kvl::core::MultisampleResource::newInstance());
    multi->insertZone(zones[0].get(), 0);
    multi->insertZone(zones[1].get(), 1);

    testing::internal::CaptureStderr();
    auto* node = dynamic_cast<kvl::mirror::MultiSampleResourceNode*>(multi->getEngineNode());
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_NE(node, nullptr);
    auto* singleNode = dynamic_cast<kvl::mirror::SingleSampleResourceNode*>(single->engineNodeIfCreated());
    auto* badNode = dynamic_cast<kvl::mirror::SingleSampleResourceNode*>(bad->engineNodeIfCreated());
    ASSERT_TRUE(singleNode && badNode);
    EXPECT_NE(logged.find("?12x"), std::string::npos) << logged;
    EXPECT_EQ(badNode->data().mediaItem, nullptr);
    const kvl::mirror::SingleSampleResourceData& data = singleNode->data();
    EXPECT_NE(data.mediaItem, nullptr);
    EXPECT_EQ(data.rootKey, 48);
    EXPECT_EQ(data.sampleEnd, 2.0);
    EXPECT_TRUE(data.loopEnable);
    EXPECT_FLOAT_EQ(data.gainDb, -6);
    EXPECT_EQ(node->findZone(15, 64), &data) << "the earlier zone hides the later one";
    EXPECT_EQ(node->findZone(30, 64), &badNode->data());
    EXPECT_EQ(node->findZone(30, 0), nullptr);

    // The resources delete their nodes (and the single samples' helpers' nodes) as they go, since
    // no engine runs; the zones' nodes are the test's to delete.
    std::vector<kvl::mirror::EngineObjectNode*> nodes;
    for (auto& zone : zones)
        nodes.push_back(zone->engineNodeIfCreated());
    multi.reset();
    zones.clear();
    single.reset();
    bad.reset();
    for (kvl::mirror::EngineObjectNode* n : nodes)
        delete n;
    EXPECT_EQ(media.itemCount(), 1u);
}

// ---- sample reference prime locations

using Ranges = std::vector<std::int32_t>;

std::vector<std::int32_t> wanted(const kvl::core::SampleReferencePrimeLocation& location, std::int32_t blocks)
{
    std::vector<std::int32_t> levels;
    for (std::int32_t i = 0; i < blocks; ++i)
        levels.push_back(location.node()->location().wantedLevel(i));
    return levels;
}

TEST(SampleReferencePrimeLocation, ConnectsOnceReadAndHandsItsRangesAndWishToTheEngineSide)
{
    engine::testing::TempFolder folder("prime-model");
    constexpr std::int32_t blocks = 8;
    const base::core::String file =
        engine::testing::writeSignalFile(folder / "eight.wav", blocks * engine::SampleStream::blockFrames);
    engine::MediaManager media;
    engineModel();
    auto list = kvl::core::MediaManager::newInstance();
    auto location = kvl::core::SampleReferencePrimeLocation::newInstance();
    auto& definition = *core().sampleReferencePrimeLocationClass;
    definition.localPlaybackPath->setValueRaw(location.get(),
                                              base::core::String::fromUtf8((file.toUtf8() + "?0").c_str()));
    definition.interleavedBlockRanges->setValueRaw(location.get(), Ranges{0, 1, 5, 5});
    location->afterRead(olvest::core::defaultReadOptions());
    list->insertPrimeLocation(location.get(), 0);
    EXPECT_EQ(location->node(), nullptr) << "no engine context above: not connected yet";

    list->connectPrimeLocations(media);
    ASSERT_NE(location->node(), nullptr);
    ASSERT_NE(location->node()->mediaItem(), nullptr);
    EXPECT_EQ(wanted(*location, blocks), (Ranges{1, 1, 0, 0, 0, 1, 0, 0}));
    location->applyWantSubBandData(true);
    EXPECT_TRUE(location->getWantSubBandData());
    EXPECT_EQ(wanted(*location, blocks), (Ranges{2, 2, 0, 0, 0, 2, 0, 0}));
    location->applyWantSubBandData(false);

    // Each list as the application sends it: stored as sent; the engine side takes the good ones
    // and keeps the last good set for a bad one, with one line on standard error.
    struct Case
    {
        const char* name;
        Ranges ranges;
        Ranges levels;
        bool refused;
    };
    const Case cases[] = {
        {"valid", {2, 3, 6, 7}, {0, 0, 1, 1, 0, 0, 1, 1}, false},
        {"odd", {1, 2, 4}, {0, 0, 1, 1, 0, 0, 1, 1}, true},
        {"descending", {3, 1}, {0, 0, 1, 1, 0, 0, 1, 1}, true},
        {"overlapping", {0, 3, 3, 4}, {0, 0, 1, 1, 0, 0, 1, 1}, true},
        {"past the end", {6, blocks}, {0, 0, 1, 1, 0, 0, 1, 1}, true},
        {"single block", {4, 4}, {0, 0, 0, 0, 1, 0, 0, 0}, false},
        {"empty", {}, {0, 0, 0, 0, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        location->applyInterleavedBlockRanges(c.ranges);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(location->getInterleavedBlockRanges(), c.ranges);
        EXPECT_EQ(wanted(*location, blocks), c.levels);
        EXPECT_EQ(logged.find("refused") != std::string::npos, c.refused) << logged;
    }

    // Inserted into a list of a document whose engine context holds a media manager, a location
    // read before connects at once.
    HookBench bench;
    bench.context.setMediaManager(&media);
    SmartPtr<kvl::core::KavelDocument> document = renderDocument({}, {});
    document->setEngineContext(&bench.context);
    auto inserted = kvl::core::SampleReferencePrimeLocation::newInstance();
    definition.localPlaybackPath->setValueRaw(inserted.get(), file);
    definition.interleavedBlockRanges->setValueRaw(inserted.get(), Ranges{7, 7});
    inserted->afterRead(olvest::core::defaultReadOptions());
    ASSERT_EQ(inserted->node(), nullptr);
    document->getMediaManager()->insertPrimeLocation(inserted.get(), 0);
    ASSERT_NE(inserted->node(), nullptr);
    EXPECT_EQ(wanted(*inserted, blocks), (Ranges{0, 0, 0, 0, 0, 0, 0, 1}));
    document->getMediaManager()->clearPrimeLocations();
    inserted = nullptr;
    document = nullptr;

    // Deleting the object lets the engine side go through the media queue (run here: the queue is
    // not running), before the media manager goes.
    list->clearPrimeLocations();
    location = nullptr;
}

// ---- rendering tasks

TEST(RenderingTask, AReportedTaskStaysFinishedWhetherItSucceededOrNot)
{
    RecordedOperations log(RecordedOperations::Detail::kinds);
    engineModel();
    for (const bool success : {true, false}) {
        auto task = kvl::core::RenderingTask::newInstance();
        EXPECT_FALSE(task->isFinished());
        task->finishedRendering(success);
        EXPECT_TRUE(task->isFinished());
        task->finishedRendering(!success);
        EXPECT_TRUE(task->isFinished()) << "a second report leaves the flag set";
    }
    EXPECT_EQ(log.sent(),
              (std::vector<std::string>{"finished_rendering(true)", "finished_rendering(false)",
                                        "finished_rendering(false)", "finished_rendering(true)"}));
}

TEST(RenderingTask, TheProgressCellLiesWhollyInsideTheMeterMemoryOrIsNone)
{
    // A meter memory of our own, mapped through the same class the engine maps it with.
    const std::string name = "tenvol-i69-cell-" + std::to_string(::getpid());
    constexpr std::uint64_t size = 4096;
    base::core::SharedMemory owner(size);
    owner.createOrTakeOver(base::core::String::fromUtf8(name.c_str()), size);
    engine::MeterMemory memory;
    memory.open(base::core::String::fromUtf8(name.c_str()), size);

    SmartPtr<kvl::core::KavelDocument> document = renderDocument({}, {RenderTaskSpec{}});
    kvl::core::RenderingTask* task = document->queuedRenderingTaskAt(0);
    kvl::core::EngineSharedMemoryHelper* helper = task->getEngineSharedMemoryHelper();
    struct Case
    {
        std::int64_t offset;
        bool cell;
        bool reported;
    };
    const Case cases[] = {
        {-1, false, false},
        {-2, false, true},
        {std::numeric_limits<std::int32_t>::min(), false, true},
        {0, true, false},
        {3, true, false},
        {std::int64_t(size) - 12, true, false},
        {std::int64_t(size) - 11, false, true},
        {std::int64_t(size), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        helper->applyOffsetIntoSharedMemory(static_cast<std::int32_t>(c.offset));
        testing::internal::CaptureStderr();
        const kvl::core::RenderProgressCell cell = task->progressCellIn(memory);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bool(cell), c.cell);
        EXPECT_EQ(!logged.empty(), c.reported) << logged;
        if (!cell) {
            EXPECT_FALSE(cell.isCancelled());
            cell.writeProgress(0.5); // nothing happens
            continue;
        }
        auto* at = static_cast<std::byte*>(owner.getView()) + c.offset;
        cell.writeProgress(0.375);
        double progress = 0;
        std::memcpy(&progress, at, sizeof progress);
        EXPECT_EQ(progress, 0.375);
        EXPECT_FALSE(cell.isCancelled());
        const std::int32_t flag = 1;
        std::memcpy(at + 8, &flag, sizeof flag);
        EXPECT_TRUE(cell.isCancelled());
        std::memset(at, 0, 12);
    }
}

// ---- the track recorder

// A node that only stands for a model object in an action's arguments.
class StandInNode final : public kvl::mirror::EngineObjectNode
{
public:
    using EngineObjectNode::EngineObjectNode;
};

// Hands the recorder one action as its node would, with the arguments that `fill` appends, then
// frees them as the action queue does.
void act(kvl::core::TrackRecorder& r, std::int32_t code, const std::function<void(engine::Arguments&)>& fill)
{
    auto* arguments = new engine::Arguments();
    fill(*arguments);
    r.handleEngineAction(code, arguments);
    delete arguments;
}

TEST(TrackRecorder, ActionsReachTheirOperationsWithTheirArgumentsInOrder)
{
    RecordedOperations log(RecordedOperations::Detail::kinds);
    HookBench bench;
    auto recorderObject = bench.make<kvl::core::TrackRecorder>();
    auto provider = bench.make<kvl::core::EngineRecordedFileNameProvider>();
    StandInNode providerNode(provider.get());
    void* arrangement = &kvl::core::RecordingMode::values[0];
    kvl::core::TrackRecorder& r = *recorderObject;
    using A = engine::Arguments;
    act(r, recorder::recordingStarts, [](A& a) { a.appendDouble(4); });
    act(r, recorder::audioFileStarts, [&](A& a) {
        a.appendInt32(7);
        a.appendNodeRef(&providerNode);
        a.appendInt32(3);
        a.appendInt32(48000);
        a.appendInt32(2);
    });
    act(r, recorder::audioClipStarts, [](A& a) {
        a.appendInt32(11);
        a.appendDouble(4);
        a.appendInt32(7);
        a.appendDouble(0);
        a.appendInt64(0);
    });
    act(r, recorder::noteOn, [&](A& a) {
        a.appendPointer(arrangement);
        a.appendDouble(4.5);
        a.appendInt32(60);
        a.appendInt32(60);
        a.appendFloat(0.5f);
    });
    act(r, recorder::launcherMidi, [](A& a) {
        a.appendDouble(1);
        a.appendInt32(0xB0 | (7 << 8) | (127 << 16));
    });
    act(r, recorder::audioClipEnds, [](A& a) {
        a.appendInt32(11);
        a.appendDouble(8);
        a.appendDouble(4);
        a.appendInt32(96000);
    });
    act(r, recorder::noteOn, [](A& a) { a.appendDouble(1); }); // wrong shape: dropped
    act(r, recorder::noteOff, [](A& a) {                       // unknown mode: dropped
        a.appendPointer(nullptr);
        a.appendDouble(1);
        a.appendInt32(60);
        a.appendFloat(0);
    });
    act(r, 18, [](A&) {});                                                       // unused code
    act(r, kvl::core::line::track_recorder::action::audioFileWritten, [](A& a) { // from the Sample writer
        a.appendInt32(7);
        a.appendInt64(96000);
    });
    act(r, recorder::recordingEnds, [](A& a) { a.appendDouble(8); });
    EXPECT_EQ(log.sent(),
              (std::vector<std::string>{
                  "start_undoable_recording()", "start_recording(F64:4.000000)",
                  "start_recording_audio_file(I32:7, obj, I32:3, I32:48000, I32:2)",
                  "start_recording_audio_clip(I32:11, F64:4.000000, I32:7, F64:0.000000, I64:0)",
                  "write_launcher_clip_automation_from_midi(enum:channel_controller, I32:7, F64:1.000000, "
                  "F64:1.000000)",
                  // collected, and sent before the next operation that goes at once
                  "start_instrument_note(enum:arrangement, F64:4.500000, I32:60, I32:60, F32:0.500000)",
                  "stop_recording_audio_clip(I32:11, F64:8.000000, F64:4.000000, I64:96000)",
                  "finished_writing_audio_file(I32:7, I64:96000)", "stop_recording(F64:8.000000)",
                  "stop_undoable_recording()"}));
    EXPECT_EQ(r.openRecordings(), 0);
}

TEST(TrackRecorder, AutomationOfAParameterBeingDeletedIsNoLongerReported)
{
    RecordedOperations log(RecordedOperations::Detail::kinds);
    HookBench bench;
    auto r = bench.make<kvl::core::TrackRecorder>();
    auto atom = bench.make<kvl::core::DecimalValueAtom>();
    StandInNode atomNode(atom.get());
    const auto point = [&](double position) {
        act(*r, recorder::trackAutomationPoint, [&](engine::Arguments& a) {
            a.appendNodeRef(&atomNode);
            a.appendDouble(position);
            a.appendDouble(0.5);
        });
    };
    act(*r, recorder::trackAutomationBegins, [](engine::Arguments& a) { a.appendDouble(0); });
    point(1);
    point(2);
    r->onObjectDeleted(atom.get());
    EXPECT_TRUE(r->isBeingDeleted(atom.get()));
    point(3);
    act(*r, recorder::trackAutomationEnds, [](engine::Arguments& a) { a.appendDouble(4); });
    EXPECT_FALSE(r->isBeingDeleted(atom.get())) << "forgotten when the last recording closes";
    // The points collected before the deletion go with the parameter's record.
    EXPECT_EQ(log.sent(), (std::vector<std::string>{
                              "start_undoable_recording()", "begin_track_automation_write(F64:0.000000)",
                              "end_track_automation_write(F64:4.000000)", "stop_undoable_recording()"}));
}

// Automation collects: a constant value goes as its two ends, a parameter's end extends its last
// value to the end's position and sends its points and finish before the write's end.
TEST(TrackRecorder, AutomationPointsCollectAndAConstantValueGoesAsItsTwoEnds)
{
    RecordedOperations log(RecordedOperations::Detail::kinds);
    HookBench bench;
    auto r = bench.make<kvl::core::TrackRecorder>();
    auto atom = bench.make<kvl::core::DecimalValueAtom>();
    StandInNode atomNode(atom.get());
    using A = engine::Arguments;
    const auto point = [&](double position, double value) {
        act(*r, recorder::trackAutomationPoint, [&](A& a) {
            a.appendNodeRef(&atomNode);
            a.appendDouble(position);
            a.appendDouble(value);
        });
    };
    act(*r, recorder::trackAutomationBegins, [](A& a) { a.appendDouble(0); });
    point(1, 0.25);
    point(1, 0.75); // a jump: two points at one position, kept as a step
    for (double position : {2.0, 3.0})
        point(position, 0.75);
    act(*r, recorder::trackAutomationExtends, [](A& a) { a.appendDouble(4); });
    act(*r, recorder::trackParameterEnds, [&](A& a) {
        a.appendNodeRef(&atomNode);
        a.appendDouble(6);
    });
    act(*r, recorder::trackAutomationEnds, [](A& a) { a.appendDouble(8); });
    EXPECT_EQ(log.sent(), (std::vector<std::string>{
                              "start_undoable_recording()", "begin_track_automation_write(F64:0.000000)",
                              "begin_track_automation_points_for_param(obj)",
                              "write_track_automation_point(F64:1.000000, F64:0.250000)",
                              "write_track_automation_point(F64:1.000000, F64:0.750000)",
                              "write_track_automation_point(F64:6.000000, F64:0.750000)",
                              "finished_write_track_automation_for_param(obj)",
                              "end_track_automation_write(F64:8.000000)", "stop_undoable_recording()"}));
}

TEST(TrackRecorder, AProviderChangeGoesToTheNodeAsMessage45)
{
    HookBench bench;
    auto r = bench.make<kvl::core::TrackRecorder>();
    auto provider = bench.make<kvl::core::EngineRecordedFileNameProvider>();
    r->setRecordedFileNameProvider(provider.get());
    EXPECT_TRUE(bench.commit().empty()) << "no node yet";
    bench.giveNode(*r);
    r->setRecordedFileNameProvider(nullptr);
    r->setRecordedFileNameProvider(provider.get());
    const std::vector<Row> rows = bench.commit();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], HookBench::message(*r, kvl::core::line::track_recorder::message::fileNameProvider,
                                          {static_cast<const void*>(nullptr)}));
    EXPECT_EQ(rows[1], HookBench::message(*r, kvl::core::line::track_recorder::message::fileNameProvider,
                                          {static_cast<const void*>(provider->engineNodeIfCreated())}));
    EXPECT_NE(provider->engineNodeIfCreated(), nullptr);
    // No node holds the provider's node (the document's would): it goes with the recorder, once
    // the recorder's node is back.
}

// The recorder's own node, fed slice by slice: an instrument recording with a note reaches the
// application in the recorder's order (the notes before the clip's end).
TEST(TrackRecorder, ItsNodesInstrumentRecordingReachesTheApplicationInOrder)
{
    RecordedOperations log(RecordedOperations::Detail::kinds);
    HookBench bench;
    auto r = bench.make<kvl::core::TrackRecorder>();
    auto* node = dynamic_cast<kvl::mirror::TrackRecorderNode*>(r->getEngineNode());
    ASSERT_NE(node, nullptr);
    kvl::mirror::NoteSourceNode notes(nullptr);
    node->requestInput(nullptr, &notes);
    node->buildArmedRooms(); // as an armed track's recorder has them
    node->requestArm(true);
    double beat = 0;
    const auto slice = [&](const std::function<void(engine::BlockContext&)>& edit) {
        engine::BlockContext c;
        c.frames = 480;
        c.sampleRate = 48000;
        c.tempo = 120;
        c.isPlaying = true;
        c.beatPosition = beat;
        c.beatsInSlice = 0.02;
        notes.notes().clear();
        edit(c);
        node->process(c);
        beat += 0.02;
    };
    const auto note = [&](std::int32_t kind, float value) {
        engine::NoteEvent event{};
        event.time = 240 * 256;
        event.kind = kind;
        event.key = 60;
        event.value = value;
        notes.notes().push(event);
    };
    slice([](engine::BlockContext&) {});
    slice([](engine::BlockContext& c) { c.isRecording = true, c.recordStartFrame = 0; });
    slice([&](engine::BlockContext& c) { c.isRecording = true, note(0, 0.75f); });
    slice([&](engine::BlockContext& c) { c.isRecording = true, note(1, 0.25f); });
    slice([](engine::BlockContext& c) { c.recordStopFrame = 0; });
    bench.queue.runModelActions();
    // The note starts 0.03 beats into the clip (frame 240 of the slice at 0.04) and lasts 0.02.
    EXPECT_EQ(log.sent(),
              (std::vector<std::string>{
                  "start_undoable_recording()", "start_recording(F64:0.020000)",
                  "start_recording_instrument_clip(F64:0.020000)",
                  "start_instrument_note(enum:arrangement, F64:0.030000, I32:60, I32:60, F32:0.750000)",
                  "set_note_length(enum:arrangement, I32:60, F64:0.010000)",
                  "end_instrument_note(enum:arrangement, F64:0.020000, I32:60, F32:0.250000)",
                  "extend_recording_clip(F64:0.080000)", "stop_recording_instrument_clip()",
                  "stop_recording(F64:0.080000)", "stop_undoable_recording()"}));
}

} // namespace
} // namespace model::test
