#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/ComponentExecutor.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/testsupport/AllocationTrap.h"
#include "engine/mirror/ModuleNode.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kvl::mirror::nodetest {

using engine::BlockContext;
using engine::ComponentExecutor;
using engine::ProcessFunction;

// Which components ran with which context, in order; fixed storage, so that logging allocates
// nothing inside an allocation trap.
struct RunLog
{
    void add(int id, const BlockContext* context)
    {
        if (count < ids.size())
            ids[count] = id, contexts[count] = context;
        ++count;
    }
    std::vector<int> ran() const { return {ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(count)}; }

    std::array<int, 4096> ids{};
    std::array<const BlockContext*, 4096> contexts{};
    std::size_t count = 0;
};

// A component that logs its runs; `silent` makes it want no process function.
class Leaf : public ComponentNode
{
public:
    Leaf(int id, RunLog* log) : ComponentNode(nullptr), id(id), log(log) {}

    ProcessFunction getProcessFunction() override
    {
        return silent ? ProcessFunction{} : ProcessFunction::of<&Leaf::process>(this);
    }
    void refreshProcessFunction(engine::Processable* child) override
    {
        ++refreshes;
        ComponentNode::refreshProcessFunction(child);
    }
    std::span<ComponentNode* const> getDependencies() override { return dependencies; }
    void inserted(EngineObjectNode* parent) override { insertedInto = parent; }
    void removing(EngineObjectNode* parent) override { removingFrom = parent; }

    void process(const BlockContext& context) { log->add(id, &context); }

    int id;
    RunLog* log;
    bool silent = false;
    int refreshes = 0;
    std::vector<ComponentNode*> dependencies;
    EngineObjectNode* insertedInto = nullptr;
    EngineObjectNode* removingFrom = nullptr;
};

// Hands out its one child's cached function as its own, as an atom node does with its processor.
class Forwarder : public ComponentNode
{
public:
    explicit Forwarder(Leaf* child) : ComponentNode(nullptr), child(child) { child->attach(this); }
    ~Forwarder() override { delete child; }
    ProcessFunction getProcessFunction() override { return child->processFunction(); }
    void refreshProcessFunction(engine::Processable* changed) override
    {
        ++refreshes;
        ComponentNode::refreshProcessFunction(changed);
    }

    Leaf* child;
    int refreshes = 0;
};

// A module with up to three child lists, filled by relation id.
class TestModule : public ModuleNode
{
public:
    struct Options
    {
        int lists = 1;
        bool flattens = false;
        bool runnable = true;
        bool answersQuery = false;
        int rejectedRelation = -1;
    };

    explicit TestModule(Options options) : ModuleNode(nullptr), options(options) {}

    ChildList* childList(std::int32_t i) override
    {
        return i >= 0 && i < options.lists ? &lists[i] : nullptr;
    }
    bool flattens() override { return options.flattens; }
    bool isRunnable() override { return options.runnable; }
    bool acceptsChild(std::int32_t relation, EngineObjectNode*, std::int64_t) override
    {
        return relation != options.rejectedRelation;
    }
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override
    {
        lists[relation].insert(index, static_cast<ComponentNode*>(child));
    }
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t) override
    {
        lists[relation].remove(static_cast<ComponentNode*>(child));
    }
    void clearChildren(std::int32_t relation) override { lists[relation].clear(); }
    void refreshProcessFunction(engine::Processable* child) override
    {
        ++refreshes;
        ModuleNode::refreshProcessFunction(child);
    }
    EngineObjectNode* queryParentChain() override
    {
        return options.answersQuery ? this : ModuleNode::queryParentChain();
    }

    // Plans and inserts as the queue and then the engine's child-inserted command do; returns the
    // child.
    template <typename Node> Node* add(Node* child, int relation = 0)
    {
        const auto index = static_cast<std::int64_t>(lists[relation].size());
        planChildInserted(relation, child, index);
        childInserted(relation, child, index);
        return child;
    }
    void remove(ComponentNode* child, int relation = 0)
    {
        planChildRemoved(relation, child, 0);
        childRemoved(relation, child, 0);
    }

    Options options;
    ChildList lists[3];
    int refreshes = 0;
};

// Runs the active entries on the calling thread in an order that honours their dependencies;
// declines an order beyond its table and a run from inside its own run, as the parallel executor
// does.
class OrderingExecutor final : public ComponentExecutor
{
public:
    bool tryRun(const engine::RunOrder& order, const BlockContext& context) override
    {
        if (busy || order.size() > capacity)
            return false;
        busy = true;
        ++runs;
        std::array<bool, capacity> active{};
        std::array<int, capacity> pending{};
        order.markActive(active.data());
        for (std::int32_t i = 0; i < order.size(); ++i)
            pending[i] = order[i].dependencyCount;
        std::array<bool, capacity> done{};
        for (std::int32_t finished = 0; finished < order.size();) {
            for (std::int32_t i = 0; i < order.size(); ++i) {
                if (done[i] || pending[i] > 0)
                    continue;
                if (active[i])
                    order[i].processable->processFunction()(context);
                done[i] = true;
                ++finished;
                for (std::int32_t d = 0; d < order[i].dependantCount; ++d)
                    --pending[order.dependants()[order[i].firstDependant + d]];
            }
        }
        busy = false;
        return true;
    }

    bool busy = false;
    int runs = 0;
};

// A root holding the module under test, as the engine holds the document's node: its run orders
// built and installed for the current structure, then one slice.
void runSlice(ModuleNode& module, const BlockContext& context)
{
    module.installRunOrders();
    module.attach(nullptr);
    module.processFunction()(context);
}

TEST(ProcessFunctionTest, BindsAMemberOfTheTargetsClassOrOfABase)
{
    struct First
    {
        int a = 1;
    };
    struct Base
    {
        void run(const BlockContext&) { ++runs; }
        int runs = 0;
    };
    struct Derived : First, Base
    {
    };
    Derived derived;
    const ProcessFunction function = ProcessFunction::of<&Base::run>(&derived);
    EXPECT_EQ(function.target, static_cast<Base*>(&derived)); // adjusted to the base once, here
    function(BlockContext{});
    EXPECT_EQ(derived.runs, 1);

    EXPECT_EQ(function, ProcessFunction::of<&Base::run>(&derived));
    Derived other;
    EXPECT_NE(function, ProcessFunction::of<&Base::run>(&other));
    EXPECT_EQ(ProcessFunction{}, ProcessFunction{});
    EXPECT_TRUE(ProcessFunction::of<&Base::run>(static_cast<Derived*>(nullptr)).isNone());
    ProcessFunction{}(BlockContext{}); // none: nothing happens
}

TEST(ProcessableTest, ADisabledProcessableCachesNoneWhateverItWants)
{
    RunLog log;
    TestModule module({});
    Leaf* leaf = module.add(new Leaf(1, &log));
    EXPECT_EQ(leaf->processFunction(), ProcessFunction::of<&Leaf::process>(leaf));
    EXPECT_EQ(leaf->parent(), &module);

    leaf->setDisabled(true);
    leaf->refreshProcessFunction(nullptr);
    EXPECT_TRUE(leaf->processFunction().isNone());
    leaf->attach(&module);
    EXPECT_TRUE(leaf->processFunction().isNone());
    runSlice(module, BlockContext{});
    EXPECT_EQ(log.count, 0u);

    leaf->setDisabled(false);
    leaf->refreshProcessFunction(nullptr);
    runSlice(module, BlockContext{});
    EXPECT_EQ(log.ran(), std::vector<int>{1});
}

// outer module > inner module > forwarder > leaf: a change climbs until a level's own function
// stays the same.
TEST(ProcessableTest, AChangeClimbsExactlyToTheFirstUnchangedAncestor)
{
    struct Case
    {
        const char* name;
        bool silenceLeaf; // the leaf's wish changes
        int forwarder, inner, outer;
    };
    const Case cases[] = {
        {"unchanged leaf", false, 0, 0, 0},
        {"changed leaf", true, 1, 1, 0}, // the inner module's own function stays processChildren
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunLog log;
        TestModule outer({});
        auto* inner = outer.add(new TestModule({}));
        auto* leaf = new Leaf(1, &log);
        auto* forwarder = inner->add(new Forwarder(leaf));
        EXPECT_EQ(forwarder->processFunction(), leaf->processFunction());

        leaf->silent = c.silenceLeaf;
        leaf->refreshProcessFunction(nullptr);
        EXPECT_EQ(forwarder->refreshes, c.forwarder);
        EXPECT_EQ(inner->refreshes, c.inner);
        EXPECT_EQ(outer.refreshes, c.outer);
        EXPECT_EQ(forwarder->processFunction().isNone(), c.silenceLeaf);
    }
}

TEST(ModuleNodeTest, AModuleThatDoesNotFlattenRunsItsListsInOrder)
{
    RunLog log;
    TestModule module({.lists = 2});
    module.add(new Leaf(1, &log), 0);
    module.add(new Leaf(2, &log), 0);
    module.add(new Leaf(3, &log), 1);
    module.childInserted(0, new Leaf(0, &log), 0); // at the front of the first list
    module.add(new Leaf(9, &log), 1)->silent = true;
    module.lists[1][1]->refreshProcessFunction(nullptr);

    BlockContext context;
    runSlice(module, context);
    EXPECT_EQ(log.ran(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(log.contexts[3], &context);

    // A missing first list ends the walk, even though a second one exists.
    log.count = 0;
    module.options.lists = 0;
    runSlice(module, context);
    EXPECT_EQ(log.count, 0u);
    module.options.lists = 2;
}

// root (flattens) holds:
//   leaf 1; group A (flattens) with leaves 2 and 3; group B (flattens, not runnable) with leaf 4;
//   module C (does not flatten) with leaf 5; a silent leaf 6; an inactive-looking empty group D.
struct NestedGraph
{
    NestedGraph()
    {
        root.add(new Leaf(1, &log));
        auto* a = root.add(new TestModule({.flattens = true}));
        a->add(new Leaf(2, &log));
        a->add(new Leaf(3, &log));
        auto* b = root.add(new TestModule({.flattens = true, .runnable = false}));
        b->add(new Leaf(4, &log));
        c = root.add(new TestModule({}));
        c->add(new Leaf(5, &log));
        auto* silent = root.add(new Leaf(6, &log));
        silent->silent = true;
        silent->refreshProcessFunction(nullptr);
        root.add(new TestModule({.flattens = true}));
    }

    RunLog log;
    TestModule root{{.flattens = true}};
    TestModule* c;
};

TEST(ModuleNodeTest, FlatteningCollectsRunnableDescendantsAcrossNestedGroups)
{
    NestedGraph graph;
    BlockContext context;
    runSlice(graph.root, context);
    EXPECT_EQ(graph.log.ran(), (std::vector<int>{1, 2, 3, 5}));

    // Leaf 1, group A's gate over leaves 2 and 3, module C as one entry, the silent leaf (it runs as
    // nothing) and the empty group D's gate; group B, not runnable, is left out.
    const engine::RunOrder* order = graph.root.runOrder();
    ASSERT_NE(order, nullptr);
    ASSERT_EQ(order->size(), 7);
    EXPECT_TRUE((*order)[1].gate);
    EXPECT_EQ((*order)[1].end, 4);
    EXPECT_EQ((*order)[4].processable, graph.c);
    EXPECT_TRUE((*order)[6].gate);

    // A disabled group is skipped whole, without a new order.
    auto* groupA = static_cast<TestModule*>(graph.root.lists[0][1]);
    groupA->setDisabled(true);
    groupA->refreshProcessFunction(nullptr);
    graph.log.count = 0;
    graph.root.processFunction()(context);
    EXPECT_EQ(graph.log.ran(), (std::vector<int>{1, 5}));
    EXPECT_FALSE(order->runsNothing());

    // With leaf 1 silent and module C disabled too, the order tells that it runs nothing (the
    // empty group D's open gate covers nothing).
    auto* leaf1 = static_cast<Leaf*>(graph.root.lists[0][0]);
    leaf1->silent = true;
    leaf1->refreshProcessFunction(nullptr);
    graph.c->setDisabled(true);
    graph.c->refreshProcessFunction(nullptr);
    EXPECT_TRUE(order->runsNothing());
}

TEST(ModuleNodeTest, AnInstalledExecutorRunsTheFlattenedListWithItsDependencies)
{
    NestedGraph graph;
    // Leaf 1 waits for leaf 3, which waits for leaf 2.
    auto* leaf1 = static_cast<Leaf*>(graph.root.lists[0][0]);
    auto* groupA = static_cast<TestModule*>(graph.root.lists[0][1]);
    auto* leaf2 = static_cast<Leaf*>(groupA->lists[0][0]);
    auto* leaf3 = static_cast<Leaf*>(groupA->lists[0][1]);
    leaf1->dependencies = {leaf3};
    leaf3->dependencies = {leaf2};
    // Module C gains a flattening module inside: reached from within the parallel run, it must run
    // serially instead of reusing the executor's table.
    auto* nested = graph.c->add(new TestModule({.flattens = true}));
    nested->add(new Leaf(7, &graph.log));
    nested->add(new Leaf(8, &graph.log));

    OrderingExecutor executor;
    BlockContext context;
    context.executor = &executor;
    runSlice(graph.root, context);
    EXPECT_EQ(executor.runs, 1);
    EXPECT_EQ(graph.log.ran(), (std::vector<int>{2, 3, 5, 7, 8, 1}));

    // Once the run is over the executor is free for the next slice.
    graph.log.count = 0;
    runSlice(graph.root, context);
    EXPECT_EQ(executor.runs, 2);
    EXPECT_EQ(graph.log.count, 6u);
}

TEST(ModuleNodeTest, AFlattenedListBeyondTheExecutorsTableRunsSerially)
{
    RunLog log;
    TestModule root({.flattens = true});
    for (int i = 0; i < ComponentExecutor::capacity + 1; ++i)
        root.add(new Leaf(i, &log));
    OrderingExecutor executor;
    BlockContext context;
    context.executor = &executor;
    runSlice(root, context);
    EXPECT_EQ(executor.runs, 0);
    ASSERT_EQ(log.count, static_cast<std::size_t>(ComponentExecutor::capacity + 1));
    EXPECT_EQ(log.ids[1024], 1024);

    // At the capacity itself the executor takes the list.
    log.count = 0;
    ComponentNode* removed = root.lists[0][0];
    root.remove(removed);
    delete removed;
    runSlice(root, context);
    EXPECT_EQ(executor.runs, 1);
    EXPECT_EQ(log.count, static_cast<std::size_t>(ComponentExecutor::capacity));
}

TEST(ModuleNodeTest, ChildCommandsAttachAndDetachTheChildren)
{
    RunLog log;
    TestModule module({.lists = 2, .rejectedRelation = 1});
    Leaf* accepted = module.add(new Leaf(1, &log), 0);
    EXPECT_EQ(accepted->parent(), &module);
    EXPECT_EQ(accepted->getParent(), &module);
    EXPECT_EQ(accepted->insertedInto, &module);
    EXPECT_FALSE(accepted->processFunction().isNone());

    Leaf* rejected = module.add(new Leaf(2, &log), 1);
    EXPECT_EQ(rejected->parent(), nullptr);
    EXPECT_EQ(rejected->insertedInto, nullptr);
    EXPECT_EQ(module.lists[1].size(), 1u); // the module's own list operation still ran

    module.childRemoved(0, accepted, 0);
    EXPECT_EQ(accepted->removingFrom, &module);
    EXPECT_EQ(accepted->parent(), nullptr);
    EXPECT_TRUE(module.lists[0].empty());
    delete accepted; // a removed node belongs to the model thread's clean-up

    Leaf* first = module.add(new Leaf(3, &log), 0);
    Leaf* second = module.add(new Leaf(4, &log), 0);
    module.relationCleared(0);
    EXPECT_TRUE(module.lists[0].empty());
    for (Leaf* leaf : {first, second}) {
        EXPECT_EQ(leaf->parent(), nullptr);
        EXPECT_EQ(leaf->removingFrom, &module);
        delete leaf;
    }
    module.relationCleared(2); // no such list: only the module's own clear
}

TEST(EngineObjectNodeTest, QueriesClimbToTheFirstNodeThatAnswers)
{
    RunLog log;
    TestModule root({});
    auto* answering = root.add(new TestModule({.answersQuery = true}));
    auto* plain = answering->add(new TestModule({}));
    Leaf* leaf = plain->add(new Leaf(1, &log));
    EXPECT_EQ(leaf->queryParentChain(), answering);
    EXPECT_EQ(root.queryParentChain(), nullptr);
    EXPECT_EQ(leaf->getParentNode(), plain);
}

TEST(EngineObjectNodeTest, DumpPrintsTheTreeWithThreeSpacesPerLevel)
{
    RunLog log;
    TestModule root({.lists = 2});
    auto* inner = root.add(new TestModule({}), 0);
    inner->add(new Leaf(1, &log));
    root.add(new Leaf(2, &log), 1);
    testing::internal::CaptureStdout();
    root.dump(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kvl::mirror::nodetest::TestModule\n"
                                                      "   kvl::mirror::nodetest::TestModule\n"
                                                      "      kvl::mirror::nodetest::Leaf\n"
                                                      "   kvl::mirror::nodetest::Leaf\n");
}

TEST(EngineObjectNodeTest, OperationsANodeClassMustNotReachAreFatal)
{
    RunLog log;
    Leaf component(1, &log);
    EngineObjectNode plain(nullptr);
    EXPECT_DEATH(plain.getOutport(0), "Not implemented: This object is not connectable!");
    EXPECT_DEATH(plain.connectInport(0, nullptr), "Not implemented: This object is not connectable!");
    EXPECT_DEATH(component.getOutport(0), "Not implemented: This component has no overridden outport!");
    EXPECT_DEATH(component.connectInport(0, nullptr), "Not implemented: This component has no ports!");
    EXPECT_DEATH(plain.childInserted(0, &component, 0), "Not implemented");
    EXPECT_DEATH(plain.childRemoved(0, &component, 0), "Not implemented");
    EXPECT_DEATH(plain.relationCleared(0), "Not implemented");
}

TEST(ComponentNodeTest, StartsActiveWithoutPortsOrVoices)
{
    RunLog log;
    Leaf component(1, &log);
    EXPECT_TRUE(component.isActive());
    component.deactivate();
    EXPECT_FALSE(component.isActive());
    component.activate();
    EXPECT_TRUE(component.isActive());
    EXPECT_EQ(component.inportCount(), 0);
    EXPECT_EQ(component.outportKind(0), engine::PortKind::none);
    EXPECT_TRUE(component.getDependencies().empty());
    EXPECT_FALSE(component.isModuleNode());
    EXPECT_EQ(component.rateShift(), 0);
    EXPECT_EQ(component.getCreationParameters().voiceCount, 0);
}

// The framework's own slice path: nothing allocates once the graph is built and synchronised.
TEST(ModuleNodeTest, SlicesAllocateNothing)
{
    NestedGraph flattened;
    TestModule ordered({.lists = 2});
    RunLog log;
    for (int i = 0; i < 32; ++i)
        ordered.add(new Leaf(i, &log), i % 2);
    OrderingExecutor executor;
    BlockContext context;
    for (ModuleNode* module : std::initializer_list<ModuleNode*>{&flattened.root, &ordered}) {
        module->installRunOrders();
        module->attach(nullptr);
    }

    engine::testsupport::AllocationTrap trap;
    for (int slice = 0; slice < 100; ++slice) {
        flattened.log.count = 0;
        log.count = 0;
        flattened.root.processFunction()(context);
        ordered.processFunction()(context);
    }
    context.executor = &executor;
    for (int slice = 0; slice < 100; ++slice) {
        flattened.log.count = 0;
        flattened.root.processFunction()(context);
    }
    EXPECT_EQ(trap.allocations(), 0) << trap.report();
    EXPECT_EQ(flattened.log.count, 4u);
    EXPECT_EQ(executor.runs, 100);
}

} // namespace kvl::mirror::nodetest
