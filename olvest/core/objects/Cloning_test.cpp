// Deep copies by relationship kind: strong targets are copied with their subtree, weak and shared
// references are redirected to copies, and references that would dangle or recurse stay empty.
#include "olvest/core/objects/CloneInformation.h"
#include "olvest/core/testing/StudioTestModule.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

#include <string>

namespace olvest::core {
namespace {

using base::core::SmartPtr;
using test::Node;

// A chain root > parent > cloned > leaf through the strong "child" relationship, plus a node
// outside the chain; the clone is taken of "cloned".
struct Chain
{
    Chain()
    {
        for (auto* node : {&root, &parent, &cloned, &leaf, &outside})
            *node = model.newNode();
        root->setChild(parent.get());
        parent->setChild(cloned.get());
        cloned->setChild(leaf.get());
        root->label = "root";
        cloned->label = "cloned";
        leaf->label = "leaf";
    }

    test::TestModel model;
    SmartPtr<Node> root, parent, cloned, leaf, outside;
};

TEST(Cloning, WeakOneToOneReferencesByWhereTheyPoint)
{
    struct Case
    {
        const char* name;
        SmartPtr<Node> Chain::*holder; // where the weak "link" sits
        SmartPtr<Node> Chain::*target;
        const char* expected; // label of the copy's target, "source" for the source object, "" for none
    } cases[] = {
        {"to the clone root, from below", &Chain::leaf, &Chain::cloned, "copy of cloned"},
        {"to an object copied earlier", &Chain::leaf, &Chain::leaf, "copy of leaf"},
        {"to the clone root's parent", &Chain::leaf, &Chain::parent, ""},
        {"to the tree's root", &Chain::cloned, &Chain::root, ""},
        {"outside the cloned subtree", &Chain::leaf, &Chain::outside, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain;
        Node* holder = (chain.*(c.holder)).get();
        holder->link = (chain.*(c.target)).get();
        SmartPtr<ModelObject> copy = chain.cloned->clone();
        auto* clonedCopy = static_cast<Node*>(copy.get());
        ASSERT_TRUE(clonedCopy->child);
        Node* holderCopy = holder == chain.leaf.get() ? clonedCopy->child.get() : clonedCopy;
        std::string actual;
        if (holderCopy->link == clonedCopy)
            actual = "copy of cloned";
        else if (holderCopy->link == clonedCopy->child.get())
            actual = "copy of leaf";
        else if (holderCopy->link)
            actual = "something else";
        EXPECT_EQ(actual, c.expected);
        // The source stays as it was.
        EXPECT_EQ(holder->link, (chain.*(c.target)).get());
    }
}

TEST(Cloning, StrongTargetsAreCopiedIntoANewTree)
{
    Chain chain;
    chain.cloned->setObjectId(12);
    chain.cloned->count = 42;
    chain.cloned->label = "copied text";
    SmartPtr<Node> item = chain.model.newNode();
    chain.cloned->insertItem(item.get(), 0);
    SmartPtr<ModelObject> copy = chain.cloned->clone();
    auto* clonedCopy = static_cast<Node*>(copy.get());
    EXPECT_EQ(clonedCopy->getParent(), nullptr);
    EXPECT_EQ(clonedCopy->getObjectId(), 0); // flagged: reset, not copied
    EXPECT_EQ(clonedCopy->count, 42);
    EXPECT_EQ(clonedCopy->label.toUtf8(), "copied text");
    ASSERT_TRUE(clonedCopy->child);
    EXPECT_NE(clonedCopy->child, chain.leaf);
    EXPECT_EQ(clonedCopy->child->getParent(), clonedCopy);
    ASSERT_EQ(clonedCopy->items.size(), 1u);
    EXPECT_EQ(clonedCopy->items[0]->getParent(), clonedCopy);
    clonedCopy->child->count = 3;
    EXPECT_EQ(chain.leaf->count, 5);
    EXPECT_EQ(chain.cloned->getParent(), chain.parent.get());
}

TEST(Cloning, FlaggedAttributesGetTheirDefault)
{
    test::TestModel model;
    SmartPtr<test::SpecialNode> source = model.newSpecialNode();
    source->extra = 9;  // flag 1: reset to its default, 0
    source->locked = 3; // flag 0: copied
    SmartPtr<ModelObject> copy = source->clone();
    auto* special = static_cast<test::SpecialNode*>(copy.get());
    EXPECT_EQ(special->extra, 0);
    EXPECT_EQ(special->locked, 3);
}

TEST(Cloning, SharedAndWeakListsByWhereTheyPoint)
{
    studio::Studio studio;
    SmartPtr<studio::Document> doc = studio.document();
    SmartPtr<studio::Track> inside = studio.track("inside");
    SmartPtr<studio::Track> outside = studio.track("outside");
    doc->insertTrack(inside.get(), 0);
    // Two shared references to one object outside: each gets a copy of its own.
    doc->insertFavourite(outside.get(), 0);
    doc->insertFavourite(outside.get(), 1);
    // A shared reference into the clone.
    doc->insertFavourite(inside.get(), 2);
    // Weak: inside redirected, outside left out (a copy would have no owner).
    doc->insertRecent(inside.get(), 0);
    doc->insertRecent(outside.get(), 1);
    SmartPtr<ModelObject> copy = doc->clone();
    auto* clone = static_cast<studio::Document*>(copy.get());
    ASSERT_EQ(clone->tracks.size(), 1u);
    ASSERT_EQ(clone->favourites.size(), 3u);
    EXPECT_NE(clone->favourites[0], outside);
    EXPECT_NE(clone->favourites[0], clone->favourites[1]);
    EXPECT_EQ(clone->favourites[0]->getParent(), nullptr);
    EXPECT_EQ(clone->favourites[2], clone->tracks[0]);
    ASSERT_EQ(clone->recent.size(), 1u);
    EXPECT_EQ(clone->recent[0], clone->tracks[0].get());
}

} // namespace
} // namespace olvest::core
