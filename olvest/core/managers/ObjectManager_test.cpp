/*
 * Checks an object manager's id map, nested transactions, deferred callbacks, stopping and
 * invariant checks on small trees of nodes. The fixture gives a four-node tree to a manager with
 * its own thread; bodies reach that thread through inTransaction or queueAction, and the test
 * waits before it looks at what they changed. Because execAndWait may wake its caller while the
 * enclosing transaction is still ending, the transaction log is read after stop. Two tests share
 * an EventDrivenThread of their own instead, and the invariant test calls tick directly.
 */
#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/managers/EventDrivenThread.h"
#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/managers/ObjectManagerAdapter.h"
#include "olvest/core/objects/ModelChangeListener.h"
#include "olvest/core/relationships/RelationshipField.h"
#include "olvest/core/testing/FunctionAction.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using test::FunctionRunnable;
using test::Node;

// Declaring run(ObjectManager*) hides the inherited run without arguments; the using declaration
// makes that overload callable on this type again.
class FunctionAction : public ObjectManagerAction
{
public:
    explicit FunctionAction(std::function<void(ObjectManager*)> body) : body_(std::move(body)) {}
    void run(ObjectManager* manager) override { body_(manager); }
    using ObjectManagerAction::run;

private:
    std::function<void(ObjectManager*)> body_;
};

// Writes "begin <depth>" and "end <depth>" as the manager tells it.
class TransactionLog : public ObjectManagerAdapter
{
public:
    // The manager raises its depth after this call and lowers it before changesEnded, so both
    // lines of one transaction carry the same number, 0 for the outermost.
    void changesBegun(ObjectManager* manager) override
    {
        log.push_back("begin " + std::to_string(manager->getChangeDepth()));
    }
    void changesEnded(ObjectManager* manager) override
    {
        log.push_back("end " + std::to_string(manager->getChangeDepth()));
    }
    void managerStopped(ObjectManager*) override { log.push_back("stopped"); }

    // Filled on the manager's thread without a lock; read it once the manager has stopped.
    std::vector<std::string> log;
};

// A tree with ids: root 1 { child 2 { items 3, 4 } }, on a manager with its own thread.
class ObjectManagerTest : public testing::Test
{
protected:
    // The tree is complete before the manager gets it, so ids 2 to 4 are found only if
    // registration walks down from the root.
    ObjectManagerTest()
    {
        root = node(1);
        child = node(2);
        first = node(3);
        second = node(4);
        child->insertItem(first.get(), 0);
        child->insertItem(second.get(), 1);
        root->setChild(child.get());
        manager = DefaultObjectManager::create(root.get());
        listener = base::core::makeCounted<TransactionLog>();
        manager->addListener(listener.get());
    }
    // Tests that stop the manager themselves are skipped here; for the others the manager's thread
    // must be done before the members it works on are destroyed.
    ~ObjectManagerTest() override
    {
        if (!manager->isStopped())
            manager->stop();
    }

    SmartPtr<Node> node(std::int32_t id)
    {
        SmartPtr<Node> object = model.newNode();
        object->setObjectId(id);
        return object;
    }
    // Runs body as one transaction on the manager's thread and waits for it.
    void inTransaction(std::function<void(ObjectManager*)> body)
    {
        // The action can live on the stack, and body can capture locals by reference, because
        // execAndWait returns only after the body has run or thrown.
        FunctionAction action(std::move(body));
        manager->execAndWait(&action);
    }

    // Members are destroyed in reverse order: the manager goes before the nodes, and the model
    // goes last.
    test::TestModel model;
    SmartPtr<Node> root, child, first, second;
    SmartPtr<DefaultObjectManager> manager;
    SmartPtr<TransactionLog> listener;
};

TEST_F(ObjectManagerTest, RegistersTheTreeAndFindsItsManager)
{
    for (std::int32_t id : {1, 2, 3, 4})
        EXPECT_NE(manager->findObjectById(id), nullptr) << id;
    EXPECT_EQ(manager->findObjectById(3), first.get());
    EXPECT_EQ(manager->findObjectById(5), nullptr);
    EXPECT_EQ(ObjectManager::forObject(second.get()), manager.get());
    // A property handle is no tree node itself; its manager is found through the object that owns
    // it.
    EXPECT_EQ(ObjectManager::forObject(first->getPropertyById(14).get()), manager.get());
    SmartPtr<Node> outside = node(9);
    EXPECT_EQ(ObjectManager::forObject(outside.get()), nullptr);
}

TEST_F(ObjectManagerTest, IdsSurviveATakingOutAndVanishOnDelete)
{
    inTransaction([&](ObjectManager* m) {
        // Taken out without delete: still findable, also after it is put elsewhere.
        relationship_field::TargetOf<SmartPtr<Node>>::Type* none = nullptr;
        // The false for deleteOld makes this a taking-out: child leaves the tree but the manager
        // keeps it, with ids 2, 3 and 4.
        setOneToOneTarget(root.get(), &root->childHandle, root->child, none, false);
        EXPECT_EQ(m->findObjectById(2), child.get());
        EXPECT_EQ(m->findObjectById(3), first.get());
        // Changes inside the detached subtree still reach the manager.
        SmartPtr<Node> added = node(7);
        // Index 2 is the end of the list, after items 3 and 4. The root no longer reaches child
        // here, so id 7 gets registered only if the manager still listens inside the detached
        // subtree.
        child->insertItem(added.get(), 2);
        EXPECT_EQ(m->findObjectById(7), added.get());
        // Child returns through another relationship, the root's item list instead of its child
        // member; the id map does not care which strong relationship holds an object.
        root->insertItem(child.get(), 0);
        EXPECT_EQ(m->findObjectById(2), child.get());
    });
    inTransaction([&](ObjectManager* m) {
        // The fixture's counted pointer is given up before the removal, so the count tested below
        // comes from elsewhere, namely the manager's hold on deleted objects. The raw pointer is
        // good only until this transaction ends.
        Node* removed = first.get();
        first.reset();
        child->removeItem(0, true);
        // Gone from the map at once, alive until the transaction ends.
        EXPECT_EQ(m->findObjectById(3), nullptr);
        EXPECT_GT(removed->referenceCount(), 0);
        // The list was 3, 4, 7 and is now 4, 7, so index 0 names item 4. Taken out without
        // deletion, it keeps its id.
        child->removeItem(0, false);
        EXPECT_EQ(m->findObjectById(4), second.get());
    });
    inTransaction([&](ObjectManager* m) {
        // Only item 7 is left in the list; clearing counts as deletion, so its id goes at once.
        child->clearItems();
        EXPECT_EQ(m->findObjectById(7), nullptr);
        // Weak links do not change the map.
        SmartPtr<Node> elsewhere = node(50);
        setOneToOneTarget(root.get(), &root->linkHandle, root->link, elsewhere.get());
        EXPECT_EQ(m->findObjectById(50), nullptr);
        // The body's own reference to node 50 ends with the body, so the link is emptied first.
        setOneToOneTarget(root.get(), &root->linkHandle, root->link, static_cast<Node*>(nullptr));
    });
    EXPECT_EQ(manager->findObjectById(2), child.get());
}

TEST_F(ObjectManagerTest, ListenersHearNestedTransactionsAtTheOuterDepth)
{
    inTransaction([&](ObjectManager* m) {
        FunctionAction inner([](ObjectManager*) {});
        // Sets what queueAction would have set, since the inner action goes straight to runAction.
        // That call opens the third level, depth 2 in the log, inside execAndWait's and the outer
        // action's.
        inner.setManager(m);
        m->runAction(&inner);
    });
    // execAndWait wakes its caller inside its own transaction: read the log once the manager is
    // idle. execAndWait's own transaction, the action's, the inner one, then the stop.
    manager->stop();
    EXPECT_EQ(listener->log, (std::vector<std::string>{"begin 0", "begin 1", "begin 2", "end 2", "end 1",
                                                       "end 0", "begin 0", "stopped", "end 0"}));
    EXPECT_EQ(manager->getChangeDepth(), 0);
}

TEST_F(ObjectManagerTest, AThrowingActionEndsItsTransactionAndLeavesTheManagerUsable)
{
    // The manager's thread reports an escaped exception on stderr; the text is caught here to be
    // checked and kept out of the test output.
    testing::internal::CaptureStderr();
    manager->queueAction(std::make_unique<FunctionAction>(
        [](ObjectManager*) { throw base::core::IOException("broken action"); }));
    bool ran = false;
    inTransaction([&](ObjectManager* m) {
        ran = true;
        // Two transactions are open: the one execAndWait runs in and the action's own, nested in
        // it. The depth left by the throwing action would show here as a 3.
        EXPECT_EQ(m->getChangeDepth(), 2);
    });
    manager->stop();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran);
    EXPECT_NE(errors.find("EventDrivenThread crashed: broken action"), std::string::npos) << errors;
    // The first pair belongs to the action that threw, the two nested pairs to inTransaction, the
    // last to the stop. Without the end after the throw, the later begins would start at 1.
    EXPECT_EQ(listener->log, (std::vector<std::string>{"begin 0", "end 0", "begin 0", "begin 1", "end 1",
                                                       "end 0", "begin 0", "stopped", "end 0"}));
    EXPECT_EQ(manager->getChangeDepth(), 0);
}

TEST_F(ObjectManagerTest, DeferredCallbacksRunAtTheNextBoundaryEvenAfterOneThrew)
{
    std::vector<std::string> order;
    testing::internal::CaptureStderr();
    inTransaction([&](ObjectManager* m) {
        // The queue grows while it is being run: with the three callbacks waiting, the one added
        // by the first lands in fourth place.
        m->deferCallback(std::make_unique<FunctionRunnable>([&order, m] {
            order.push_back("first");
            m->deferCallback(
                std::make_unique<FunctionRunnable>([&order] { order.push_back("added by first"); }));
        }));
        m->deferCallback(
            std::make_unique<FunctionRunnable>([] { throw base::core::IOException("broken callback"); }));
        m->deferCallback(
            std::make_unique<FunctionRunnable>([&order] { order.push_back("after the throw"); }));
    });
    // The second callback threw, so the third and the added fourth are still waiting.
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));
    // An empty transaction is enough to give the leftovers their next boundary. The callback that
    // threw is not tried again; it would throw ahead of the others and keep them from running.
    inTransaction([](ObjectManager*) {});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(order, (std::vector<std::string>{"first", "after the throw", "added by first"}));
    manager->stop();
    EXPECT_EQ(manager->getChangeDepth(), 0);
}

TEST_F(ObjectManagerTest, CallbacksDeferredAfterShutdownNeverRun)
{
    bool ran = false, deleted = false;
    // Shutdown marks the request before it returns, so the callback below is already too late,
    // even if the manager has not stopped yet.
    manager->shutdown();
    manager->deferCallback(std::make_unique<FunctionRunnable>([&ran] { ran = true; }, &deleted));
    manager->waitUntilStopped();
    EXPECT_FALSE(ran);
    // Discarding includes destroying: the runnable reports its own end through the pointer passed
    // with it, so a callback merely left in the queue would fail here.
    EXPECT_TRUE(deleted);
}

TEST_F(ObjectManagerTest, StopElsewhereWaitsForQueuedWork)
{
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i)
        manager->queueAction(std::make_unique<FunctionAction>([&ran](ObjectManager*) { ++ran; }));
    // The stopping action queues up behind the fifty, so all of them run before stop returns.
    manager->stop();
    EXPECT_EQ(ran.load(), 50);
    EXPECT_TRUE(manager->isStopped());
    EXPECT_EQ(listener->log.back(), "end 0");
    // The stop is a transaction too: managerStopped is told inside it, which puts "stopped" just
    // before the final "end 0".
    EXPECT_EQ(listener->log[listener->log.size() - 2], "stopped");
}

TEST_F(ObjectManagerTest, StopOnTheManagerThreadReturnsAtOnce)
{
    bool stoppedInside = false;
    manager->queueAction(std::make_unique<FunctionAction>([&stoppedInside](ObjectManager* m) {
        // Waiting here would block the very thread that has to do the stopping, so stop acts
        // directly and the flag is set when it returns.
        m->stop();
        stoppedInside = m->isStopped();
    }));
    // Waiters are woken after the transaction, so stoppedInside has been written by the time it is
    // read.
    manager->waitUntilStopped();
    EXPECT_TRUE(stoppedInside);
}

TEST_F(ObjectManagerTest, ManyThreadsExecAndWaitAtOnce)
{
    // With the check off, isOnManagerThread need not tell threads apart, and both expectations
    // about it would mean nothing.
    manager->enableThreadCheck();
    EXPECT_FALSE(root->isOnManagerThread());
    // Deliberately not atomic: the total comes out right only if the manager runs the actions one
    // after another. 8 threads with 200 actions each make 1600.
    int counter = 0; // touched on the manager's thread only
    std::atomic<int> offThread{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                FunctionAction action([&](ObjectManager*) {
                    ++counter;
                    if (!root->isOnManagerThread())
                        ++offThread;
                });
                manager->execAndWait(&action);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 1600);
    EXPECT_EQ(offThread.load(), 0);
}

TEST_F(ObjectManagerTest, SharedThreadRunsTheUpdateCycleOfEveryManager)
{
    struct CountingManager : DefaultObjectManager
    {
        void onUpdateCycle() override { ++cycles; }
        std::atomic<int> cycles{0};
    };
    EventDrivenThread thread("Object Manager", 1);
    thread.setTickPeriod(0.015);
    SmartPtr<Node> otherRoot = node(100);
    SmartPtr<CountingManager> a(new CountingManager()), b(new CountingManager());
    // Both managers join the thread before it starts, so its first cycles can already serve both.
    a->setRootOnThread(otherRoot.get(), &thread);
    SmartPtr<Node> thirdRoot = node(200);
    b->setRootOnThread(thirdRoot.get(), &thread);
    thread.start();
    // Wait for the cycles rather than a fixed time: a loaded machine may wake the thread late.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((a->cycles.load() < 3 || b->cycles.load() < 3) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The managers stop while the thread still runs, because stop waits for an action that this
    // thread has to execute; quitting first would leave it waiting.
    a->stop();
    b->stop();
    thread.quit();
    EXPECT_GE(a->cycles.load(), 3);
    EXPECT_GE(b->cycles.load(), 3);
    EXPECT_EQ(a->getThread(), &thread);
    // Released by hand while both roots and the thread still exist; at the end of the scope
    // thirdRoot, declared later, would go before the managers.
    a.reset();
    b.reset();
}

// A manager dropped while its shared thread runs on: once its destructor has left the update
// cycle, the thread calls it no more, though the rest of the object is still being destroyed.
TEST_F(ObjectManagerTest, AManagerThatLeftTheUpdateCycleIsNotCalledWhileItGoes)
{
    // Lives outside the manager, since the counts are read after the manager has been destroyed.
    struct Counts
    {
        std::atomic<int> cycles{0};
        std::atomic<bool> going{false};
        std::atomic<int> late{0};
    };
    struct LeavingManager : DefaultObjectManager
    {
        explicit LeavingManager(Counts& counts) : counts(counts) {}
        ~LeavingManager() override
        {
            // Leaving comes before the flag: a cycle that runs until then is legitimate, and one
            // counted after it is late.
            leaveUpdateCycle();
            counts.going = true;
            // Several of the thread's ticks, any of which would call a manager still in the cycle.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        void onUpdateCycle() override
        {
            ++counts.cycles;
            if (counts.going)
                ++counts.late;
        }
        Counts& counts;
    };
    EventDrivenThread thread("Object Manager", 1);
    thread.setTickPeriod(0.001);
    Counts counts;
    SmartPtr<Node> otherRoot = node(100);
    SmartPtr<LeavingManager> manager(new LeavingManager(counts));
    manager->setRootOnThread(otherRoot.get(), &thread);
    thread.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (counts.cycles.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Without cycles beforehand, a late count of zero would prove nothing, so the test ends here
    // in that case.
    ASSERT_GE(counts.cycles.load(), 3);
    // Runs the destructor on the test thread while the shared thread goes on ticking; after quit
    // there would be no ticks left to catch.
    manager.reset();
    thread.quit();
    EXPECT_EQ(counts.late.load(), 0);
}

// Counts the changes it hears; used on one manager's thread only.
class CountingListener : public ModelChangeListener
{
public:
    void oneToOneChanged(Relationship*, ModelObject*, bool) override { ++changes; }
    void itemInserted(Relationship*, ModelObject*, std::int32_t) override { ++changes; }
    void itemRemoved(Relationship*, ModelObject*, std::int32_t, bool) override { ++changes; }
    void allItemsRemoved(Relationship*) override { ++changes; }
    int changes = 0;
};

TEST(ObjectManagerThreads, ManagersOnTheirOwnThreadsChangeListenersOfTheirOwnTreesAtOnce)
{
    // Listeners live with their objects: two trees share nothing, so their managers' threads may
    // register and unregister at the same time (ThreadSanitizer checks it in the threads build).
    constexpr int trees = 2;
    constexpr int rounds = 300;
    constexpr int items = 20;
    test::TestModel model;
    std::vector<SmartPtr<Node>> roots;
    std::vector<SmartPtr<DefaultObjectManager>> managers;
    // Sized once and not grown afterwards, so the addresses handed to the items stay valid.
    std::vector<CountingListener> listeners(trees);
    for (int t = 0; t < trees; ++t) {
        roots.push_back(model.newNode());
        for (int i = 0; i < items; ++i)
            roots[t]->insertItem(model.newNode().get(), i);
        managers.push_back(DefaultObjectManager::create(roots[t].get()));
    }
    for (int round = 0; round < rounds; ++round) {
        for (int t = 0; t < trees; ++t) {
            // The tree number is captured by value because the loop moves on before the action
            // runs; everything else is captured by reference and outlives the stops below.
            managers[t]->queueAction(std::make_unique<FunctionAction>([&, t](ObjectManager*) {
                Node* root = roots[t].get();
                for (const auto& item : root->items)
                    item->addModelChangeListener(&listeners[t]);
                // Each setChild is one change heard by the item's listener, 20 a round. The
                // listener comes off again at the end, so every round starts with none registered.
                for (const auto& item : root->items)
                    item->setChild(model.newNode().get());
                for (const auto& item : root->items)
                    item->removeModelChangeListener(&listeners[t]);
            }));
        }
    }
    for (auto& manager : managers)
        manager->stop();
    // Stop has waited for all queued rounds, so the plain counters can be read: 300 rounds of 20
    // items give 6000 for each tree.
    for (int t = 0; t < trees; ++t)
        EXPECT_EQ(listeners[t].changes, rounds * items) << t;
}

// Counts its validations.
class CountingNode : public Node
{
public:
    using Node::Node;
    void validate() override
    {
        ++validations;
        Node::validate();
    }
    int validations = 0;
};

TEST(ObjectManagerInvariants, TickChecksAtMostOncePerIntervalAndOnlyWhenAsked)
{
    // The flag can be a plain bool, as this test calls tick and changes the flag on the same
    // thread.
    struct Manager : DefaultObjectManager
    {
        bool shouldCheckInvariants() const override { return check; }
        bool check = true;
    };
    test::TestModel model;
    // Made by hand because the model's newNode would give plain nodes; the relationships are bound
    // before setChild uses them.
    SmartPtr<CountingNode> root(new CountingNode(model.module->nodeClass.get()));
    root->bindRelationships();
    SmartPtr<CountingNode> leaf(new CountingNode(model.module->nodeClass.get()));
    leaf->bindRelationships();
    root->setChild(leaf.get());
    EventDrivenThread thread("unused", 3); // outlives the manager
    SmartPtr<Manager> manager(new Manager());
    manager->setRootOnThread(root.get(), &thread);
    manager->tick();
    // Comes well within the 200 ms interval after the first tick, so it must not validate again.
    manager->tick();
    EXPECT_EQ(root->validations, 1);
    EXPECT_EQ(leaf->validations, 1);
    manager->check = false;
    // Longer than the 200 ms interval, so only the cleared flag can hold back the next tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(210));
    manager->tick();
    EXPECT_EQ(root->validations, 1);
    manager->check = true;
    // Checks at once: the tick that was turned down by the flag must not have restarted the
    // interval, or the count would stay at 1.
    manager->tick();
    EXPECT_EQ(root->validations, 2);
}

} // namespace
} // namespace olvest::core
