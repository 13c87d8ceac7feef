#include "olvest/core/members/Member.h"

#include "olvest/core/relationships/OneToManyRelationship.h"
#include "olvest/core/testing/TestModule.h"

#include <gtest/gtest.h>

namespace olvest::core {
namespace {

using base::core::SmartPtr;

// A short-lived handle keeps its definition alive, and so does each copy; a holder bound into its
// object counts nothing, nor does a copy of it, and an assignment moves the count with the handle.
TEST(Member, aHandleCountsItsDefinitionABoundHolderDoesNot)
{
    test::TestModel model;
    SmartPtr<test::Node> node = model.newNode();
    OneToManyRelationshipDefinition* items = model.module->nodeClass->itemsRelationship.get();
    const std::int32_t before = items->referenceCount();
    {
        OneToManyRelationship handle(node.get(), items);
        EXPECT_EQ(items->referenceCount(), before + 1);
        OneToManyRelationship copy(handle);
        EXPECT_EQ(items->referenceCount(), before + 2);
        OneToManyRelationship other(node->itemsHandle);
        EXPECT_EQ(items->referenceCount(), before + 2);
        other = handle;
        EXPECT_EQ(items->referenceCount(), before + 3);
        other = node->itemsHandle;
        EXPECT_EQ(items->referenceCount(), before + 2);
        EXPECT_EQ(other.getDefinition(), items);
        EXPECT_EQ(other.getOwner(), node.get());
        EXPECT_FALSE(other.prepareForDeletion()) << "a copy of a bound holder is bound too";
        EXPECT_TRUE(copy.prepareForDeletion());
    }
    EXPECT_EQ(items->referenceCount(), before);
}

} // namespace
} // namespace olvest::core
