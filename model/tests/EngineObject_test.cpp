// Engine objects on the model side: nodes made once on demand, attribute messages and relationship
// changes posted to them through the engine command queue, and released components kept alive
// until the audio thread has let go of their nodes.

#include "EngineTestModel.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/IntObserverAtom.h"
#include "kavel_core/KavelCoreModule.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/EngineObjectNode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using engine::Arguments;
using kvl::core::EngineObject;
using kvl::mirror::EngineCommandQueue;
using kvl::mirror::EngineContext;
using kvl::mirror::EngineObjectNode;

// What the objects and nodes of one test did, in order.
struct Log
{
    std::vector<std::string> lines;
    void add(std::string line) { lines.push_back(std::move(line)); }
    bool has(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

class TestNode : public EngineObjectNode
{
public:
    TestNode(EngineObject* object, std::string name, Log* log)
        : EngineObjectNode(object), name_(std::move(name)), log_(log)
    {
    }
    ~TestNode() override
    {
        log_->add("node " + name_ + " deleted");
        for (EngineObjectNode* child : owned_)
            delete child;
    }

    void prepare() override { log_->add("node " + name_ + " prepared"); }
    void applyAttribute(std::int32_t messageId, Arguments* arguments) override
    {
        log_->add("node " + name_ + " message " + std::to_string(messageId) + " " +
                  std::to_string(arguments->int32At(0)));
    }
    void childInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override
    {
        log_->add("node " + name_ + " inserted " + nameOf(child) + " in " + std::to_string(relation) +
                  " at " + std::to_string(index));
    }
    void childRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override
    {
        log_->add("node " + name_ + " removed " + nameOf(child) + " from " + std::to_string(relation) +
                  " at " + std::to_string(index));
    }
    void relationCleared(std::int32_t relation) override
    {
        log_->add("node " + name_ + " cleared " + std::to_string(relation));
    }
    void removed() override { log_->add("node " + name_ + " let go"); }

    // Deleted with this node, as a parent node deletes its children.
    void own(EngineObjectNode* child) { owned_.push_back(child); }

private:
    static std::string nameOf(EngineObjectNode* node)
    {
        return node ? static_cast<TestNode*>(node)->name_ : "no node";
    }

    std::string name_;
    Log* log_;
    std::vector<EngineObjectNode*> owned_;
};

// A concrete component of the core module with a node class for the tests; the relationship hooks
// are opened up so that the test plays the part of a class whose node keeps children.
class TestAtom : public kvl::core::IntObserverAtom
{
public:
    // makesNode false: a class that makes no node, as some components are.
    TestAtom(std::string name, Log* log, bool makesNode = true)
        : name_(std::move(name)), log_(log), makesNode_(makesNode)
    {
    }
    ~TestAtom() override { log_->add(name_ + " deleted"); }

    kvl::mirror::EngineObjectNode* createEngineNode() override
    {
        log_->add(name_ + " node created");
        return makesNode_ ? new TestNode(this, name_, log_) : nullptr;
    }
    void engineNodeCreated(EngineObjectNode*) override { log_->add(name_ + " node announced"); }

    using EngineObject::postChildInserted;
    using EngineObject::postChildRemoved;
    using EngineObject::postRelationCleared;

    // Another component kept alive by this one, released when this one is deleted.
    SmartPtr<TestAtom> keeps;

private:
    std::string name_;
    Log* log_;
    bool makesNode_;
};

// The engine object below an atom: the atom's analysis helper.
class TestHelper : public kvl::core::EngineSharedMemoryHelper
{
public:
    explicit TestHelper(Log* log) : log_(log) {}
    void handleEngineAction(std::int32_t code, Arguments*) override
    {
        log_->add("helper action " + std::to_string(code));
    }

private:
    Log* log_;
};

// An object of a document whose engine is reached through `context`.
template <class T, class... Args> SmartPtr<T> makeIn(EngineContext& context, Args&&... args)
{
    engineModel();
    SmartPtr<T> object(new T(std::forward<Args>(args)...));
    object->bindRelationships();
    object->setEngineContext(&context);
    return object;
}

// An engine exists and its queue takes the model thread's posts.
class EngineObjectTest : public ::testing::Test
{
protected:
    void SetUp() override { context.attach(&queue); }
    void TearDown() override
    {
        // The test's objects are gone: their nodes come back and are deleted with them.
        runSlice();
        context.detach(&queue);
    }
    template <class T, class... Args> SmartPtr<T> make(Args&&... args)
    {
        return makeIn<T>(context, std::forward<Args>(args)...);
    }
    // The audio thread's starts of a slice and of the next one (which hands the batch back), then
    // the model thread's next update cycle.
    void runSlice()
    {
        queue.commitBatch();
        queue.drainBatches();
        queue.drainBatches();
        queue.runModelActions();
    }

    Log log;
    EngineCommandQueue queue;
    EngineContext context;
};

TEST_F(EngineObjectTest, theNodeIsCreatedOnceOnFirstRequest)
{
    auto atom = make<TestAtom>("a", &log);
    EXPECT_EQ(atom->engineNodeIfCreated(), nullptr);
    EngineObjectNode* node = atom->getEngineNode();
    EXPECT_EQ(atom->getEngineNode(), node);
    EXPECT_EQ(atom->engineNodeIfCreated(), node);
    EXPECT_EQ(node->modelObject(), atom.get());
    EXPECT_EQ(log.lines, (std::vector<std::string>{"a node created", "a node announced"}));
    EXPECT_TRUE(atom->isInEngine());
}

TEST_F(EngineObjectTest, attributeMessagesReachOnlyANodeThatExists)
{
    auto atom = make<TestAtom>("a", &log);
    atom->postAttributeChange(0x40000000 + 4828, Arguments::withInt32(5));
    EXPECT_EQ(atom->engineNodeIfCreated(), nullptr) << "posting creates no node";
    EXPECT_FALSE(queue.isBatchOpen());

    atom->getEngineNode();
    atom->postAttributeChange(7, Arguments::withInt32(5));
    EXPECT_FALSE(log.has("node a message 7 5")) << "applied on the audio thread, not at once";
    runSlice();
    EXPECT_TRUE(log.has("node a message 7 5"));

    // Without a queue to post to the arguments are dropped (the sanitizers see them freed).
    context.detach(&queue);
    atom->postAttributeChange(8, Arguments::withInt32(6));
    context.attach(&queue);
    runSlice();
    EXPECT_FALSE(log.has("node a message 8 6"));
}

TEST_F(EngineObjectTest, aReleasedComponentLivesUntilItsNodeComesBack)
{
    auto atom = make<TestAtom>("a", &log);
    atom->getEngineNode();
    atom = nullptr;
    EXPECT_FALSE(log.has("a deleted"));
    EXPECT_EQ(queue.removedComponentCount(), 1);

    queue.commitBatch();
    queue.runModelActions();
    EXPECT_FALSE(log.has("a deleted")) << "the audio thread has not applied the removal yet";
    queue.drainBatches();
    EXPECT_TRUE(log.has("node a let go"));
    queue.runModelActions();
    EXPECT_FALSE(log.has("a deleted")) << "the slice after the removal still runs with the node";
    queue.drainBatches();
    queue.runModelActions();
    EXPECT_EQ(log.lines.back(), "node a deleted");
    EXPECT_TRUE(log.has("a deleted"));
    EXPECT_EQ(queue.removedComponentCount(), 0);
}

TEST_F(EngineObjectTest, withoutANodeOrAnEngineTheObjectGoesAtOnce)
{
    auto plain = make<TestAtom>("plain", &log);
    plain = nullptr;
    EXPECT_TRUE(log.has("plain deleted"));

    auto atom = make<TestAtom>("a", &log);
    EngineObjectNode* node = atom->getEngineNode();
    context.detach(&queue);
    atom = nullptr;
    EXPECT_TRUE(log.has("a deleted"));
    EXPECT_EQ(queue.removedComponentCount(), 0);
    EXPECT_FALSE(queue.isBatchOpen());
    delete node; // no graph owns it here
}

TEST_F(EngineObjectTest, componentsReleasedWhileTheQueueDeletesGoAtOnce)
{
    auto parent = make<TestAtom>("parent", &log);
    auto child = make<TestAtom>("child", &log);
    static_cast<TestNode*>(parent->getEngineNode())->own(child->getEngineNode());
    parent->keeps = child;
    child = nullptr;
    parent = nullptr;
    EXPECT_EQ(queue.removedComponentCount(), 1);
    runSlice();
    // The parent's deletion released the child, which did not wait for another round trip.
    EXPECT_TRUE(log.has("parent deleted"));
    EXPECT_TRUE(log.has("child deleted"));
    EXPECT_EQ(queue.removedComponentCount(), 0);
    EXPECT_FALSE(queue.isBatchOpen());
}

TEST_F(EngineObjectTest, actionsForARemovedSubtreeAreDropped)
{
    auto atom = make<TestAtom>("a", &log);
    auto helper = make<TestHelper>(&log);
    kvl::core::KavelCoreModule::get()->intObserverAtomClass->engineAnalysisHelper->storeTarget(atom.get(),
                                                                                               helper.get());
    EXPECT_TRUE(helper->liesWithin(atom.get()));
    EXPECT_FALSE(atom->liesWithin(helper.get()));
    EXPECT_TRUE(helper->isInEngine());

    queue.postModelAction(helper.get(), 1, nullptr);
    queue.runModelActions();
    EXPECT_TRUE(log.has("helper action 1"));

    atom->getEngineNode();
    queue.postModelAction(helper.get(), 2, nullptr);
    helper = nullptr; // the atom holds it
    atom = nullptr;
    runSlice();
    EXPECT_FALSE(log.has("helper action 2"));
    EXPECT_TRUE(log.has("a deleted"));
}

TEST_F(EngineObjectTest, relationshipHooksPostChildChangesToTheOwnNode)
{
    auto parent = make<TestAtom>("parent", &log);
    auto child = make<TestAtom>("child", &log);
    parent->postChildInserted(2, child.get(), 0, true);
    parent->postRelationCleared(2);
    EXPECT_EQ(child->engineNodeIfCreated(), nullptr) << "no node of its own, no child nodes";
    EXPECT_FALSE(queue.isBatchOpen());

    parent->getEngineNode();
    parent->postChildInserted(2, child.get(), 0, true);
    parent->postChildRemoved(2, child.get(), 0);
    parent->postRelationCleared(2);
    runSlice();
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"parent node created", "parent node announced", "child node created",
                                        "child node announced", "node child prepared",
                                        "node parent inserted child in 2 at 0",
                                        "node parent removed child from 2 at 0", "node parent cleared 2"}));
}

// Both ways of filling a list pass over a null item and an item whose class makes no node: the
// node is never handed a null child (a module that takes every child would attach it), and the
// others keep their model indices.
TEST_F(EngineObjectTest, aNewNodeFillsItsListsFromTheModelDirectly)
{
    auto parent = make<TestAtom>("parent", &log);
    auto first = make<TestAtom>("first", &log);
    auto nodeless = make<TestAtom>("nodeless", &log, false);
    auto second = make<TestAtom>("second", &log);
    auto* node = static_cast<TestNode*>(parent->getEngineNode());
    const std::vector<TestAtom*> items{first.get(), nullptr, nodeless.get(), second.get()};
    node->createChildNodes(3, items);
    kvl::core::createChildNodesFrom(*node, 4, std::int32_t(items.size()),
                                    [&](std::int32_t i) { return items[std::size_t(i)]; });
    std::vector<std::string> inserted;
    for (const std::string& line : log.lines)
        if (line.find(" inserted ") != std::string::npos)
            inserted.push_back(line);
    EXPECT_EQ(inserted, (std::vector<std::string>{"node parent inserted first in 3 at 0",
                                                  "node parent inserted second in 3 at 3",
                                                  "node parent inserted first in 4 at 0",
                                                  "node parent inserted second in 4 at 3"}));
    EXPECT_EQ(nodeless->engineNodeIfCreated(), nullptr);
    EXPECT_FALSE(queue.isBatchOpen()) << "not through the queue";
}

// Two documents, each with an engine: every object posts to its own document's queue, and a child
// without a context of its own takes its parent's.
TEST_F(EngineObjectTest, objectsOfTwoDocumentsPostToTheirOwnEngines)
{
    EngineCommandQueue otherQueue;
    EngineContext otherContext;
    otherContext.attach(&otherQueue);
    auto here = make<TestAtom>("here", &log);
    auto there = makeIn<TestAtom>(otherContext, "there", &log);
    here->getEngineNode();
    there->getEngineNode();
    here->postAttributeChange(1, Arguments::withInt32(10));
    there->postAttributeChange(2, Arguments::withInt32(20));
    EXPECT_TRUE(queue.isBatchOpen());
    EXPECT_TRUE(otherQueue.isBatchOpen());

    otherQueue.commitBatch();
    otherQueue.drainBatches();
    EXPECT_TRUE(log.has("node there message 2 20"));
    EXPECT_FALSE(log.has("node here message 1 10"));
    runSlice();
    EXPECT_TRUE(log.has("node here message 1 10"));

    // Released, each waits for its own engine's audio thread.
    there = nullptr;
    EXPECT_EQ(otherQueue.removedComponentCount(), 1);
    EXPECT_EQ(queue.removedComponentCount(), 0);
    otherQueue.commitBatch();
    otherQueue.drainBatches();
    otherQueue.drainBatches();
    otherQueue.runModelActions();
    EXPECT_TRUE(log.has("there deleted"));
}

} // namespace
} // namespace model::test
