// Devices and their contents on the model side: what a device, its contents (a generic module with
// its children's editor states) and a modulation mapping post to their nodes as the application
// changes them, the child list kept in step with the model, and what a device's clone keeps.

#include "ChildListEdits.h"
#include "HookBench.h"

#include "kavel_common_atoms/AddAtom.h"
#include "kavel_common_atoms/PolyphonicNoteVoiceAtom.h"
#include "kavel_core/AudioPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceChainMeter.h"
#include "kavel_core/DeviceContents.h"
#include "kavel_core/DeviceMacro.h"
#include "kavel_core/DeviceModulationMapping.h"
#include "kavel_core/DeviceType.h"
#include "kavel_core/EngineDeviceAudioSource.h"
#include "kavel_core/EngineDeviceNoteSource.h"
#include "kavel_core/InportConnection.h"
#include "kavel_core/ModulationSourceAtom.h"
#include "kavel_core/NativeDevice.h"
#include "kavel_core/NoteLedAtom.h"
#include "kavel_core/NotePort.h"
#include "kavel_core/ProxyInPortComponent.h"
#include "kavel_core/ProxyOutPortComponent.h"
#include "kavel_core/VuMeterAtom.h"

#include "engine/core/graph/EngineNode.h"
#include "engine/mirror/EngineMessages.h"
#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/analysis/IndicatorAtomNodes.h"
#include "engine/mirror/analysis/VuMeterNode.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/atoms/VoiceAtomNodes.h"
#include "engine/mirror/chains/DeviceChainNode.h"
#include "engine/mirror/device/DeviceChainMeterNode.h"
#include "engine/mirror/device/DeviceMacroNode.h"
#include "engine/mirror/device/DeviceNode.h"
#include "engine/mirror/device/GenericModuleNode.h"
#include "engine/mirror/device/ModulationSourceAtomNode.h"
#include "engine/mirror/device/ProxyPortNodes.h"
#include "engine/mirror/parameters/DeviceModulationMappingNode.h"
#include "engine/mirror/parameters/ValueAtomNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"
#include "olvest/core/attributes/ArrayAttributeDefinition.h"
#include "olvest/core/attributes/BoolAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using kvl::core::Component;
using kvl::core::ComponentEditorState;
using kvl::core::DeviceContents;
using kvl::core::EngineObject;
using kvl::core::InportConnection;
using kvl::core::NativeDevice;
using kvl::mirror::EngineCommand;
using kvl::mirror::EngineObjectNode;
using olvest::core::ModelObject;
namespace module_message = kvl::core::line::generic_module::message;
namespace device_message = kvl::core::line::device::message;
namespace mapping_message = kvl::core::line::device_modulation_mapping::message;
constexpr std::int32_t children = kvl::core::messages::childrenRelation;

// The rows without the objects made on the model thread for the node (bypass delay lines,
// converter stocks: the trailing object arguments of a delay or connection message), each checked
// to be there.
std::vector<Row> stripHandedOverObjects(std::vector<Row> rows, const EngineObject* device,
                                        const EngineObject* module)
{
    for (Row& row : rows) {
        const bool delay = row.object == device && row.id == device_message::contentsDelay;
        const bool mappingDelay = row.object != device && row.object != module &&
                                  row.id == mapping_message::relativeDelay && row.arguments.size() == 2;
        const bool connection =
            row.object == module &&
            (row.id == module_message::connectionInserted ||
             row.id == module_message::unconnectedConnectionInserted ||
             row.id == module_message::connectionRemoved || row.id == module_message::connectionsCleared);
        if (row.command != EngineCommand::Type::message || (!delay && !connection && !mappingDelay) ||
            row.arguments.empty())
            continue;
        for (std::size_t n = delay ? 2 : 1; n > 0; --n) {
            const auto* object = std::get_if<const void*>(&row.arguments.back());
            EXPECT_TRUE(object && *object) << "the handed-over object of message " << row.id;
            row.arguments.pop_back();
        }
    }
    return rows;
}

const olvest::core::MemberDefinition* member(const ModelObject& object, const char* name)
{
    const auto* found = object.getDefinition()->findMemberByName(base::core::String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The application's change of attribute `name`, through the definition's setter through the
// object, as an inbound change request applies it.
template <class Definition, class Value> void apply(ModelObject& object, const char* name, Value value)
{
    static_cast<const Definition*>(member(object, name))->setValueThroughObject(&object, value);
}

const olvest::core::OneToManyRelationshipDefinition& list(const ModelObject& object, const char* name)
{
    return *static_cast<const olvest::core::OneToManyRelationshipDefinition*>(member(object, name));
}

// How recorded rows name a node.
const void* id(const engine::EngineNode* node)
{
    return node;
}

// A child component whose class makes its node: a notes proxy.
SmartPtr<Component> notesProxy()
{
    auto proxy = kvl::core::ProxyOutPortComponent::newInstance();
    proxy->setPort(kvl::core::NotePort::newInstance().get());
    return proxy;
}

// Random inserts, removals and clears through the definitions, as the application makes them,
// keep the contents' node in step (ChildListEdits.h); a child without a node gets the one its
// class makes.
TEST(DeviceContentsChildren, AMirrorOfTheCommandsFollowsRandomEdits)
{
    HookBench bench;
    auto contents = bench.make<DeviceContents>();
    bench.giveNode(*contents);
    std::vector<SmartPtr<Component>> made;
    expectNodeFollowsRandomEdits<Component>(
        bench, *contents, "child_components",
        [&](bool withNode) {
            SmartPtr<Component> child = notesProxy();
            if (withNode) {
                child->setEngineContext(&bench.context);
                bench.giveNode(*child);
            } else {
                made.push_back(child);
            }
            return child;
        },
        62);
    for (const SmartPtr<Component>& child : made)
        EXPECT_NE(dynamic_cast<kvl::mirror::ProxyPortComponentNode*>(child->engineNodeIfCreated()), nullptr);
}

// A child whose class makes no node (a proxy without a port) stays out of the contents' node,
// which knows the others by their index among the children with a node. Before, between or after
// two connected children, built with the node or inserted while it plays, it moves none of them:
// the connection, the execution order and the removals reach the children they name.
TEST(DeviceContentsChildren, AChildWithoutANodeShiftsNoOtherChild)
{
    struct Case
    {
        const char* name;
        std::size_t nodeless; // its place in the list
        bool live;            // inserted and connected through the node's queue
    };
    const Case cases[] = {
        {"before, built", 0, false}, {"between, built", 1, false}, {"after, built", 2, false},
        {"before, live", 0, true},   {"between, live", 1, true},   {"after, live", 2, true},
    };
    for (const Case& c : cases) {
        HookBench bench;
        auto contents = bench.make<DeviceContents>();
        auto source = kvl::core::ProxyInPortComponent::newInstance();
        source->setPort(kvl::core::NotePort::newInstance().get());
        SmartPtr<Component> sink = notesProxy();
        auto nodeless = kvl::core::ProxyInPortComponent::newInstance();
        std::vector<Component*> items = {source.get(), sink.get()};
        items.insert(items.begin() + std::ptrdiff_t(c.nodeless), nodeless.get());
        if (c.live)
            contents->getEngineNode();
        std::vector<SmartPtr<ComponentEditorState>> states;
        for (std::size_t i = 0; i < items.size(); ++i) {
            contents->insertChildComponent(items[i], std::int32_t(i));
            states.push_back(ComponentEditorState::newInstance());
            contents->insertChildComponentEditorState(states.back().get(), std::int32_t(i));
        }
        const auto at = [&](const auto& child) {
            return std::int16_t(contents->indexOfChildComponent(child.get()));
        };
        ComponentEditorState& sinkState = *states[std::size_t(at(sink))];
        auto connection = InportConnection::newInstance();
        connection->setSourceComponent(source.get());
        sinkState.insertInportConnection(connection.get(), 0);
        contents->applyChildComponentExecutionOrder({at(sink), at(nodeless), at(source)});
        auto* node = dynamic_cast<kvl::mirror::GenericModuleNode*>(contents->getEngineNode());
        ASSERT_NE(node, nullptr) << c.name;
        if (!c.live)
            node->installRunOrders();
        bench.commit();

        const auto order = [&] {
            return std::vector<std::int16_t>(node->executionOrder().begin(), node->executionOrder().end());
        };
        EXPECT_EQ(nodeless->engineNodeIfCreated(), nullptr) << c.name;
        ASSERT_EQ(node->childCount(), 2) << c.name;
        EXPECT_EQ(node->entry(0).node, source->engineNodeIfCreated()) << c.name;
        EXPECT_EQ(node->entry(1).node, sink->engineNodeIfCreated()) << c.name;
        ASSERT_EQ(node->entry(1).slots.size(), 1u) << c.name;
        EXPECT_EQ(node->entry(1).slots[0].source, source->engineNodeIfCreated()) << c.name;
        EXPECT_EQ(order(), (std::vector<std::int16_t>{1, 0})) << c.name;

        contents->applyChildComponentExecutionOrder({at(source), at(nodeless), at(sink)});
        bench.commit();
        EXPECT_EQ(order(), (std::vector<std::int16_t>{0, 1})) << c.name;

        sinkState.removeInportConnection(nullptr, 0);
        bench.commit();
        EXPECT_EQ(node->entry(1).slots[0].source, nullptr) << c.name;

        // The source goes while the nodeless child still stands in the list, then the nodeless one.
        contents->removeChildComponentEditorState(nullptr, at(source));
        contents->removeChildComponent(nullptr, at(source));
        bench.commit();
        ASSERT_EQ(node->childCount(), 1) << c.name;
        EXPECT_EQ(node->entry(0).node, sink->engineNodeIfCreated()) << c.name;
        contents->removeChildComponentEditorState(nullptr, at(nodeless));
        contents->removeChildComponent(nullptr, at(nodeless));
        bench.commit();
        ASSERT_EQ(node->childCount(), 1) << c.name;
        EXPECT_EQ(node->entry(0).node, sink->engineNodeIfCreated()) << c.name;
        EXPECT_EQ(node->rejectedCommands(), 0) << c.name;
    }
}

// Without a node the contents posts nothing and makes no node for its children; a clear of an
// empty list with a node is still posted.
TEST(DeviceContentsChildren, OnlyAContentsWithANodePostsAndAnEmptyClearIsPosted)
{
    HookBench bench;
    auto contents = bench.make<DeviceContents>();
    SmartPtr<Component> child = notesProxy();
    contents->insertChildComponent(child.get(), 0);
    contents->clearChildComponents();
    EXPECT_EQ(child->engineNodeIfCreated(), nullptr);
    EXPECT_TRUE(bench.commit().empty());

    bench.giveNode(*contents);
    list(*contents, "child_components").removeAllItems(contents.get());
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{{contents.get(), EngineCommand::Type::relationCleared, children, 0, {}}}));
}

// Each of these hooks posts its message whenever the application applies the member, also with
// the value already held; a refused value (NaN) leaves the held one, which is what is posted.
TEST(DevicePosts, EveryApplicationPostsTheHeldValue)
{
    HookBench bench;
    auto device = bench.make<NativeDevice>();
    auto contents = bench.make<DeviceContents>();
    auto mapping = bench.make<kvl::core::DeviceModulationMapping>();
    for (EngineObject* object :
         {static_cast<EngineObject*>(device.get()), static_cast<EngineObject*>(contents.get()),
          static_cast<EngineObject*>(mapping.get())})
        bench.giveNode(*object);
    using Int32 = olvest::core::Int32AttributeDefinition;
    using Double = olvest::core::DoubleAttributeDefinition;
    using Bool = olvest::core::BoolAttributeDefinition;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<void()> change;
        Row posted;
    };
    const Case cases[] = {
        {"delay", [&] { apply<Int32>(*device, "device_contents_delay", 480); },
         HookBench::message(*device, device_message::contentsDelay, {480})},
        {"the same delay", [&] { apply<Int32>(*device, "device_contents_delay", 480); },
         HookBench::message(*device, device_message::contentsDelay, {480})},
        {"inactive", [&] { apply<Bool>(*device, "effective_active", false); },
         HookBench::message(*device, device_message::effectiveActive, {false})},
        {"inactive again", [&] { apply<Bool>(*device, "effective_active", false); },
         HookBench::message(*device, device_message::effectiveActive, {false})},
        {"amount", [&] { apply<Double>(*mapping, "amount", 0.25); },
         HookBench::message(*mapping, mapping_message::amount, {0.25})},
        {"the same amount", [&] { apply<Double>(*mapping, "amount", 0.25); },
         HookBench::message(*mapping, mapping_message::amount, {0.25})},
        {"relative delay", [&] { apply<Int32>(*mapping, "relative_delay", -64); },
         HookBench::message(*mapping, mapping_message::relativeDelay, {-64})},
        {"the same relative delay", [&] { apply<Int32>(*mapping, "relative_delay", -64); },
         HookBench::message(*mapping, mapping_message::relativeDelay, {-64})},
        {"polyphony", [&] { apply<Int32>(*contents, "polyphony", 99); },
         HookBench::message(*contents, module_message::polyphony, {std::int64_t{99}})},
        {"the same polyphony", [&] { apply<Int32>(*contents, "polyphony", 99); },
         HookBench::message(*contents, module_message::polyphony, {std::int64_t{99}})},
        {"threshold", [&] { apply<Double>(*contents, "sleep_level_threshold", -80.0); },
         HookBench::message(*contents, module_message::sleepLevelThreshold, {-80.0})},
        {"NaN threshold", [&] { apply<Double>(*contents, "sleep_level_threshold", nan); },
         HookBench::message(*contents, module_message::sleepLevelThreshold, {-80.0})},
        {"timeout", [&] { apply<Double>(*contents, "sleep_level_timeout", 0.5); },
         HookBench::message(*contents, module_message::sleepLevelTimeout, {0.5})},
        {"the same timeout", [&] { apply<Double>(*contents, "sleep_level_timeout", 0.5); },
         HookBench::message(*contents, module_message::sleepLevelTimeout, {0.5})},
        {"wake-up",
         [&] {
             static_cast<const olvest::core::OperationDefinition*>(member(*contents, "do_wake_up"))
                 ->invoke(contents.get(), {});
         },
         HookBench::message(*contents, module_message::wakeUp, {})},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(stripHandedOverObjects(bench.commit(), device.get(), contents.get()),
                  std::vector<Row>{c.posted})
            << c.name;
    }
    EXPECT_EQ(device->getDeviceContentsDelay(), 480);
    EXPECT_FALSE(device->getEffectiveActive());
    EXPECT_EQ(contents->getSleepLevelThreshold(), -80.0);

    // Without a node the values are stored and nothing is posted.
    auto bare = bench.make<NativeDevice>();
    apply<Int32>(*bare, "device_contents_delay", 7);
    auto bareContents = bench.make<DeviceContents>();
    static_cast<const olvest::core::OperationDefinition*>(member(*bareContents, "do_wake_up"))
        ->invoke(bareContents.get(), {});
    EXPECT_EQ(bare->getDeviceContentsDelay(), 7);
    EXPECT_TRUE(bench.commit().empty());
}

// The execution order goes every time, also unchanged or empty, as a block made for the node,
// with the indices of the children in the node's list: an index past the list goes too, and the
// node refuses that order.
TEST(DevicePosts, TheExecutionOrderGoesEveryTimeWithTheNodesIndices)
{
    HookBench bench;
    auto contents = bench.make<DeviceContents>();
    bench.giveNode(*contents);
    for (const std::vector<std::int16_t>& order :
         {std::vector<std::int16_t>{2, 0, 1, 300}, std::vector<std::int16_t>{2, 0, 1, 300},
          std::vector<std::int16_t>{}}) {
        apply<olvest::core::Int16ArrayAttributeDefinition>(*contents, "child_component_execution_order",
                                                           order);
        std::vector<Row> rows = bench.commit();
        ASSERT_EQ(rows.size(), 1u);
        ASSERT_EQ(rows[0].arguments.size(), 1u);
        const auto sent =
            kvl::core::line::Block::valuesOf<std::int16_t>(std::get<const void*>(rows[0].arguments[0]));
        EXPECT_EQ(std::vector<std::int16_t>(sent.begin(), sent.end()), order);
        rows[0].arguments[0] = HookBench::handedOver;
        EXPECT_EQ(rows, (std::vector<Row>{HookBench::message(*contents, module_message::executionOrder,
                                                             {HookBench::handedOver})}));
        bench.queue.runModelActions();
    }

    HookBench live;
    auto played = live.make<DeviceContents>();
    played->getEngineNode();
    std::vector<SmartPtr<Component>> children;
    for (std::int32_t i = 0; i < 3; ++i) {
        children.push_back(notesProxy());
        played->insertChildComponent(children.back().get(), i);
    }
    auto* node = dynamic_cast<kvl::mirror::GenericModuleNode*>(played->getEngineNode());
    ASSERT_NE(node, nullptr);
    const auto order = [&] {
        return std::vector<std::int16_t>(node->executionOrder().begin(), node->executionOrder().end());
    };
    played->applyChildComponentExecutionOrder({2, 0, 1});
    live.commit();
    EXPECT_EQ(order(), (std::vector<std::int16_t>{2, 0, 1}));
    EXPECT_EQ(node->rejectedCommands(), 0);
    played->applyChildComponentExecutionOrder({1, 300});
    live.commit();
    EXPECT_EQ(order(), (std::vector<std::int16_t>{2, 0, 1}));
    EXPECT_EQ(node->rejectedCommands(), 1);
}

// Setting the contents posts the contents' node (a contents that has one keeps it: no second node
// is made) or, once cleared, null; a device without a node posts nothing and makes no node.
TEST(DevicePosts, TheContentsGoWithTheirNode)
{
    HookBench bench;
    auto device = bench.make<NativeDevice>();
    const auto& contentsDefinition =
        *static_cast<const olvest::core::OneToOneRelationshipDefinition*>(member(*device, "device_contents"));
    auto contents = bench.make<DeviceContents>();

    contentsDefinition.setTargetThroughObject(device.get(), contents.get());
    EXPECT_EQ(device->getDeviceContents(), contents.get());
    EXPECT_EQ(contents->engineNodeIfCreated(), nullptr);
    EXPECT_TRUE(bench.commit().empty());

    bench.giveNode(*device);
    auto other = bench.make<DeviceContents>();
    bench.giveNode(*other);
    kvl::mirror::EngineObjectNode* node = other->engineNodeIfCreated();
    struct Case
    {
        const char* name;
        DeviceContents* target;
        const void* posted;
    };
    const Case cases[] = {
        {"contents with a node", other.get(), id(node)},
        {"the same contents", other.get(), id(node)},
        {"cleared", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        contentsDefinition.setTargetThroughObject(device.get(), c.target);
        EXPECT_EQ(device->getDeviceContents(), c.target) << c.name;
        EXPECT_EQ(bench.commit(),
                  std::vector<Row>{HookBench::message(*device, device_message::contents, {c.posted})})
            << c.name;
        EXPECT_EQ(other->engineNodeIfCreated(), node) << c.name;
    }
}

// A contents with two children with nodes and their editor states, whose inport connections
// change.
class InportConnections : public ::testing::Test
{
protected:
    void SetUp() override
    {
        contents = bench.make<DeviceContents>();
        for (std::int32_t i = 0; i < 2; ++i) {
            child[i] = notesProxy();
            child[i]->setEngineContext(&bench.context);
            bench.giveNode(*child[i]);
            state[i] = ComponentEditorState::newInstance();
            contents->insertChildComponent(child[i].get(), i);
            contents->insertChildComponentEditorState(state[i].get(), i);
        }
        bench.giveNode(*contents);
    }
    static SmartPtr<InportConnection> connection(Component* source, std::int32_t outport, bool highQuality)
    {
        auto made = InportConnection::newInstance();
        made->setSourceComponent(source);
        made->applyOutportIndex(outport);
        made->applyHighQuality(highQuality);
        return made;
    }
    Row posted(std::int32_t message, std::vector<Argument> arguments) const
    {
        return HookBench::message(*contents, message, std::move(arguments));
    }

    HookBench bench;
    SmartPtr<DeviceContents> contents;
    SmartPtr<Component> child[2];
    SmartPtr<ComponentEditorState> state[2];
};

// An inserted connection goes to the module's node with its source's index among the children,
// or as unconnected without one; a removal and a clear go too, so the node keeps no connection
// that the model dropped.
TEST_F(InportConnections, TheModulePostsEachChange)
{
    SmartPtr<Component> stranger = notesProxy();
    const auto insert = [](ComponentEditorState& at, SmartPtr<InportConnection> item, std::int32_t index) {
        list(at, "inport_connections").insertItem(&at, item.get(), index);
    };
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::vector<Row> posted;
    };
    const Case cases[] = {
        {"a source",
         [&] { insert(*state[1], connection(child[0].get(), 2, false), 0); },
         {posted(module_message::connectionInserted, {1, 0, 0, 2, false})}},
        {"no source",
         [&] { insert(*state[1], connection(nullptr, 5, true), 1); },
         {posted(module_message::unconnectedConnectionInserted, {1, 1})}},
        {"a source outside the module",
         [&] { insert(*state[0], connection(stranger.get(), 1, true), 0); },
         {posted(module_message::unconnectedConnectionInserted, {0, 0})}},
        {"the child itself, high quality",
         [&] { insert(*state[0], connection(child[0].get(), 3, true), 0); },
         {posted(module_message::connectionInserted, {0, 0, 0, 3, true})}},
        {"removed",
         [&] { list(*state[1], "inport_connections").removeItem(state[1].get(), nullptr, 0, true); },
         {posted(module_message::connectionRemoved, {1, 0})}},
        {"refused removal",
         [&] {
             EXPECT_THROW(list(*state[0], "inport_connections")
                              .removeItem(state[0].get(), state[0]->inportConnectionAt(1), 0, true),
                          olvest::core::IllegalArgumentException);
         },
         {}},
        {"cleared",
         [&] { list(*state[0], "inport_connections").removeAllItems(state[0].get()); },
         {posted(module_message::connectionsCleared, {0})}},
        {"cleared when empty",
         [&] { state[0]->clearInportConnections(); },
         {posted(module_message::connectionsCleared, {0})}},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(stripHandedOverObjects(bench.commit(), nullptr, contents.get()), c.posted) << c.name;
    }
    EXPECT_EQ(state[1]->inportConnectionsCount(), 1);
    EXPECT_EQ(state[1]->inportConnectionAt(0)->getOutportIndex(), 5);

    // An editor state outside a module posts nowhere.
    auto loose = ComponentEditorState::newInstance();
    insert(*loose, connection(child[0].get(), 0, true), 0);
    loose->clearInportConnections();
    EXPECT_TRUE(bench.commit().empty());
}

// The note voice atom's processor is built without rooms for the outputs 2 to 7 that no connection
// of its module reads; a connection that reads one tells the atom's node ahead of the connection.
TEST_F(InportConnections, TheNoteVoiceAtomKnowsItsUnreadOutputsAndTellsTheFirstRead)
{
    auto voices = bench.make<kvl::common_atoms::PolyphonicNoteVoiceAtom>();
    auto voicesState = ComponentEditorState::newInstance();
    bench.giveNode(*voices);
    contents->insertChildComponent(voices.get(), 2);
    contents->insertChildComponentEditorState(voicesState.get(), 2);
    bench.commit();
    const auto unread = [&] { return kvl::common_atoms::processorSettings(*voices).unreadOutputs; };
    EXPECT_EQ(unread(), 0xFCu);
    EXPECT_EQ(kvl::common_atoms::processorSettings(*kvl::common_atoms::PolyphonicNoteVoiceAtom::newInstance())
                  .unreadOutputs,
              0u)
        << "outside a module nothing is known";

    const auto read = [&](std::int32_t outport) {
        return HookBench::message(
            *voices, kvl::common_atoms::line::polyphonic_note_voice_atom::message::outputRead, {outport});
    };
    state[0]->insertInportConnection(connection(voices.get(), 1, false).get(), 0);
    EXPECT_EQ(stripHandedOverObjects(bench.commit(), nullptr, contents.get()),
              (std::vector<Row>{read(1), posted(module_message::connectionInserted, {0, 0, 2, 1, false})}));
    EXPECT_EQ(unread(), 0xFCu);
    state[1]->insertInportConnection(connection(voices.get(), 3, false).get(), 0);
    EXPECT_EQ(stripHandedOverObjects(bench.commit(), nullptr, contents.get()),
              (std::vector<Row>{read(3), posted(module_message::connectionInserted, {1, 0, 2, 3, false})}));
    EXPECT_EQ(unread(), 0xF4u);
}

// Three atoms with their states: a change of the monophonic flag of state k, or of the polyphony,
// re-sends the voice settings of the atoms concerned and no other.
TEST(Monophonic, AStateReachesOnlyTheChildAtItsIndex)
{
    HookBench bench;
    auto contents = bench.make<DeviceContents>();
    apply<olvest::core::Int32AttributeDefinition>(*contents, "polyphony", 4);
    std::vector<SmartPtr<kvl::common_atoms::AddAtom>> atoms;
    std::vector<SmartPtr<ComponentEditorState>> states;
    for (std::int32_t i = 0; i < 3; ++i) {
        auto atom = bench.make<kvl::common_atoms::AddAtom>();
        for (std::int32_t port = 0; port < 3; ++port) {
            auto audio = kvl::core::AudioPort::newInstance();
            audio->applyChannelCount(&kvl::core::ChannelCount::values[2]);
            if (port < 2)
                atom->insertInPort(audio.get(), port);
            else
                atom->insertOutPort(audio.get(), 0);
        }
        contents->insertChildComponent(atom.get(), i);
        auto state = ComponentEditorState::newInstance();
        contents->insertChildComponentEditorState(state.get(), i);
        bench.giveNode(*atom);
        atoms.push_back(atom);
        states.push_back(state);
    }
    // A fourth state without its child.
    auto extra = ComponentEditorState::newInstance();
    contents->insertChildComponentEditorState(extra.get(), 3);
    bench.giveNode(*contents);

    // The voice settings of the atoms, without the processor sets that follow each.
    const auto voiceRows = [&bench] {
        std::vector<Row> rows;
        for (const Row& row : bench.commit()) {
            if (row.id != kvl::core::line::atom::message::processorSet)
                rows.push_back(row);
        }
        return rows;
    };
    const auto voices = [](const EngineObject& atom, std::int32_t count, bool polyphonic) {
        return HookBench::message(atom, kvl::core::line::atom::message::voiceCount, {count, polyphonic});
    };
    using Bool = olvest::core::BoolAttributeDefinition;
    for (std::int32_t k = 0; k < 3; ++k) {
        apply<Bool>(*states[k], "monophonic", false);
        EXPECT_EQ(voiceRows(), std::vector<Row>{voices(*atoms[k], 4, true)}) << k;
        EXPECT_FALSE(states[k]->getMonophonic());
    }
    apply<Bool>(*states[1], "monophonic", true);
    apply<Bool>(*states[1], "monophonic", true);
    EXPECT_EQ(voiceRows(), (std::vector<Row>{voices(*atoms[1], 1, false), voices(*atoms[1], 1, false)}));
    apply<Bool>(*extra, "monophonic", false);
    EXPECT_TRUE(voiceRows().empty()) << "no child at the index";

    apply<olvest::core::Int32AttributeDefinition>(*contents, "polyphony", 6);
    EXPECT_EQ(voiceRows(),
              (std::vector<Row>{HookBench::message(*contents, module_message::polyphony, {std::int64_t{6}}),
                                voices(*atoms[0], 6, true), voices(*atoms[1], 1, false),
                                voices(*atoms[2], 6, true)}));
}

// A clone of a device leaves out what belongs to the one device (its enable switch, macros,
// meter, contents, engine sources, preset path, capabilities and contents delay) and keeps its
// type and whether it is effectively active.
TEST(DeviceClone, KeepsOnlyTheTypeAndTheActiveState)
{
    engineModel();
    auto device = NativeDevice::newInstance();
    for (std::int32_t i = 0; i < 8; ++i)
        device->insertMacro(kvl::core::DeviceMacro::newInstance().get(), i);
    device->setOutputMeter(kvl::core::DeviceChainMeter::newInstance().get());
    device->setDeviceContents(DeviceContents::newInstance().get());
    device->setDeviceOutputSource(kvl::core::EngineDeviceAudioSource::newInstance().get());
    device->setDeviceNoteOutputSource(kvl::core::EngineDeviceNoteSource::newInstance().get());
    device->applyLastLoadedPresetPath(base::core::String("/presets/a"));
    device->applyDeviceType(&kvl::core::DeviceType::values[2]);
    device->applyEffectiveActive(false);
    device->applyDeviceContentsDelay(128);
    for (const char* flag : {"has_note_input", "has_note_output", "has_audio_input", "has_audio_output",
                             "suggest_for_note_input", "suggest_for_audio_input"})
        apply<olvest::core::BoolAttributeDefinition>(*device, flag, true);

    SmartPtr<ModelObject> copy = device->clone();
    auto* clone = dynamic_cast<NativeDevice*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getEnabled(), nullptr);
    EXPECT_EQ(clone->macrosCount(), 0);
    EXPECT_EQ(clone->getOutputMeter(), nullptr);
    EXPECT_EQ(clone->getDeviceContents(), nullptr);
    EXPECT_EQ(clone->getDeviceOutputSource(), nullptr);
    EXPECT_EQ(clone->getDeviceNoteOutputSource(), nullptr);
    EXPECT_EQ(clone->getEngineSharedMemoryHelper(), nullptr);
    EXPECT_TRUE(clone->getLastLoadedPresetPath().isEmpty());
    EXPECT_FALSE(clone->getHasNoteInput() || clone->getHasNoteOutput() || clone->getHasAudioInput() ||
                 clone->getHasAudioOutput() || clone->getSuggestForNoteInput() ||
                 clone->getSuggestForAudioInput());
    EXPECT_EQ(clone->getDeviceContentsDelay(), 0);
    EXPECT_EQ(clone->getDeviceType(), &kvl::core::DeviceType::values[2]);
    EXPECT_FALSE(clone->getEffectiveActive());
}

// A native device's node takes its eight macros (each joining its knob to its modulation source)
// and its two output sources; a mapping from a macro's source into a parameter reads the knob's
// signal through the source, and its relative delay goes with a line made on the model thread.
TEST(DeviceMacros, TheDeviceNodeJoinsKnobsSourcesAndMappings)
{
    HookBench bench;
    auto device = bench.make<NativeDevice>();
    std::vector<SmartPtr<kvl::core::DeviceMacro>> macros;
    for (std::int32_t i = 0; i < 8; ++i) {
        auto macro = bench.make<kvl::core::DeviceMacro>();
        auto source = bench.make<kvl::core::ModulationSourceAtom>();
        auto in = kvl::core::AudioPort::newInstance();
        in->applyChannelCount(&kvl::core::ChannelCount::values[2]);
        source->insertInPort(in.get(), 0);
        auto out = kvl::core::AudioPort::newInstance();
        out->applyChannelCount(&kvl::core::ChannelCount::values[2]);
        source->insertOutPort(out.get(), 0);
        macro->setSource(source.get());
        macro->setAmount(bench.make<kvl::core::DecimalValueAtom>().get());
        device->insertMacro(macro.get(), i);
        macros.push_back(macro);
    }
    auto audioSource = bench.make<kvl::core::EngineDeviceAudioSource>();
    device->setDeviceOutputSource(audioSource.get());
    auto parameter = bench.make<kvl::core::DecimalValueAtom>();
    auto mapping = bench.make<kvl::core::DeviceModulationMapping>();
    static_cast<const olvest::core::OneToOneRelationshipDefinition*>(member(*mapping, "source"))
        ->setTargetRaw(mapping.get(), macros[3]->getSource()); // as a document read sets it
    parameter->insertModulationMapping(mapping.get(), 0);

    auto* node = dynamic_cast<kvl::mirror::DeviceNode*>(device->getEngineNode());
    ASSERT_NE(node, nullptr);
    for (std::size_t i = 0; i < 8; ++i) {
        kvl::mirror::DeviceMacroNode* macro = node->macro(i);
        ASSERT_NE(macro, nullptr) << i;
        EXPECT_EQ(macro, macros[i]->engineNodeIfCreated());
        EXPECT_EQ(macro->source(), macros[i]->getSource()->engineNodeIfCreated());
        EXPECT_EQ(macro->amount(), macros[i]->getAmount()->engineNodeIfCreated());
        EXPECT_EQ(macro->parent(), node);
    }
    auto* published =
        dynamic_cast<kvl::mirror::SelectableAudioSourceNode*>(audioSource->engineNodeIfCreated());
    ASSERT_NE(published, nullptr);
    EXPECT_EQ(published->audioOutport(), node->getOutport(0));

    auto* parameterNode = dynamic_cast<kvl::mirror::ValueAtomNode*>(parameter->getEngineNode());
    ASSERT_NE(parameterNode, nullptr);
    ASSERT_EQ(parameterNode->modulationMappings().size(), 1u);
    auto* mappingNode =
        dynamic_cast<kvl::mirror::DeviceModulationMappingNode*>(mapping->engineNodeIfCreated());
    ASSERT_NE(mappingNode, nullptr);
    EXPECT_EQ(parameterNode->modulationMappings()[0], mappingNode);
    EXPECT_EQ(static_cast<kvl::mirror::EngineObjectNode*>(mappingNode->source()),
              macros[3]->getSource()->engineNodeIfCreated());
    engine::BlockContext context;
    context.frames = 32;
    auto* knob = macros[3]->getAmount()->engineNodeIfCreated();
    EXPECT_EQ(mappingNode->modulationBuffer(context), engine::resolvedAudioBuffer(knob->getOutport(0)))
        << "the macro's source passes its knob through";

    bench.commit();
    apply<olvest::core::Int32AttributeDefinition>(*mapping, "relative_delay", 480);
    bench.commit();
    EXPECT_EQ(mappingNode->delay(), 480) << "the line came with the message";
}

// The macros' list reaches the device's node in the batch that changes it: a macro moved to either
// end or within the list takes its new place there (the node runs them in the list's order), one
// taken out is no longer the device's, and one deleted comes back to the model thread once, after
// the device has let go of it. A device that kept it would delete it again with itself (ASan's
// double free), as it would one emptied out of the list by a clear.
TEST(DeviceMacros, TheNodeFollowsTheListAndLetsGoOfWhatLeavesIt)
{
    HookBench bench;
    auto device = bench.make<NativeDevice>();
    std::vector<SmartPtr<kvl::core::DeviceMacro>> macros;
    for (std::int32_t i = 0; i < 8; ++i) {
        macros.push_back(bench.make<kvl::core::DeviceMacro>());
        device->insertMacro(macros.back().get(), i);
    }
    auto* node = dynamic_cast<kvl::mirror::DeviceNode*>(device->getEngineNode());
    ASSERT_NE(node, nullptr);
    bench.commit();
    const auto expectTheListsOrder = [&](const char* step) {
        for (std::int32_t i = 0; i < 8; ++i) {
            kvl::core::DeviceMacro* macro = i < device->macrosCount() ? device->macroAt(i) : nullptr;
            EXPECT_EQ(static_cast<kvl::mirror::EngineObjectNode*>(node->macro(std::size_t(i))),
                      macro ? macro->engineNodeIfCreated() : nullptr)
                << step << ", macro " << i;
            if (node->macro(std::size_t(i))) {
                EXPECT_EQ(node->macro(std::size_t(i))->parent(), node) << step << ", macro " << i;
            }
        }
    };
    const auto move = [&](std::int32_t from, std::int32_t to) {
        kvl::core::DeviceMacro* macro = device->macroAt(from);
        device->removeMacro(macro, from, false);
        device->insertMacro(macro, to);
        bench.commit();
    };
    move(0, 7);
    expectTheListsOrder("first to last");
    move(7, 0);
    expectTheListsOrder("last to first");
    move(2, 5);
    expectTheListsOrder("within");

    // Taken out (kept, as by a remove request): no longer the device's, nor run by it.
    SmartPtr<kvl::core::DeviceMacro> out(device->macroAt(3));
    kvl::mirror::EngineObjectNode* outNode = out->engineNodeIfCreated();
    device->removeMacro(out.get(), 3, false);
    bench.commit();
    expectTheListsOrder("one taken out");
    EXPECT_EQ(node->macro(7), nullptr);
    EXPECT_EQ(outNode->parent(), nullptr);
    // Deleted: its node comes back and goes with it.
    macros.erase(std::find(macros.begin(), macros.end(), out));
    out = nullptr;
    bench.commit();
    bench.queue.runModelActions();

    // Deleted out of the list, and the rest emptied by a clear.
    device->removeMacro(device->macroAt(0), 0, true);
    bench.commit();
    bench.queue.runModelActions();
    expectTheListsOrder("one deleted");
    device->clearMacros();
    bench.commit();
    expectTheListsOrder("cleared");
    macros.clear();
    bench.commit();
    bench.queue.runModelActions();
}

// A parameter modulated by a source that owns the mapping (a strong list; the parameter's is weak),
// in a bench whose queue stands for the running engine.
struct ModulatedParameter
{
    explicit ModulatedParameter(HookBench& bench)
        : source(bench.make<kvl::core::ModulationSourceAtom>()),
          parameter(bench.make<kvl::core::DecimalValueAtom>()),
          mapping(bench.make<kvl::core::DeviceModulationMapping>())
    {
        for (bool in : {true, false}) {
            auto port = kvl::core::AudioPort::newInstance();
            port->applyChannelCount(&kvl::core::ChannelCount::values[2]); // mono
            in ? source->insertInPort(port.get(), 0) : source->insertOutPort(port.get(), 0);
        }
        source->insertMapping(mapping.get(), 0);
        static_cast<const olvest::core::OneToOneRelationshipDefinition*>(member(*mapping, "source"))
            ->setTargetRaw(mapping.get(), source.get());
        parameter->insertModulationMapping(mapping.get(), 0);
        apply<olvest::core::Int32AttributeDefinition>(*mapping, "relative_delay", 480);
    }

    SmartPtr<kvl::core::ModulationSourceAtom> source;
    SmartPtr<kvl::core::DecimalValueAtom> parameter;
    SmartPtr<kvl::core::DeviceModulationMapping> mapping;
};

// The engine ends before its document, as when the engine program exits or closes a document: the
// node tree is deleted and the queue detached, then the document goes with its mapping, whose node
// (with its delay line) no tree owned. The leak check sees the node otherwise.
TEST(ModulationMappingNodes, GoWithTheDocumentAfterTheEngineEnded)
{
    HookBench bench;
    ModulatedParameter document(bench);
    std::unique_ptr<EngineObjectNode> sourceNode(document.source->getEngineNode());
    std::unique_ptr<EngineObjectNode> parameterNode(document.parameter->getEngineNode());
    ASSERT_EQ(dynamic_cast<kvl::mirror::ValueAtomNode&>(*parameterNode).modulationMappings().size(), 1u);
    bench.commit();

    bench.context.detach(&bench.queue);
    parameterNode.reset();
    sourceNode.reset();
}

// While the engine runs the parameter goes first (its node comes back alone: the mapping keeps
// its own), then the source with the mapping: the mapping's node is deleted once, after the source's
// node that the audio thread let go. A second deletion shows as a double free.
TEST(ModulationMappingNodes, OutliveTheParameterAndGoOnceWithTheSource)
{
    HookBench bench;
    ModulatedParameter document(bench);
    document.source->getEngineNode();
    document.parameter->getEngineNode();
    EngineObjectNode* mappingNode = document.mapping->engineNodeIfCreated();
    ASSERT_NE(mappingNode, nullptr);
    bench.commit();

    document.parameter.reset();
    bench.commit();
    bench.queue.runModelActions();
    EXPECT_EQ(document.mapping->engineNodeIfCreated(), mappingNode);

    document.mapping.reset();
    document.source.reset();
    bench.commit();
    bench.queue.runModelActions();
}

// A parameter's node is built with room for the mappings its atom has (none for most); each live
// insert past the room brings a larger list in the same batch, ahead of it, so that every mapping
// reaches the node in its place.
TEST(ModulationMappingNodes, AParametersRoomComesWithItsMappings)
{
    HookBench bench;
    auto bare = bench.make<kvl::core::DecimalValueAtom>();
    auto* bareNode = dynamic_cast<kvl::mirror::ValueAtomNode*>(bare->getEngineNode());
    ASSERT_NE(bareNode, nullptr);
    EXPECT_EQ(bareNode->modulationMappings().capacity(), 0u);
    std::unique_ptr<EngineObjectNode> ownedBare(bareNode);

    ModulatedParameter document(bench);
    std::unique_ptr<EngineObjectNode> sourceNode(document.source->getEngineNode());
    std::unique_ptr<EngineObjectNode> parameterNode(document.parameter->getEngineNode());
    auto& node = dynamic_cast<kvl::mirror::ValueAtomNode&>(*parameterNode);
    EXPECT_EQ(node.modulationMappings().capacity(), 1u);
    bench.commit();
    std::vector<SmartPtr<kvl::core::DeviceModulationMapping>> more;
    for (std::int32_t i = 1; i <= 9; ++i) {
        more.push_back(bench.make<kvl::core::DeviceModulationMapping>());
        document.source->insertMapping(more.back().get(), i);
        static_cast<const olvest::core::OneToOneRelationshipDefinition*>(member(*more.back(), "source"))
            ->setTargetRaw(more.back().get(), document.source.get());
        document.parameter->insertModulationMapping(more.back().get(), 0); // at the front
        bench.commit();
        ASSERT_EQ(node.modulationMappings().size(), std::size_t(i + 1)) << i;
        EXPECT_EQ(node.modulationMappings()[0],
                  dynamic_cast<kvl::mirror::DeviceModulationMappingNode*>(more.back()->engineNodeIfCreated()))
            << i;
    }
    EXPECT_EQ(node.modulationMappings().capacity(), 16u); // 1, then 4, 8 and 16

    bench.context.detach(&bench.queue);
    parameterNode.reset();
    sourceNode.reset();
    ownedBare.reset();
}

// A chain's input meter and its devices' output meters reach their nodes: each meter's node holds
// its VU meter's and note LED's nodes, the device holds its meter's, the chain its input meter's,
// and the chain feeds every meter from its running outports.
TEST(DeviceMeters, TheChainAndItsDevicesHoldTheirMetersNodes)
{
    HookBench bench;
    const auto meter = [&bench] {
        auto made = bench.make<kvl::core::DeviceChainMeter>();
        made->setVuMeter(bench.make<kvl::core::VuMeterAtom>().get());
        made->setNoteTriggerLed(bench.make<kvl::core::NoteLedAtom>().get());
        return made;
    };
    auto chain = bench.make<kvl::core::DeviceChain>();
    auto inputMeter = meter();
    chain->setInputMeter(inputMeter.get());
    auto device = bench.make<NativeDevice>();
    device->applyHasAudioOutput(true);
    auto outputMeter = meter();
    device->setOutputMeter(outputMeter.get());
    chain->insertDevice(device.get(), 0);
    chain->insertPlaybackDevice(device.get(), 0);

    auto* chainNode = dynamic_cast<kvl::mirror::DeviceChainNode*>(chain->getEngineNode());
    ASSERT_NE(chainNode, nullptr);
    ASSERT_EQ(chainNode->deviceCount(), 1u);
    kvl::mirror::DeviceNode* deviceNode = chainNode->deviceAt(0);
    for (auto [held, model, owner] :
         {std::tuple{chainNode->inputMeter(), inputMeter.get(), static_cast<engine::Processable*>(chainNode)},
          std::tuple{deviceNode->outputMeter(), outputMeter.get(),
                     static_cast<engine::Processable*>(deviceNode)}}) {
        auto* node = dynamic_cast<kvl::mirror::DeviceChainMeterNode*>(held);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node, model->engineNodeIfCreated());
        EXPECT_EQ(node->parent(), owner);
        EXPECT_EQ(node->vuMeter(), model->getVuMeter()->engineNodeIfCreated());
        EXPECT_EQ(node->noteLed(), model->getNoteTriggerLed()->engineNodeIfCreated());
        EXPECT_EQ(node->vuMeter()->parent(), node);
    }
}

} // namespace
} // namespace model::test
