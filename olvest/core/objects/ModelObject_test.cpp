/*
 * Checks a model object's parent links, member lookup, change notification, observer messages and
 * invariant checks on small trees of test nodes. The fixture owns the test model and one list of
 * strings, into which the nodes it makes write the attach, detach and child removal messages they
 * receive. Change listeners keep logs of their own. Order is tested by comparing whole lists, so
 * tests clear them after building a tree and before the step under test.
 */
#include "olvest/core/objects/ModelObject.h"

#include "olvest/core/attributes/Attribute.h"
#include "olvest/core/attributes/AttributeField.h"
#include "olvest/core/objects/InvariantFailedException.h"
#include "olvest/core/objects/ModelChangeListener.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using base::core::String;
using test::Node;

using test::text;

// The cast to Node is unchecked, so only test nodes or null may be passed; null becomes "null",
// which is how a relationship set to nothing appears in a log.
std::string labelOf(ModelObject* object)
{
    return object ? text(static_cast<Node*>(object)->label) : "null";
}

// Writes every notification as one line: "<kind> <relationship owner>.<relationship> <item> ...".
class LoggingListener : public ModelChangeListener
{
public:
    void oneToOneChanged(Relationship* relationship, ModelObject* newTarget, bool deleteOld) override
    {
        add("set " + where(relationship) + " " + labelOf(newTarget) + (deleteOld ? " delete" : ""));
    }
    void itemInserted(Relationship* relationship, ModelObject* item, std::int32_t index) override
    {
        add("insert " + where(relationship) + " " + labelOf(item) + " at " + std::to_string(index));
    }
    void itemRemoved(Relationship* relationship, ModelObject* item, std::int32_t index,
                     bool deleteItem) override
    {
        add("remove " + where(relationship) + " " + labelOf(item) + " at " + std::to_string(index) +
            (deleteItem ? " delete" : ""));
    }
    void allItemsRemoved(Relationship* relationship) override { add("clear " + where(relationship)); }

    std::vector<std::string> log;
    std::string name;

private:
    // Names the relationship by its owner's label, so a line such as "insert leaf.items item at 0"
    // shows where a change began even when the listener sits several levels higher.
    static std::string where(Relationship* relationship)
    {
        return labelOf(relationship->getOwner()) + "." + text(relationship->getName());
    }
    void add(const std::string& line) { log.push_back(name.empty() ? line : name + ": " + line); }
};

class ModelObjectTest : public ::testing::Test
{
protected:
    // Gives the node a plain pointer to the fixture's list, so nodes made here must not outlive
    // the fixture.
    SmartPtr<Node> node(const char* label)
    {
        SmartPtr<Node> result = test.newNode();
        result->label = label;
        result->log = &observed;
        return result;
    }

    test::TestModel test;
    std::vector<std::string> observed;
};

TEST_F(ModelObjectTest, NewObjectIsAnUnnumberedRoot)
{
    SmartPtr<Node> root = node("root");
    EXPECT_EQ(root->getObjectId(), 0);
    EXPECT_EQ(root->getWriteNumber(), -1);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(root->getContainingRelationship(), nullptr);
    EXPECT_EQ(root->getRoot(), root.get());
    EXPECT_EQ(root->getDefinition(), test.module->nodeClass.get());
    EXPECT_EQ(root->getModule(), test.module.get());
    EXPECT_EQ(root->getType(), test.module->nodeClass->getType());
    EXPECT_TRUE(root->isInstanceOf(test.model->getCoreModule()->getObjectClass()));
    EXPECT_FALSE(root->isInstanceOf(test.module->specialNodeClass.get()));
}

TEST_F(ModelObjectTest, ParentLinksFollowTheStrongRelationships)
{
    SmartPtr<Node> root = node("root");
    SmartPtr<test::SpecialNode> middle = test.newSpecialNode();
    middle->label = "middle";
    SmartPtr<Node> leaf = node("leaf");
    SmartPtr<Node> other = node("other");
    root->insertItem(middle.get(), 0);
    middle->setChild(leaf.get());
    leaf->link = root.get(); // weak: no parent link, not a child

    EXPECT_EQ(leaf->getParent(), middle.get());
    EXPECT_EQ(leaf->getContainingRelationship(), &middle->childHandle);
    EXPECT_EQ(middle->getParent(), root.get());
    EXPECT_EQ(leaf->getRoot(), root.get());

    struct Case
    {
        ModelObject* object;
        ModelObject* ancestor;
        bool expected;
    };
    // A descendant lies strictly below its ancestor: an object is not its own descendant, and the
    // relation neither runs upwards nor reaches into another tree.
    const Case cases[] = {
        {leaf.get(), leaf.get(), false}, {leaf.get(), middle.get(), true}, {leaf.get(), root.get(), true},
        {root.get(), leaf.get(), false}, {other.get(), root.get(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->isDescendantOf(c.ancestor), c.expected)
            << labelOf(c.object) << " / " << labelOf(c.ancestor);

    ClassDefinition* special = test.module->specialNodeClass.get();
    EXPECT_TRUE(leaf->hasAncestorOfClass(special));
    EXPECT_EQ(leaf->findAncestorOfClass(special), middle.get());
    // The nearest match wins: middle is a special node, which counts as a node too, so the search
    // stops there and does not reach root.
    EXPECT_EQ(leaf->findAncestorOfClass(test.module->nodeClass.get()), middle.get());
    EXPECT_FALSE(middle->hasAncestorOfClass(special));
    EXPECT_EQ(root->findAncestorOfClass(test.module->nodeClass.get()), nullptr);

    // A member handle's ancestors start at its owner.
    SmartPtr<Property> count = leaf->getPropertyByName("count");
    EXPECT_EQ(count->getParent(), leaf.get());
    EXPECT_EQ(count->getRoot(), root.get());
    EXPECT_TRUE(count->isDescendantOf(leaf.get()));
    EXPECT_EQ(count->findAncestorOfClass(special), middle.get());
}

TEST_F(ModelObjectTest, ChildrenComeFromStrongRelationshipsInMemberOrder)
{
    SmartPtr<Node> root = node("root");
    SmartPtr<Node> a = node("a");
    SmartPtr<Node> b = node("b");
    SmartPtr<Node> c = node("c");
    SmartPtr<Node> d = node("d");
    root->insertItem(a.get(), 0);
    root->insertItem(b.get(), 1);
    a->setChild(c.get());
    b->insertItem(d.get(), 0);
    root->link = d.get();

    std::vector<ModelObject*> children;
    root->getChildren(children); // child is null and skipped; link is weak
    EXPECT_EQ(children, (std::vector<ModelObject*>{a.get(), b.get()}));

    // The handle from node() ends with this statement, so the strong relationship alone keeps the
    // object alive. It is listed first because child precedes items in member order, although it
    // was set last.
    root->setChild(node("first").get());
    children.clear();
    root->getChildren(children);
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(labelOf(children[0]), "first");

    std::vector<ModelObject*> descendants;
    root->getDescendants(descendants);
    std::vector<std::string> labels;
    for (ModelObject* object : descendants)
        labels.push_back(labelOf(object));
    EXPECT_EQ(labels, (std::vector<std::string>{"first", "a", "c", "b", "d"}));
}

TEST_F(ModelObjectTest, MembersAreReachedByIdAndNameThroughNewHandles)
{
    test::TestModel& t = test;
    std::vector<SmartPtr<ModelObject>> objects = {t.newNode(), t.newSpecialNode(), t.newItem()};
    for (const auto& object : objects) {
        // Id 14 belongs to the implicit attribute that is the first member of each of these
        // classes, so the same lookup must work on all three objects.
        SmartPtr<Property> id = object->getPropertyById(14);
        ASSERT_TRUE(id);
        EXPECT_EQ(text(id->getName()), "managed_object_ID");
        EXPECT_EQ(id->getDefinition(), object->getDefinition()->getMembers()[0].get());
    }

    SmartPtr<Node> root = node("root");
    // A lookup by kind answers null when the id or name exists but belongs to a member of another
    // kind; getMemberById also finds the operation.
    EXPECT_FALSE(root->getAttributeById(26)); // a relationship
    EXPECT_TRUE(root->getRelationshipById(26));
    EXPECT_FALSE(root->getPropertyById(29)); // an operation
    SmartPtr<Member> ping = root->getMemberById(29);
    ASSERT_TRUE(ping);
    EXPECT_EQ(text(ping->getName()), "ping");
    EXPECT_FALSE(root->getMemberById(9999));
    EXPECT_FALSE(root->getRelationshipByName("count"));
    EXPECT_TRUE(root->getAttributeByName("count"));

    SmartPtr<Property> first = root->getPropertyById(20);
    SmartPtr<Property> second = root->getPropertyById(20);
    // Each call makes a new handle, so handles are compared with equals: the same member of the
    // same object matches, another member or another object does not.
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first->equals(second.get()));
    EXPECT_FALSE(first->equals(root->getPropertyById(21).get()));
    EXPECT_FALSE(first->equals(node("other")->getPropertyById(20).get()));

    std::vector<SmartPtr<Property>> properties;
    root->getProperties(properties);
    // The counts hang together: 7 attributes and 3 relationships make 10 properties, and the
    // operation ping brings the members to 11. Adding a member to the node class changes them.
    EXPECT_EQ(properties.size(), 10u);
    std::vector<SmartPtr<Attribute>> attributes;
    root->getAttributes(attributes);
    EXPECT_EQ(attributes.size(), 7u);
    std::vector<SmartPtr<Member>> members;
    root->getMembers(members);
    EXPECT_EQ(members.size(), 11u);
    std::vector<SmartPtr<Relationship>> relationships;
    root->getRelationships(relationships);
    EXPECT_EQ(relationships.size(), 3u);
}

TEST_F(ModelObjectTest, ChangesBubbleToTheRootListeners)
{
    SmartPtr<Node> root = node("root");
    SmartPtr<Node> middle = node("middle");
    SmartPtr<Node> leaf = node("leaf");
    SmartPtr<Node> item = node("item");
    root->setChild(middle.get());
    middle->insertItem(leaf.get(), 0);

    LoggingListener rootListener;
    rootListener.name = "root";
    LoggingListener middleListener;
    middleListener.name = "middle";
    root->addModelChangeListener(&rootListener);
    middle->addModelChangeListener(&middleListener);

    // The listeners are registered after the tree is built, so this insert is the first change
    // logged. The six changes all begin at leaf or middle, so both listeners hear each of them.
    leaf->insertItem(item.get(), 0);
    leaf->removeItem(0, false);
    leaf->insertItem(item.get(), 0);
    leaf->clearItems();
    // item can become the child because the clear took it out of leaf's items. The expected line
    // ends in "delete" although leaf had no child before: the flag is reported whether or not
    // there is an old target.
    leaf->setChild(item.get());
    middle->removeItem(0, true);

    const std::vector<std::string> expectedRoot = {
        "root: insert leaf.items item at 0", "root: remove leaf.items item at 0",
        "root: insert leaf.items item at 0", "root: clear leaf.items",
        "root: set leaf.child item delete",  "root: remove middle.items leaf at 0 delete",
    };
    EXPECT_EQ(rootListener.log, expectedRoot);
    EXPECT_EQ(middleListener.log.size(), expectedRoot.size());
    EXPECT_EQ(middleListener.log.front(), "middle: insert leaf.items item at 0");

    // After leaving the tree, changes below leaf reach nobody.
    rootListener.log.clear();
    leaf->setChild(nullptr);
    EXPECT_TRUE(rootListener.log.empty());

    // Objects keep listener pointers uncounted, and these listeners are destroyed before the nodes
    // because they were declared later, so the registrations are taken back first.
    root->removeModelChangeListener(&rootListener);
    middle->removeModelChangeListener(&middleListener);
}

TEST_F(ModelObjectTest, ListenerAddedTwiceIsCalledTwiceAndRemovedOnce)
{
    SmartPtr<Node> root = node("root");
    LoggingListener listener;
    root->addModelChangeListener(&listener);
    root->addModelChangeListener(&listener);
    root->setChild(node("a").get());
    // Two registrations give two lines for one change. After one removal the next change adds a
    // single line, making 3, and after the second removal the count stays at 3.
    EXPECT_EQ(listener.log.size(), 2u);

    root->removeModelChangeListener(&listener);
    root->setChild(node("b").get());
    EXPECT_EQ(listener.log.size(), 3u);

    root->removeModelChangeListener(&listener);
    root->setChild(nullptr);
    EXPECT_EQ(listener.log.size(), 3u);
    // Removing what is not registered is ignored.
    root->removeModelChangeListener(&listener);
}

// A listener that removes itself while it is told: the others of the same change still hear it.
class SelfRemovingListener : public ModelChangeListener
{
public:
    explicit SelfRemovingListener(ModelObject* object) : object_(object) {}
    void oneToOneChanged(Relationship*, ModelObject*, bool) override
    {
        ++calls;
        // Changes the listener list in the middle of its own notification, which works because the
        // notification runs over a copy. On the live list, dropping the first entry would move the
        // second into its place, where it could be skipped.
        object_->removeModelChangeListener(this);
    }
    void itemInserted(Relationship*, ModelObject*, std::int32_t) override {}
    void itemRemoved(Relationship*, ModelObject*, std::int32_t, bool) override {}
    void allItemsRemoved(Relationship*) override {}

    int calls = 0;

private:
    ModelObject* object_;
};

TEST_F(ModelObjectTest, ListenerMayRemoveItselfDuringNotification)
{
    SmartPtr<Node> root = node("root");
    SelfRemovingListener first(root.get());
    LoggingListener second;
    root->addModelChangeListener(&first);
    root->addModelChangeListener(&second);
    root->setChild(node("a").get());
    root->setChild(node("b").get());
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.log.size(), 2u);
    root->removeModelChangeListener(&second);
}

TEST_F(ModelObjectTest, InsertedSubtreeIsAnnouncedToObservingAncestorsDeepestFirst)
{
    SmartPtr<Node> root = node("root");
    root->observing = true;
    SmartPtr<Node> inner = node("inner");
    inner->observing = true;
    root->insertItem(inner.get(), 0);
    observed.clear();

    SmartPtr<Node> branch = node("branch");
    SmartPtr<Node> twig = node("twig");
    SmartPtr<Node> leaf = node("leaf");
    branch->insertItem(twig.get(), 0);
    twig->setChild(leaf.get());
    // One insert at the top of a ready-made subtree announces all three of its objects. The
    // message climbs from inner to root, so inner's three lines come before root's three, each
    // group running leaf, twig, branch.
    inner->insertItem(branch.get(), 0);

    const std::vector<std::string> expected = {
        "attach leaf to inner", "attach twig to inner", "attach branch to inner",
        "attach leaf to root",  "attach twig to root",  "attach branch to root",
    };
    EXPECT_EQ(observed, expected);
}

TEST_F(ModelObjectTest, RemovalsDetachSubtreesFromObservers)
{
    SmartPtr<Node> root = node("root");
    root->observing = true;
    root->observingRemovals = true;
    SmartPtr<Node> a = node("a");
    SmartPtr<Node> b = node("b");
    SmartPtr<Node> c = node("c");
    a->setChild(c.get());
    root->insertItem(a.get(), 0);
    root->insertItem(b.get(), 1);
    observed.clear();

    // b leaves without being deleted, hence "removed" and "detach". The parent hears of its lost
    // child before the child's subtree is told.
    root->removeItem(1, false);
    EXPECT_EQ(observed, (std::vector<std::string>{"child removed b of root", "detach b from root"}));

    observed.clear();
    // Clearing counts as deletion, and c is told before a, which holds it. The test's own handles
    // keep both objects alive, so a can be put back below.
    root->clearItems();
    EXPECT_EQ(observed, (std::vector<std::string>{"child deleted a of root", "delete c from root",
                                                  "delete a from root"}));

    // Replacing a strong one-to-one target detaches the old target's subtree.
    root->setChild(a.get());
    observed.clear();
    // The setter fires before it stores, so the old subtree is fully detached before b is
    // attached.
    root->setChild(b.get());
    EXPECT_EQ(observed, (std::vector<std::string>{"child deleted a of root", "delete c from root",
                                                  "delete a from root", "attach b to root"}));
}

TEST_F(ModelObjectTest, WholeTreeAnnouncementTellsInnerObserversFirst)
{
    SmartPtr<Node> root = node("root");
    SmartPtr<Node> inner = node("inner");
    SmartPtr<Node> leaf = node("leaf");
    root->setChild(inner.get());
    inner->setChild(leaf.get());
    // Observing is switched on only after the tree is built, so its objects have not yet heard of
    // these observers; the walk below tells them in one go.
    root->observing = true;
    inner->observing = true;
    observed.clear();

    root->notifyObserversInSubtree();
    // Lines are grouped by object here, not by observer as after an insert: leaf hears of inner
    // and then of root before inner hears of root.
    EXPECT_EQ(observed, (std::vector<std::string>{"attach leaf to inner", "attach leaf to root",
                                                  "attach inner to root"}));

    // Wider: an observer's items and a plain object's subtree. Every object hears each observer
    // above it once, its own subtree before it, the walk's start nobody.
    SmartPtr<Node> plain = node("plain");
    SmartPtr<Node> below = node("below");
    SmartPtr<Node> item = node("item");
    plain->setChild(below.get());
    inner->insertItem(item.get(), 0);
    root->insertItem(plain.get(), 0);
    observed.clear();
    root->notifyObserversInSubtree();
    // Seven lines: leaf and item hear of two observers each, while inner, below and plain hear of
    // one. plain does not observe, so below gets no line for it.
    EXPECT_EQ(observed,
              (std::vector<std::string>{"attach leaf to inner", "attach leaf to root", "attach item to inner",
                                        "attach item to root", "attach inner to root", "attach below to root",
                                        "attach plain to root"}));
    observed.clear();
    // A walk from inner leaves out root, though root observes from above; it reports only
    // observers inside the subtree it covers.
    inner->notifyObserversInSubtree();
    EXPECT_EQ(observed, (std::vector<std::string>{"attach leaf to inner", "attach item to inner"}));
}

// A property whose check fails the way the test asks.
class CheckedAttribute : public test::Node
{
public:
    using Node::Node;
    enum class Failure { none, invariant, other };
    Failure failure = Failure::none;
};

class FailingCheck
    : public AttributeField<Int32AttributeDefinition, CheckedAttribute, &CheckedAttribute::count>
{
public:
    FailingCheck() : AttributeField({.name = "checked", .id = 50}) {}
    void checkValue(ModelObject* object) const override
    {
        // The cast is unchecked, so this definition may be added only to a class whose objects are
        // CheckedAttribute.
        auto* checked = static_cast<CheckedAttribute*>(object);
        if (checked->failure == CheckedAttribute::Failure::invariant)
            throw InvariantFailedException(object, nullptr);
        if (checked->failure == CheckedAttribute::Failure::other)
            throw base::core::IOException("other");
    }
};

TEST_F(ModelObjectTest, InvariantsHoldTurnsOnlyInvariantFailuresIntoFalse)
{
    // Declared before the object, so that the class definition outlives the object, which was
    // built on a plain pointer to it.
    SmartPtr<ObjectClassDefinition> checkedClass(new ObjectClassDefinition("checked_class", 0));
    checkedClass->addMemberDefinition(new FailingCheck());
    SmartPtr<CheckedAttribute> object(new CheckedAttribute(checkedClass.get()));
    EXPECT_TRUE(object->invariantsHold());
    object->failure = CheckedAttribute::Failure::invariant;
    EXPECT_FALSE(object->invariantsHold());
    EXPECT_THROW(object->validate(), InvariantFailedException);
    object->failure = CheckedAttribute::Failure::other;
    // An IOException says nothing about whether the invariant holds, so it passes through instead
    // of being turned into false.
    EXPECT_THROW(object->invariantsHold(), base::core::IOException);

    InvariantCouldNotBeEvaluatedException failed(object.get(), nullptr);
    EXPECT_EQ(text(failed.getMessage()), "Invariant failed");
    // The copy is held through the base class, so the cast shows that clone keeps the derived type
    // and does not cut it down to InvariantFailedException.
    SmartPtr<base::core::Exception> copy(failed.clone());
    EXPECT_NE(dynamic_cast<InvariantCouldNotBeEvaluatedException*>(copy.get()), nullptr);
    EXPECT_EQ(static_cast<InvariantFailedException*>(copy.get())->getObject(), object.get());
}

} // namespace
} // namespace olvest::core
