#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/EngineNode.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/memory/EngineBlockPool.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include "base/core/Assertion.h"
#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace engine::argtest {

// A processor stand-in with the constructor every creator calls.
class TestProcessor : public Processable
{
public:
    TestProcessor(const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters)
        : rateShift(record.rateShift), voice(parameters.voiceIndex)
    {
    }
    const Outport* getOutport(std::int32_t) override { return nullptr; }
    void connectInport(std::int32_t, const Outport*) override {}
    void applyAttribute(std::int32_t, Arguments*) override {}

    std::int32_t rateShift;
    std::int32_t voice;
};

} // namespace engine::argtest

namespace engine {
namespace {

using Tag = Arguments::Tag;
using testsupport::AllocationTrap;

std::int32_t referenceCount(const base::core::String& text)
{
    // The parameter is a const reference because a by-value String would add a reference and
    // distort the count being read.
    return text.data()->referenceCount.load();
}

TEST(ArgumentsTest, BuildersStoreOneTaggedValueInAPoolBlock)
{
    int pointee = 0;
    // This pointer is only stored and compared, never dereferenced, so the address of an int will
    // do.
    EngineNode* node = reinterpret_cast<EngineNode*>(&pointee);
    BlockPools pools;
    // Bound before the first builder runs, so that the Arguments below come from these pools.
    // Locals are destroyed in reverse order, so `all` goes before the binding and the pools its
    // blocks belong to.
    BlockPools::Binding binding(&pools); // as an engine's thread has them
    AllocationTrap trap;
    std::unique_ptr<Arguments> all[] = {
        std::unique_ptr<Arguments>(Arguments::withInt32(-7)),
        std::unique_ptr<Arguments>(Arguments::withInt64(1LL << 40)),
        std::unique_ptr<Arguments>(Arguments::withBool(true)),
        std::unique_ptr<Arguments>(Arguments::withFloat(0.25f)),
        std::unique_ptr<Arguments>(Arguments::withDouble(-1e300)),
        std::unique_ptr<Arguments>(Arguments::withPointer(&pointee)),
        std::unique_ptr<Arguments>(Arguments::withNodeRef(node)),
    };
    const Tag tags[] = {Tag::int32,   Tag::int64,   Tag::boolean, Tag::float32,
                        Tag::float64, Tag::pointer, Tag::nodeRef};
    EngineBlockPool* pool = pools.poolForSize(sizeof(Arguments));
    // An entry takes 16 bytes (8 of value, 2 of tag, then padding), so six take 96. With the count
    // and the virtual table pointer added, the object needs a block with 128 usable bytes.
    EXPECT_EQ(pool->blockSize(), std::int64_t{128 + BlockPools::headerBytes});
    for (std::size_t i = 0; i < std::size(all); ++i) {
        EXPECT_EQ(all[i]->count(), 1);
        EXPECT_EQ(all[i]->tag(0), tags[i]);
        EXPECT_TRUE(pool->owns(all[i].get()));
        EXPECT_EQ(BlockPools::poolOf(all[i].get()), pool);
    }
    EXPECT_EQ(all[0]->int32At(0), -7);
    EXPECT_EQ(all[1]->int64At(0), 1LL << 40);
    EXPECT_TRUE(all[2]->boolAt(0));
    EXPECT_EQ(all[3]->floatAt(0), 0.25f);
    EXPECT_EQ(all[4]->doubleAt(0), -1e300);
    EXPECT_EQ(all[5]->pointerAt(0), &pointee);
    EXPECT_EQ(all[6]->nodeRefAt(0), node);
    // Released before the trap is read, so that destruction is held to the no-heap rule as well as
    // building.
    for (auto& arguments : all)
        arguments.reset();
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
}

TEST(ArgumentsTest, AppendedValuesFollowInOrderUpToSix)
{
    std::unique_ptr<Arguments> arguments(Arguments::withInt32(3));
    arguments->appendBool(false);
    arguments->appendDouble(0.5);
    EXPECT_EQ(arguments->count(), 3);
    EXPECT_EQ(arguments->tag(1), Tag::boolean);
    EXPECT_FALSE(arguments->boolAt(1));
    EXPECT_EQ(arguments->doubleAt(2), 0.5);

    // Fills entries 3, 4 and 5 with 0, 1 and 2. Entry 5 must therefore still read 2 after the
    // rejected append of 99.
    for (int i = 0; i < 3; ++i)
        arguments->appendInt32(i);
    EXPECT_EQ(arguments->count(), Arguments::capacity);
    // A seventh value never lands past the entries: with assertions off it is dropped.
    base::core::assertionsEnabled = false;
    arguments->appendInt64(99);
    // The flag is global, and the last check of this test needs assertions on to get its
    // exception.
    base::core::assertionsEnabled = true;
    EXPECT_EQ(arguments->count(), Arguments::capacity);
    EXPECT_EQ(arguments->int32At(5), 2);
    EXPECT_THROW(arguments->appendInt64(99), base::core::AssertionFailedException);
}

TEST(ArgumentsTest, AStringReferenceIsHandedToWhoeverTakesItOut)
{
    const base::core::String text("track 1");
    EXPECT_EQ(referenceCount(text), 1);
    // Copying `text` into the by-value parameter adds the one extra reference; the moves from
    // there into the entry add none.
    auto* arguments = Arguments::withString(text);
    EXPECT_EQ(referenceCount(text), 2);
    EXPECT_EQ(arguments->tag(0), Tag::string);

    base::core::String taken = arguments->takeString(0);
    EXPECT_EQ(taken, text);
    // Still two, but the holders are now `text` and `taken`: the reference moved out of the entry
    // instead of being copied.
    EXPECT_EQ(referenceCount(text), 2);
    EXPECT_TRUE(arguments->takeString(0).isEmpty()); // taken once only
    // Index 3 is beyond the single entry, so the bounds check answers with the empty String.
    EXPECT_TRUE(arguments->takeString(3).isEmpty());
    delete arguments;
    // The destructor still destroys the entry's String, but that one is empty after the take and
    // gives up no reference of `taken`.
    EXPECT_EQ(referenceCount(text), 2);

    // A reference nobody took goes with the Arguments rather than staying counted for ever.
    delete Arguments::withString(text);
    // The count rose to 3 while the Arguments existed and fell back when its destructor destroyed
    // the untaken String.
    EXPECT_EQ(referenceCount(text), 2);
}

TEST(ArgumentsTest, OwnedBlocksAreFreedAndPointersLeftAlone)
{
    int pointee = 42;
    auto* arguments = Arguments::withPointer(&pointee);
    void* block = Arguments::allocateBlock(100);
    std::memset(block, 1, 100);
    arguments->appendOwnedBlock(block);
    EXPECT_EQ(arguments->ownedBlockAt(1), block);
    // Checks the 32-byte alignment that allocateBlock promises.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
    delete arguments; // the leak checker of the sanitizer build sees the block freed
    EXPECT_EQ(pointee, 42);
}

TEST(ProcessorCreationTest, RecordsCarryKindsCreatorAndNoOwner)
{
    const auto& creator = ProcessorCreatorSingleton<argtest::TestProcessor>::instance();
    // Repeated calls must give the same object, since a record keeps the creator's address and not
    // a copy.
    EXPECT_EQ(&creator, &ProcessorCreatorSingleton<argtest::TestProcessor>::instance());

    struct Owner final : ProcessorOwner
    {
    } owner;
    ProcessorCreationRecord record;
    // Set to something other than null first, so that the null check below proves
    // makeCreationRecord clears it.
    record.owner = &owner;
    const PortKindList inputs{PortKind::audioStereo, PortKind::boolParameter};
    const PortKindList outputs{PortKind::note};
    EXPECT_EQ(&makeCreationRecord(record, &creator, inputs, outputs, 1), &record);
    EXPECT_EQ(record.owner, nullptr);
    EXPECT_EQ(record.rateShift, 1);
    EXPECT_EQ(record.creator, &creator);
    // ASSERT stops the test here on a wrong count, before kinds[1] is read from a list that may be
    // too short.
    ASSERT_EQ(record.inputs.count, 2);
    EXPECT_EQ(record.inputs.kinds[1], PortKind::boolParameter);
    ASSERT_EQ(record.outputs.count, 1);
    EXPECT_EQ(record.outputs.kinds[0], PortKind::note);

    PortKindList full;
    for (int i = 0; i < PortKindList::capacity; ++i)
        EXPECT_TRUE(full.append(PortKind::trigger));
    // A full list refuses the element by returning false and keeps its count at capacity.
    EXPECT_FALSE(full.append(PortKind::trigger));
    EXPECT_EQ(full.count, PortKindList::capacity);
}

TEST(ProcessorCreationTest, CreatorsBuildAlignedProcessorsAndNameTheirClass)
{
    const ProcessorCreator& creator = ProcessorCreatorSingleton<argtest::TestProcessor>::instance();
    ProcessorCreationRecord record;
    makeCreationRecord(record, &creator, {}, {}, 1);

    // Of {4, 3}, the second value is the voice index, as the check for 3 below shows.
    std::unique_ptr<Processable> created(creator.create(record, {4, 3}));
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(created.get()) % 64, 0u);
    // The downcast is valid because this creator is the one for TestProcessor.
    auto* processor = static_cast<argtest::TestProcessor*>(created.get());
    EXPECT_EQ(processor->rateShift, 1);
    EXPECT_EQ(processor->voice, 3);

    // In-place construction uses the caller's memory, so the buffer itself has to provide the size
    // and the 64-byte alignment.
    alignas(64) std::byte memory[sizeof(argtest::TestProcessor)];
    // With no memory to build in, the result is null.
    EXPECT_EQ(creator.constructInPlace(nullptr, record, {}), nullptr);
    Processable* placed = creator.constructInPlace(memory, record, {1, 0});
    EXPECT_EQ(static_cast<void*>(placed), static_cast<void*>(memory));
    // The object lives in a stack buffer, so only its destructor is run; deleting it would hand
    // stack memory to the heap.
    placed->~Processable();

    EXPECT_EQ(creator.typeName(), base::core::String("engine::argtest::TestProcessor"));
}

} // namespace
} // namespace engine
