#pragma once

#include "olvest/core/relationships/RelationshipDefinition.h"

namespace olvest::core {

class OneToManyRelationship;
class Relationship;
class ValueListener;

// A relationship to an ordered list of targets, with a minimum count and an optional maximum.
// Generated definitions answer the owner's item count, item, index and raw append, and where the
// application may edit the list, insertItem, removeItem and removeAllItems through the owner's
// operations. Indexes reach these from the other process, so the shared paths check them.
class OneToManyRelationshipDefinition : public RelationshipDefinition
{
public:
    explicit OneToManyRelationshipDefinition(const RelationshipFacts& facts);

    MemberKind getMemberKind() const override { return MemberKind::oneToMany; }
    // value<list<the target class's type>>, new at each call.
    base::core::SmartPtr<Type> getType() const override;
    bool isSingleObject() const override { return false; }
    // A new Vector of counted references to the items, in order.
    base::core::SmartPtr<base::core::Object> getBoxedValue(ModelObject* object) const override;
    bool isRequired() const override { return minCount_ > 0; }
    bool hasDefaultValue() const override { return minCount_ == 0; }
    bool isDefaultValue(ModelObject* object) const override { return getCount(object) == 0; }
    void resetToDefault(ModelObject*) const override {}
    // Item by item, appending to the clone's list: strong items are copied with their subtrees;
    // weak and shared items inside the cloned subtree become their copies (skipped while they have
    // none), null items stay null; a shared item outside the subtree is copied now. Items outside
    // the subtree that cannot be copied (weak, or an ancestor of the clone root, whose copy would
    // copy the subtree again) are left out.
    void copyValue(ModelObject* clone, ModelObject* source, CloneInformation* information,
                   ModelObject* cloneRoot) const override;

    std::uint64_t getMinCount() const override { return minCount_; }
    bool hasMaxCount() const override { return hasMaxCount_; }
    std::uint64_t getMaxCount() const override { return maxCount_; }
    // Checks index against getCount, then itemAt.
    ModelObject* getItem(ModelObject* object, std::int32_t index) const override;
    void collectTargets(ModelObject* object, std::vector<ModelObject*>& targets, bool flag) const override;

    // Here all three report "Cannot edit items".
    virtual void insertItem(ModelObject* object, ModelObject* item, std::int32_t index) const;
    virtual void removeItem(ModelObject* object, ModelObject* item, std::int32_t index, bool deleted) const;
    virtual void removeAllItems(ModelObject* object) const;
    // Whether removeItem reaches an owner's remove (false: it reports "Cannot edit items").
    virtual bool canRemoveItems() const { return false; }
    virtual bool isObservable() const { return true; }
    // Relationships are observed through their owners' change notification: both report.
    virtual void addItemListener(ModelObject* object, ValueListener* listener,
                                 OneToManyRelationship* handle) const;
    virtual void removeItemListener(ModelObject* object, ValueListener* listener,
                                    OneToManyRelationship* handle) const;

    // Appends an item that was read or copied: raw, then, for a strong relationship, the item's
    // containing relationship becomes the owner's handle. A null item is kept for weak and shared
    // relationships; a strong one refuses it (NullValueNotAllowedException), since every child
    // needs its parent link.
    void appendItem(ModelObject* object, ModelObject* item) const { appendItemLinked(object, item); }
    // Throws InvalidNumberOfObjectsInOneToManyRelationshipException when count lies outside the
    // limits (reading checks the count it appended).
    void checkCount(std::int64_t count) const
    {
        if (count < 0 || static_cast<std::uint64_t>(count) < minCount_ ||
            (hasMaxCount_ && static_cast<std::uint64_t>(count) > maxCount_))
            refuseCount(count);
    }
    // Throws IndexOutOfRangeException unless 0 <= index < count (or <= count when inserting).
    void checkIndex(ModelObject* object, std::int64_t index, bool inserting) const;

protected:
    // The item at index, already checked.
    virtual ModelObject* itemAt(ModelObject* object, std::int32_t index) const = 0;
    // appendItem, in one call for the owner's list.
    virtual void appendItemLinked(ModelObject* object, ModelObject* item) const = 0;
    // Throws NullValueNotAllowedException: a strong relationship's item is null.
    [[noreturn]] void refuseNullItem() const;

private:
    [[noreturn]] void refuseCount(std::int64_t count) const;

    std::uint64_t minCount_;
    std::uint64_t maxCount_;
    bool hasMaxCount_;
};

} // namespace olvest::core
