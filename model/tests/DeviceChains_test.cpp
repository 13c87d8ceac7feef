// Device chains, nested chains, their containers and slots, drum pads and preview sessions on the
// model side: the child lists kept in step with their nodes, what each hook posts as the
// application changes the model, the choke table and the previewed device's node.

#include "ChildListEdits.h"
#include "HookBench.h"

#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainInsertPreviewSession.h"
#include "kavel_core/DeviceChainMeter.h"
#include "kavel_core/DeviceHotSwapPreviewSession.h"
#include "kavel_core/DrumChoke.h"
#include "kavel_core/DrumPad.h"
#include "kavel_core/DrumPads.h"
#include "kavel_core/NativeDevice.h"
#include "kavel_core/NestedDeviceChain.h"
#include "kavel_core/NestedDeviceChainSlot.h"
#include "kavel_core/NoteObserverAtom.h"
#include "kavel_core/ParallelNestedDeviceChainContainer.h"
#include "kavel_core/PluginMultioutDeviceChainContainer.h"
#include "kavel_core/PluginOutputNestedDeviceChain.h"
#include "kavel_core/PreviewNotePlayer.h"

#include "base/core/Float.h"
#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/kavel_core/DeviceChainLine.h"
#include "engine/mirror/messages/kavel_core/DrumPadsLine.h"
#include "engine/mirror/messages/kavel_core/NestedDeviceChainLine.h"
#include "engine/mirror/messages/kavel_core/NestedDeviceChainSlotLine.h"
#include "engine/mirror/messages/kavel_core/PluginOutputNestedDeviceChainLine.h"
#include "olvest/core/attributes/ArrayAttributeDefinition.h"
#include "olvest/core/attributes/BoolAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/objects/ModelChangeListener.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace model::test::device_chains {
namespace {

using base::core::SmartPtr;
using kvl::core::DeviceChain;
using kvl::core::DrumChoke;
using kvl::core::DrumPads;
using kvl::core::EngineObject;
using kvl::core::NativeDevice;
using kvl::core::NestedDeviceChain;
using kvl::mirror::EngineCommand;
using olvest::core::ModelObject;
using ChokeEntry = kvl::mirror::DrumPadsNode::ChokeEntry;
namespace chain_message = kvl::core::line::device_chain::message;
namespace nested_message = kvl::core::line::nested_device_chain::message;
constexpr std::int32_t eventPlayed = kvl::core::line::device_chain::action::eventPlayed;
// The relation id expected in the relationCleared rows, for a chain's playback devices and for a
// container's nested chains alike.
constexpr std::int32_t children = kvl::core::messages::childrenRelation;

// Finds a member by its model name in the object's own definition. The check is an EXPECT because
// gtest's ASSERT macros need a function that returns void; the streamed name tells which lookup
// failed.
const olvest::core::MemberDefinition* chainMember(const ModelObject& object, const char* name)
{
    const auto* found = object.getDefinition()->findMemberByName(base::core::String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Sets a member through its definition, the way the application does, so that the member's hook
// runs. The cast is unchecked: the caller must name the definition class that fits the member,
// such as Int32 for "play_note" and Bool for "active".
template <class Definition, class Value>
void applyMember(ModelObject& object, const char* name, const Value& value)
{
    static_cast<const Definition*>(chainMember(object, name))->setValueThroughObject(&object, value);
}

// Gives the definition of a list member, through which the tests insert, remove and clear as the
// application would. The name must be that of a one-to-many relationship, since the cast doesn't
// check it.
const olvest::core::OneToManyRelationshipDefinition& listOf(const ModelObject& object, const char* name)
{
    return *static_cast<const olvest::core::OneToManyRelationshipDefinition*>(chainMember(object, name));
}

// The same for a member that holds a single object; the name must be that of a one-to-one
// relationship.
const olvest::core::OneToOneRelationshipDefinition& oneOf(const ModelObject& object, const char* name)
{
    return *static_cast<const olvest::core::OneToOneRelationshipDefinition*>(chainMember(object, name));
}

TEST(ChainLists, AContainersNodeFollowsItsNestedChains)
{
    HookBench bench;
    auto container = bench.make<kvl::core::ParallelNestedDeviceChainContainer>();
    bench.giveNode(*container);
    const ListEdits edits = expectNodeFollowsRandomEdits<NestedDeviceChain>(
        bench, *container, "nested_device_chains",
        [&](bool withNode) {
            // The edits ask for both kinds of chain. This one has a node class but no node yet, so
            // its node has to be made when the container needs it, and nodesMade counts that.
            if (!withNode)
                return bench.makeWithNodeClass<NestedDeviceChain>();
            // This one brings its node along. A node handed out by giveNode isn't counted in
            // nodesMade, so the container must take it as it is.
            auto chain = bench.make<NestedDeviceChain>();
            bench.giveNode(*chain);
            return chain;
        },
        63);
    // The equality catches both errors: a higher count means that a chain got a second node, for
    // instance on being inserted again, and a lower one that a chain was left without.
    EXPECT_EQ(bench.nodesMade, edits.made) << "one node for each chain that had none";
}

// The shared list of playback devices: the chain's node refers to the devices' nodes, which the
// devices' owners keep.
TEST(ChainLists, AChainsNodeFollowsItsPlaybackDevices)
{
    HookBench bench;
    auto chain = bench.make<DeviceChain>();
    bench.giveNode(*chain, HookBench::Children::referenced);
    const ListEdits edits = expectNodeFollowsRandomEdits<kvl::core::Device>(
        bench, *chain, "playback_devices",
        [&](bool withNode) -> SmartPtr<kvl::core::Device> {
            // The trailing return type turns the concrete NativeDevice pointers into the Device
            // pointers that the edits of this list work with.
            if (!withNode)
                return bench.makeWithNodeClass<NativeDevice>(HookBench::Children::referenced);
            auto device = bench.make<NativeDevice>();
            bench.giveNode(*device, HookBench::Children::referenced);
            return device;
        },
        64);
    EXPECT_EQ(bench.nodesMade, edits.made) << "one node for each device that had none";
}

// An owned device gets its node and nothing is posted; a chain or a container without a node
// posts nothing and makes no node; clearing an empty list is posted all the same.
TEST(ChainLists, OwnedDevicesGetANodeOnlyAndNodelessOwnersStayQuiet)
{
    // The test has two halves: first the lists are edited while neither owner has a node, then
    // both owners get one and the same lists are edited through their definitions.
    HookBench bench;
    auto chain = bench.make<DeviceChain>();
    auto container = bench.make<kvl::core::PluginMultioutDeviceChainContainer>();
    auto device = bench.makeWithNodeClass<NativeDevice>();
    auto output = bench.makeWithNodeClass<kvl::core::PluginOutputNestedDeviceChain>();
    chain->insertDevice(device.get(), 0);
    chain->insertPlaybackDevice(device.get(), 0);
    chain->clearPlaybackDevices();
    container->insertNestedDeviceChain(output.get(), 0);
    container->clearNestedDeviceChains();
    // The device and the output chain could both have had a node made, as they have node classes,
    // yet five list edits on owners without nodes made none.
    EXPECT_EQ(bench.nodesMade, 0);
    EXPECT_TRUE(bench.commit().empty());

    bench.giveNode(*chain, HookBench::Children::referenced);
    bench.giveNode(*container);
    // The device is still in the list from the first half, when the chain had no node. It is taken
    // out and inserted again so that the insertion happens with a chain that has one.
    listOf(*chain, "devices").removeAllItems(chain.get());
    listOf(*chain, "devices").insertItem(chain.get(), device.get(), 0);
    EXPECT_NE(device->engineNodeIfCreated(), nullptr);
    EXPECT_EQ(bench.nodesMade, 1);
    // A device that leaves the list and comes back keeps the node it has, so the count stays at 1.
    listOf(*chain, "devices").removeItem(chain.get(), device.get(), 0, false);
    listOf(*chain, "devices").insertItem(chain.get(), device.get(), 0);
    EXPECT_EQ(bench.nodesMade, 1);
    // Both lists are already empty, having been cleared in the first half, so these two calls
    // change nothing in the model and still have to post.
    listOf(*chain, "playback_devices").removeAllItems(chain.get());
    listOf(*container, "nested_device_chains").removeAllItems(container.get());
    // The two clearings are the whole result, in the order in which they were made. The removals
    // and insertions in "devices" since the nodes were given have left no row.
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{{chain.get(), EngineCommand::Type::relationCleared, children, 0, {}},
                                {container.get(), EngineCommand::Type::relationCleared, children, 0, {}}}));
    // The chain's node builds its devices' nodes into its graph; this one only records.
    listOf(*chain, "devices").removeItem(chain.get(), device.get(), 0, false);
}

// Every hook of a chain, a nested chain and a plug-in output chain posts its message whenever the
// application applies the member, also with the value already held (a plug-in output chain posts
// the nested chain's messages too).
TEST(ChainPosts, EveryApplicationPostsTheHeldValue)
{
    HookBench bench;
    auto chain = bench.make<DeviceChain>();
    auto nested = bench.make<NestedDeviceChain>();
    auto output = bench.make<kvl::core::PluginOutputNestedDeviceChain>();
    // The casts give the braced list a single element type; without them the three different
    // pointer types would leave the loop nothing to deduce.
    for (EngineObject* object :
         {static_cast<EngineObject*>(chain.get()), static_cast<EngineObject*>(nested.get()),
          static_cast<EngineObject*>(output.get())})
        bench.giveNode(*object);
    using Int32 = olvest::core::Int32AttributeDefinition;
    using Bool = olvest::core::BoolAttributeDefinition;
    // A case holds a change to run later and the one row it must post. The rows are built with the
    // table, before a change runs, which works because they depend only on the objects and on
    // fixed values.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        Row posted;
    };
    // Each "again" case comes straight after the one it repeats, so the member already holds the
    // value. A hook that skipped equal values would pass the first case and fail the second with
    // an empty commit. Keep these pairs together when adding cases.
    const Case cases[] = {
        {"observing", [&] { applyMember<Bool>(*chain, "observe_input_events", true); },
         HookBench::message(*chain, chain_message::observeInputEvents, {true})},
        {"observing again", [&] { applyMember<Bool>(*chain, "observe_input_events", true); },
         HookBench::message(*chain, chain_message::observeInputEvents, {true})},
        {"first instrument", [&] { applyMember<Int32>(*chain, "position_of_first_instrument", 2); },
         HookBench::message(*chain, chain_message::positionOfFirstInstrument, {std::int64_t{2}})},
        {"first instrument again", [&] { applyMember<Int32>(*chain, "position_of_first_instrument", 2); },
         HookBench::message(*chain, chain_message::positionOfFirstInstrument, {std::int64_t{2}})},
        {"for drums", [&] { applyMember<Bool>(*nested, "is_for_drums", true); },
         HookBench::message(*nested, nested_message::isForDrums, {true})},
        {"for drums again", [&] { applyMember<Bool>(*nested, "is_for_drums", true); },
         HookBench::message(*nested, nested_message::isForDrums, {true})},
        {"key", [&] { applyMember<Int32>(*nested, "play_note", 36); },
         HookBench::message(*nested, nested_message::playNote, {std::int64_t{36}})},
        {"key again", [&] { applyMember<Int32>(*nested, "play_note", 36); },
         HookBench::message(*nested, nested_message::playNote, {std::int64_t{36}})},
        {"inactive", [&] { applyMember<Bool>(*nested, "active", false); },
         HookBench::message(*nested, nested_message::active, {false})},
        {"inactive again", [&] { applyMember<Bool>(*nested, "active", false); },
         HookBench::message(*nested, nested_message::active, {false})},
        {"latency", [&] { applyMember<Int32>(*nested, "compensation_latency_in_samples", 128); },
         HookBench::message(*nested, nested_message::compensationLatencyInSamples,
                            {128, HookBench::handedOver, HookBench::handedOver})},
        {"latency again", [&] { applyMember<Int32>(*nested, "compensation_latency_in_samples", 128); },
         HookBench::message(*nested, nested_message::compensationLatencyInSamples,
                            {128, HookBench::handedOver, HookBench::handedOver})},
        {"output chain key", [&] { applyMember<Int32>(*output, "play_note", 60); },
         HookBench::message(*output, nested_message::playNote, {std::int64_t{60}})},
        {"output chain inactive", [&] { applyMember<Bool>(*output, "active", false); },
         HookBench::message(*output, nested_message::active, {false})},
    };
    for (const Case& c : cases) {
        c.change();
        // Compares the whole commit, so an extra message fails as much as a missing one. The
        // commit also empties the bench for the next case.
        EXPECT_EQ(bench.commit(), std::vector<Row>{c.posted}) << c.name;
    }
    // The posted rows show only what the nodes were told; these checks show that the model holds
    // the same values.
    EXPECT_TRUE(chain->getObserveInputEvents());
    EXPECT_EQ(nested->getPlayNote(), 36);
    EXPECT_EQ(nested->getCompensationLatencyInSamples(), 128);
    EXPECT_FALSE(output->getActive());

    // Without a node the value is stored and nothing is posted.
    auto bare = bench.make<NestedDeviceChain>();
    // This chain was never given a node, unlike the three above, but belongs to the same bench, so
    // a message from it would show in the commit.
    applyMember<Int32>(*bare, "play_note", 48);
    EXPECT_EQ(bare->getPlayNote(), 48);
    EXPECT_TRUE(bench.commit().empty());
}

// The output indices go as the first two entries of the held list, every time.
TEST(ChainPosts, OutputIndicesGoAsTheirFirstTwoEntries)
{
    HookBench bench;
    auto output = bench.make<kvl::core::PluginOutputNestedDeviceChain>();
    bench.giveNode(*output);
    struct Case
    {
        // The list as the application sets it; the two numbers after it are what the message must
        // carry.
        std::vector<std::int32_t> indices;
        std::int32_t first, second;
    };
    // An empty list goes as -1, -1, and a single 3 stands for both places as 3, 3. With 3, 5, 7
    // the third entry isn't sent. That list comes twice to show that an equal value is posted
    // again, and the last case goes back from a filled list to -1, -1.
    const Case cases[] = {
        {{}, -1, -1}, {{3}, 3, 3}, {{3, 5}, 3, 5}, {{3, 5, 7}, 3, 5}, {{3, 5, 7}, 3, 5}, {{}, -1, -1},
    };
    for (const Case& c : cases) {
        applyMember<olvest::core::Int32ArrayAttributeDefinition>(*output, "output_indices", c.indices);
        // The model keeps the full list, 7 included, although the message carries two entries.
        EXPECT_EQ(output->getOutputIndices(), c.indices);
        EXPECT_EQ(bench.commit(),
                  std::vector<Row>{HookBench::message(
                      *output, kvl::core::line::plugin_output_nested_device_chain::message::outputIndices,
                      {c.first, c.second})})
            << c.indices.size() << " entries";
    }
}

// Setting a slot's chain posts the chain's node, made once when the chain has none; clearing it
// posts null; a slot without a node posts nothing and makes no node.
TEST(ChainPosts, ASlotPostsItsChainsNode)
{
    HookBench bench;
    auto slot = bench.make<kvl::core::NestedDeviceChainSlot>();
    const auto& chainDefinition = oneOf(*slot, "nested_device_chain");
    // This chain has a node class but no node, so the test can see when its node is made. The
    // second chain below gets its node up front.
    auto first = bench.makeWithNodeClass<NestedDeviceChain>();
    // The slot has no node at this point: the model's pointer changes, but the chain isn't given a
    // node and nothing is posted.
    chainDefinition.setTargetThroughObject(slot.get(), first.get());
    EXPECT_EQ(slot->getNestedDeviceChain(), first.get());
    EXPECT_EQ(first->engineNodeIfCreated(), nullptr);
    EXPECT_TRUE(bench.commit().empty());
    // Empties the slot again, so that the first case below is a real change from null to a chain.
    chainDefinition.setTargetThroughObject(slot.get(), nullptr);

    bench.giveNode(*slot);
    auto second = bench.make<NestedDeviceChain>();
    bench.giveNode(*second);
    struct Case
    {
        const char* name;
        NestedDeviceChain* chain;
        const EngineObject* posted; // whose node
        // The bench's running total after the case, not the number made by the case itself.
        std::int32_t nodesMade;
    };
    // The total is 1 from the first case on: that one makes the first chain's node, the repeat
    // finds it there, the second chain brought its own, and clearing needs none. Both repeats must
    // still post.
    const Case cases[] = {
        {"a chain without a node", first.get(), first.get(), 1},
        {"the same chain", first.get(), first.get(), 1},
        {"a chain with a node", second.get(), second.get(), 1},
        {"cleared", nullptr, nullptr, 1},
        {"cleared again", nullptr, nullptr, 1},
    };
    for (const Case& c : cases) {
        chainDefinition.setTargetThroughObject(slot.get(), c.chain);
        EXPECT_EQ(slot->getNestedDeviceChain(), c.chain) << c.name;
        // The node is looked up after the change because in the first case it doesn't exist before
        // it; an address taken while the table was built would be null. A case without a chain
        // expects a null pointer in the message.
        const void* node = c.posted ? static_cast<const void*>(c.posted->engineNodeIfCreated()) : nullptr;
        EXPECT_EQ(bench.commit(),
                  std::vector<Row>{HookBench::message(
                      *slot, kvl::core::line::nested_device_chain_slot::message::chain, {node})})
            << c.name;
        EXPECT_EQ(bench.nodesMade, c.nodesMade) << c.name;
    }
}

// Records the operations sent to the application with their boxed arguments.
class SentOperations final : public olvest::core::ChangeRecorder
{
public:
    // Makes this recorder the one found for every model object while it lives. Only one may exist
    // at a time, since they share a single static pointer.
    SentOperations()
    {
        // The pointer is set before the finder is installed, so the finder has a recorder to
        // return from its first call.
        current = this;
        setFinder([](ModelObject*) -> ChangeRecorder* { return current; });
    }
    ~SentOperations() override
    {
        // Taken down in the opposite order: the finder goes before the pointer it reads, and later
        // tests don't find a recorder that has been destroyed.
        setFinder(nullptr);
        current = nullptr;
    }
    // Attribute and pointer changes are dropped here, so the tests can count the operations alone.
    void recordAttributeChange(const olvest::core::AttributeChange&) override {}
    void recordPointerChange(ModelObject*, const olvest::core::OneToOneRelationshipDefinition&,
                             ModelObject*) override
    {
    }
    void recordInvocation(ModelObject* object, const olvest::core::OperationDefinition& definition,
                          const Arguments& arguments) override
    {
        // The name and the argument list are copied, because the test looks at them after the
        // invocation has returned.
        sent.push_back({object, definition.getName().toUtf8(), arguments});
    }

    struct Sent
    {
        // A plain pointer, kept only to be compared; the test holds the object itself.
        ModelObject* object;
        std::string name;
        Arguments arguments;
    };
    std::vector<Sent> sent;

private:
    // Static because the finder captures nothing and can reach the recorder only this way.
    static inline SentOperations* current = nullptr;
};

// Action 0 from the chain's node reaches the application as one "event_played_on_engine" with the
// velocity as a float; other codes, and an action without a float, are dropped.
TEST(ChainActions, APlayedEventReachesTheApplication)
{
    HookBench bench;
    // Must be in place before the actions run, or the operation would not be recorded.
    SentOperations operations;
    auto chain = bench.make<DeviceChain>();
    bench.giveNode(*chain);
    auto* withInt = engine::Arguments::withInt32(3);
    // Of the four actions only the first passes, with the right code and a float. The others have
    // the code 1, an integer in place of the float, and no argument at all.
    for (auto [code, arguments] :
         {std::pair{eventPlayed, engine::Arguments::withFloat(0.75f)},
          std::pair{1, engine::Arguments::withFloat(0.5f)}, std::pair{eventPlayed, withInt},
          std::pair{eventPlayed, new engine::Arguments}})
        ASSERT_TRUE(bench.queue.postModelAction(chain.get(), code, arguments));
    bench.queue.runModelActions();
    // The fifth variant, null in place of the arguments, goes to the handler directly, past the
    // queue, and must be dropped as well.
    chain->handleEngineAction(eventPlayed, nullptr);

    // An ASSERT, because the lines below read the first entry. Exactly one also proves that the
    // four other actions sent nothing.
    ASSERT_EQ(operations.sent.size(), 1u);
    EXPECT_EQ(operations.sent[0].object, chain.get());
    EXPECT_EQ(operations.sent[0].name, "event_played_on_engine");
    ASSERT_EQ(operations.sent[0].arguments.size(), 1u);
    // The velocity must arrive boxed as a Float; another number class would give null here.
    const auto* velocity = dynamic_cast<const base::core::Float*>(operations.sent[0].arguments[0].get());
    ASSERT_NE(velocity, nullptr);
    // 0.75 has an exact binary form, so comparing with equality is sound.
    EXPECT_EQ(velocity->floatValue(), 0.75f);
}

// The choke table that reached the node with the last message, decoded.
std::vector<ChokeEntry> postedTable(const std::vector<Row>& rows)
{
    EXPECT_EQ(rows.size(), 1u);
    // This function returns a value and so can't use ASSERT. Leaving early avoids reading a row
    // that isn't there, and the failure recorded above still fails a case that expects an empty
    // table.
    if (rows.size() != 1)
        return {};
    EXPECT_EQ(rows[0].id, kvl::core::line::drum_pads::message::chokeTable);
    EXPECT_EQ(rows[0].arguments.size(), 1u);
    // The message's single argument is the address of a block. The entries are read from it as
    // ChokeEntry values and copied into a vector for the comparison.
    const auto table =
        kvl::core::line::Block::valuesOf<ChokeEntry>(std::get<const void*>(rows[0].arguments[0]));
    return {table.begin(), table.end()};
}

// Makes a choke that belongs to no drum pads yet. Its keys are set before it is inserted, so a
// case that inserts it sees one message, not one for each key.
SmartPtr<DrumChoke> choke(std::int32_t source, std::int32_t destination)
{
    auto made = DrumChoke::newInstance();
    made->applySrcKey(source);
    made->applyDstKey(destination);
    return made;
}

// Every change of the choke list, and every changed key of a listed choke, posts the whole table
// again: sorted as unsigned pairs of the keys' low eight bits, equal entries kept.
TEST(ChokeTable, EveryChangePostsTheSortedTable)
{
    HookBench bench;
    auto pads = bench.make<DrumPads>();
    bench.giveNode(*pads);
    const auto& chokes = listOf(*pads, "chokes");
    // Appends at the end, so the model's list stays in the order of insertion while the posted
    // table is sorted. The indices used in the cases refer to the model's list.
    const auto insert = [&](SmartPtr<DrumChoke> item) {
        chokes.insertItem(pads.get(), item.get(), chokes.getCount(pads.get()));
    };
    using Int32 = olvest::core::Int32AttributeDefinition;
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::vector<ChokeEntry> table;
    };
    // The cases build on one another. After the five insertions the list is (60,62), (36,42),
    // (36,38), (36,38), (300,-1); removing index 3 moves the wide choke there, and index 0 is
    // still (60,62), which becomes (127,62) and then (128,62). One key out of range is enough to
    // leave a choke out: (128,62) fails by its source, (1,-1) by its destination, and (1,0)
    // appears once both fit.
    const Case cases[] = {
        {"60 chokes 62", [&] { insert(choke(60, 62)); }, {{60, 62}}},
        {"36 chokes 42", [&] { insert(choke(36, 42)); }, {{36, 42}, {60, 62}}},
        {"36 chokes 38", [&] { insert(choke(36, 38)); }, {{36, 38}, {36, 42}, {60, 62}}},
        {"the same again", [&] { insert(choke(36, 38)); }, {{36, 38}, {36, 38}, {36, 42}, {60, 62}}},
        {"keys outside 0 to 127 are left out",
         [&] { insert(choke(300, -1)); },
         {{36, 38}, {36, 38}, {36, 42}, {60, 62}}},
        {"removed",
         [&] { chokes.removeItem(pads.get(), pads->chokeAt(3), 3, true); },
         {{36, 38}, {36, 42}, {60, 62}}},
        {"a source key changed",
         [&] { applyMember<Int32>(*pads->chokeAt(0), "src_key", 127); },
         {{36, 38}, {36, 42}, {127, 62}}},
        {"a source key changed past 127",
         [&] { applyMember<Int32>(*pads->chokeAt(0), "src_key", 128); },
         {{36, 38}, {36, 42}}},
        {"the wide choke's source into range",
         [&] { applyMember<Int32>(*pads->chokeAt(3), "src_key", 1); },
         {{36, 38}, {36, 42}}},
        {"and then its destination",
         [&] { applyMember<Int32>(*pads->chokeAt(3), "dst_key", 0); },
         {{1, 0}, {36, 38}, {36, 42}}},
        {"cleared", [&] { chokes.removeAllItems(pads.get()); }, {}},
        {"cleared when empty", [&] { chokes.removeAllItems(pads.get()); }, {}},
        {"one more", [&] { insert(choke(1, 2)); }, {{1, 2}}},
        {"the last removed", [&] { chokes.removeItem(pads.get(), nullptr, 0, true); }, {}},
    };
    // The order of the cases can't be changed, as each works on the list the one before it left.
    // In the last one a null item is passed, so the index alone names the choke to remove.
    for (const Case& c : cases) {
        c.change();
        // One message is demanded even where the table stays the same, as when the wide choke gets
        // the source 1 or an empty list is cleared.
        EXPECT_EQ(postedTable(bench.commit()), c.table) << c.name;
        // The table that the model works out on request must equal the one that was sent.
        EXPECT_EQ(pads->chokeTable(), c.table) << c.name;
        bench.queue.runModelActions();
    }
}

// A key applied with its value, a choke outside drum pads, and drum pads without a node post
// nothing; a removal that the model refuses posts nothing either.
TEST(ChokeTable, NothingIsPostedWithoutAChange)
{
    HookBench bench;
    auto pads = bench.make<DrumPads>();
    auto loose = choke(1, 2);
    using Int32 = olvest::core::Int32AttributeDefinition;
    // This choke isn't in a list, so although its source really changes from 1 to 5 there is no
    // table to post again.
    applyMember<Int32>(*loose, "src_key", 5);
    // Here the choke is in a list, but the drum pads have no node to post to.
    pads->insertChoke(choke(7, 8).get(), 0);
    EXPECT_TRUE(bench.commit().empty());

    bench.giveNode(*pads);
    pads->insertChoke(choke(9, 10).get(), 1);
    // The result is left unused on purpose: it takes out what the insertion posted, so that the
    // last check sees only the two steps that follow.
    bench.commit();
    // The choke at index 0 already has the source 7. Unlike the hooks of the chains, which post
    // equal values again, this one posts only when the key changes.
    applyMember<Int32>(*pads->chokeAt(0), "src_key", 7);
    // The choke given is the one at index 1 while the index says 0. The mismatch is refused with
    // an exception, before a table goes out.
    EXPECT_THROW(listOf(*pads, "chokes").removeItem(pads.get(), pads->chokeAt(1), 0, true),
                 olvest::core::IllegalArgumentException);
    EXPECT_TRUE(bench.commit().empty());
}

// Notes each one-to-one change of the object it listens to.
class OneToOneLog final : public olvest::core::ModelChangeListener
{
public:
    void oneToOneChanged(olvest::core::Relationship*, ModelObject* newTarget, bool deleteOld) override
    {
        changes.push_back({newTarget, deleteOld});
    }
    // The list callbacks do nothing, as the test follows only the one member that holds a single
    // object.
    void itemInserted(olvest::core::Relationship*, ModelObject*, std::int32_t) override {}
    void itemRemoved(olvest::core::Relationship*, ModelObject*, std::int32_t, bool) override {}
    void allItemsRemoved(olvest::core::Relationship*) override {}

    // The new target and the flag of each change, in the order they were told. The pointers are
    // only compared, never followed.
    std::vector<std::pair<ModelObject*, bool>> changes;
};

// A previewed device gets its node when a session of a chain with a node takes it, once: moved to
// another session through the detach step the first session holds null (told with the flag false)
// and the node stays. Nothing is posted; null, the device already held, or a session of a chain
// without a node makes nothing.
TEST(PreviewSessions, APreviewedDeviceGetsItsNodeOnceAndMoves)
{
    HookBench bench;
    engineModel();
    // The chains' recording nodes leave the devices' nodes to the devices.
    std::vector<SmartPtr<DeviceChain>> chains;
    // Puts a session into a chain of its own and returns it. The chain goes into the vector
    // outside, which keeps it alive until the test ends, and it gets its node, where one is
    // wanted, before the session is set.
    const auto inChain = [&](SmartPtr<kvl::core::DeviceChainPreviewSession> session, bool withNode) {
        chains.push_back(bench.make<DeviceChain>());
        if (withNode)
            bench.giveNode(*chains.back(), HookBench::Children::referenced);
        chains.back()->setDeviceChainPreviewSession(session.get());
        return session;
    };
    auto first = inChain(kvl::core::DeviceChainInsertPreviewSession::newInstance(), true);
    auto second = inChain(kvl::core::DeviceChainInsertPreviewSession::newInstance(), true);
    auto swap = inChain(kvl::core::DeviceHotSwapPreviewSession::newInstance(), true);
    auto idle = inChain(kvl::core::DeviceChainInsertPreviewSession::newInstance(), false);
    EXPECT_TRUE(first->observesDescendants());
    EXPECT_TRUE(swap->observesDescendants());
    // Listens to the first session only, so what happens to the device in the other sessions
    // doesn't show in the log.
    auto log = base::core::makeCounted<OneToOneLog>();
    first->addModelChangeListener(log.get());
    // Looked up on the first session but used for all four, the hot-swap one included. The movable
    // kind is needed for the release step below.
    const auto& previewed = *static_cast<const olvest::core::MovableOneToOneRelationshipDefinition*>(
        chainMember(*first, "preview_playback_device"));
    auto device = bench.makeWithNodeClass<NativeDevice>();

    previewed.setTargetThroughObject(first.get(), device.get());
    kvl::mirror::EngineObjectNode* node = device->engineNodeIfCreated();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(bench.nodesMade, 1);
    // The same device once more: the count and the log checked further down show neither a second
    // node nor a second change.
    previewed.setTargetThroughObject(first.get(), device.get());

    // Moving takes two steps in this order: the old session lets go of the device without deleting
    // it, then the new one takes it and becomes its parent.
    previewed.releaseTargetForMove(first.get());
    EXPECT_EQ(first->getPreviewPlaybackDevice(), nullptr);
    previewed.setTargetThroughObject(second.get(), device.get());
    EXPECT_EQ(second->getPreviewPlaybackDevice(), device.get());
    EXPECT_EQ(device->getParent(), second.get());
    EXPECT_EQ(device->engineNodeIfCreated(), node);
    EXPECT_EQ(bench.nodesMade, 1);
    // The first session is already empty, so this release must not add a third entry to the log.
    previewed.releaseTargetForMove(first.get());
    // The first entry is the device being set, with the flag true; the second is the release, with
    // null and the flag false.
    EXPECT_EQ(log->changes,
              (std::vector<std::pair<ModelObject*, bool>>{{device.get(), true}, {nullptr, false}}));

    // A hot-swap session takes the same hook; null, and a chain without a node, make nothing.
    auto other = bench.makeWithNodeClass<NativeDevice>();
    // The hot-swap session's chain has a node but there is no device; the next line is the
    // reverse, a device with no node in the chain. Neither is enough for a node to be made.
    previewed.setTargetThroughObject(swap.get(), nullptr);
    previewed.setTargetThroughObject(idle.get(), other.get());
    EXPECT_EQ(other->engineNodeIfCreated(), nullptr);
    EXPECT_EQ(bench.nodesMade, 1);
    // The device has to leave the idle session before the hot-swap one can take it. Only then does
    // it get its node, the second that the bench has made.
    previewed.releaseTargetForMove(idle.get());
    previewed.setTargetThroughObject(swap.get(), other.get());
    EXPECT_NE(other->engineNodeIfCreated(), nullptr);
    EXPECT_EQ(bench.nodesMade, 2);
    // Covers the whole test: two nodes were made and a device moved without a message.
    EXPECT_TRUE(bench.commit().empty());

    // The log is declared after the session and so is destroyed before it; it is taken off the
    // session first.
    first->removeModelChangeListener(log.get());
    // Detaches both devices, so that no session still holds one when the locals are destroyed.
    previewed.releaseTargetForMove(second.get());
    previewed.releaseTargetForMove(swap.get());
}

// A clone leaves out what belongs to the one chain, container or session (the members reset on
// clone) and keeps the settings.
TEST(ChainClones, LeaveOutWhatBelongsToTheOneObject)
{
    engineModel();
    auto chain = DeviceChain::newInstance();
    // The members that must be reset are given other values first, here a meter, a player, true
    // and 3; otherwise a clone that copied them could look the same as one that didn't.
    chain->setInputMeter(kvl::core::DeviceChainMeter::newInstance().get());
    chain->setPreviewNotePlayer(kvl::core::PreviewNotePlayer::newInstance().get());
    chain->applyObserveInputEvents(true);
    chain->applyPositionOfFirstInstrument(3);
    SmartPtr<ModelObject> chainCopy = chain->clone();
    const auto* clonedChain = dynamic_cast<DeviceChain*>(chainCopy.get());
    ASSERT_NE(clonedChain, nullptr);
    EXPECT_EQ(clonedChain->getInputMeter(), nullptr);
    EXPECT_EQ(clonedChain->getPreviewNotePlayer(), nullptr);
    EXPECT_EQ(clonedChain->getPreFxAudioOutputSource(), nullptr);
    EXPECT_FALSE(clonedChain->getObserveInputEvents());
    // The reset value is -1, not 0, so the 3 set above has neither been copied nor turned into a
    // position.
    EXPECT_EQ(clonedChain->getPositionOfFirstInstrument(), -1);

    auto nested = NestedDeviceChain::newInstance();
    nested->applyIsForDrums(true);
    nested->applyPlayNote(36);
    auto container = kvl::core::ParallelNestedDeviceChainContainer::newInstance();
    // Puts the chain into the container, so the container's clone has something to leave out and
    // the chain is cloned while it has an owner.
    container->insertNestedDeviceChain(nested.get(), 0);
    container->applySubtrackSendsCount(9);
    container->applyHasSolo(true);
    SmartPtr<ModelObject> nestedCopy = nested->clone();
    const auto* clonedNested = dynamic_cast<NestedDeviceChain*>(nestedCopy.get());
    ASSERT_NE(clonedNested, nullptr);
    // The two settings of one chain part ways here: the drum flag falls back to false while the
    // key 36 is kept.
    EXPECT_FALSE(clonedNested->getIsForDrums());
    EXPECT_EQ(clonedNested->getPlayNote(), 36);
    SmartPtr<ModelObject> containerCopy = container->clone();
    const auto* clonedContainer =
        dynamic_cast<kvl::core::ParallelNestedDeviceChainContainer*>(containerCopy.get());
    ASSERT_NE(clonedContainer, nullptr);
    // The copy starts without nested chains but keeps the count of 9 and the solo flag, so it
    // isn't simply a new container.
    EXPECT_EQ(clonedContainer->nestedDeviceChainsCount(), 0);
    EXPECT_EQ(clonedContainer->getSubtrackSendsCount(), 9);
    EXPECT_TRUE(clonedContainer->getHasSolo());

    // Both lists get an entry and both single members an object, so each of the four checks on the
    // copy has something to detect.
    auto pads = DrumPads::newInstance();
    auto pad = kvl::core::DrumPad::newInstance();
    pad->setPlayNote(36);
    pads->insertDrumPad(pad.get(), 0);
    pads->insertChoke(choke(36, 38).get(), 0);
    pads->setPreviewNotePlayer(kvl::core::PreviewNotePlayer::newInstance().get());
    pads->setNoteObserver(kvl::core::NoteObserverAtom::newInstance().get());
    SmartPtr<ModelObject> padsCopy = pads->clone();
    const auto* clonedPads = dynamic_cast<DrumPads*>(padsCopy.get());
    ASSERT_NE(clonedPads, nullptr);
    EXPECT_EQ(clonedPads->drumPadsCount(), 0);
    EXPECT_EQ(clonedPads->chokesCount(), 0);
    EXPECT_EQ(clonedPads->getPreviewNotePlayer(), nullptr);
    EXPECT_EQ(clonedPads->getNoteObserver(), nullptr);

    auto session = kvl::core::DeviceChainInsertPreviewSession::newInstance();
    // No node and no chain are involved: the device is set on a session that stands alone, and the
    // copy must still come out without it.
    oneOf(*session, "preview_playback_device")
        .setTargetThroughObject(session.get(), NativeDevice::newInstance().get());
    SmartPtr<ModelObject> sessionCopy = session->clone();
    const auto* clonedSession = dynamic_cast<kvl::core::DeviceChainInsertPreviewSession*>(sessionCopy.get());
    ASSERT_NE(clonedSession, nullptr);
    EXPECT_EQ(clonedSession->getPreviewPlaybackDevice(), nullptr);
}

} // namespace
} // namespace model::test::device_chains
