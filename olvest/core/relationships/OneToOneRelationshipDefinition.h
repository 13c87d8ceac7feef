#pragma once

#include "olvest/core/relationships/RelationshipDefinition.h"

namespace olvest::core {

class OneToOneRelationship;
class ValueListener;

// A relationship to at most one target. Generated definitions answer getTarget and setTargetRaw
// from the owner's field (a SmartPtr for strong and shared, a plain pointer for weak), and where
// the schema allows it setTarget (record the change for the application) and
// setTargetThroughObject (the owner's setter, which notifies and keeps the parent links).
class OneToOneRelationshipDefinition : public RelationshipDefinition
{
public:
    explicit OneToOneRelationshipDefinition(const RelationshipFacts& facts);

    MemberKind getMemberKind() const override { return MemberKind::oneToOne; }
    // value<the target class's type>, new at each call.
    base::core::SmartPtr<Type> getType() const override;
    bool isSingleObject() const override { return true; }
    // The target.
    base::core::SmartPtr<base::core::Object> getBoxedValue(ModelObject* object) const override;
    bool isRequired() const override { return !nullable_; }
    bool hasDefaultValue() const override { return nullable_; }
    bool isDefaultValue(ModelObject* object) const override { return getTarget(object) == nullptr; }
    void resetToDefault(ModelObject*) const override {}
    // By kind: a strong target is copied with its subtree; a weak or shared one is redirected to
    // its copy when there is one. Otherwise a shared target is copied now, unless it is an
    // ancestor of the clone root, and a weak one stays empty (a copy that only a weak reference
    // held would not survive the clone).
    void copyValue(ModelObject* clone, ModelObject* source, CloneInformation* information,
                   ModelObject* cloneRoot) const override;

    std::uint64_t getMinCount() const override { return nullable_ ? 0 : 1; }
    bool hasMaxCount() const override { return true; }
    std::uint64_t getMaxCount() const override { return 1; }
    std::int32_t getCount(ModelObject* object) const override;
    ModelObject* getItem(ModelObject* object, std::int32_t index) const override;
    std::int32_t indexOf(ModelObject*, ModelObject*) const override { return 0; }
    void collectTargets(ModelObject* object, std::vector<ModelObject*>& targets, bool flag) const override;

    virtual bool isNullable() const { return nullable_; }
    virtual ModelObject* getTarget(ModelObject* object) const = 0;
    // Stores target in the owner's field and nothing else: no notification, no parent link.
    virtual void setTargetRaw(ModelObject* object, ModelObject* target) const = 0;
    virtual bool isObservable() const { return true; }
    virtual bool isSettable() const { return true; }
    // Relationships are observed through their owners' change notification: both report.
    virtual void addTargetListener(ModelObject* object, ValueListener* listener) const;
    virtual void removeTargetListener(ModelObject* object, ValueListener* listener) const;
    // The engine changes the target: recorded for the application. Here: "... is not settable".
    virtual void setTarget(ModelObject* object, ModelObject* target, OneToOneRelationship* handle) const;
    // A target from the application: the owner's setter. Here: "... is not settable".
    virtual void setTargetThroughObject(ModelObject* object, ModelObject* target) const;

    // Stores a target that was read or copied: raw, then, for a strong relationship, the target's
    // containing relationship becomes the owner's handle. Nothing is told or recorded.
    void storeTarget(ModelObject* object, ModelObject* target) const;
    // A null value read for this relationship: NullValueNotAllowedException unless nullable, in
    // which case the field stays as it is.
    void acceptNull() const;

private:
    bool nullable_;
};

// A strong, nullable one-to-one relationship whose target moves between owners (a clip slot's
// clip). releaseTargetForMove lets the target go without deleting it.
class MovableOneToOneRelationshipDefinition : public OneToOneRelationshipDefinition
{
public:
    // Strong and nullable whatever the facts say.
    explicit MovableOneToOneRelationshipDefinition(const RelationshipFacts& facts);

    MemberKind getMemberKind() const override { return MemberKind::movableOneToOne; }

    // Generated: with the owner's moving flag set, the owner's setter with null.
    virtual void releaseTargetForMove(ModelObject* object) const = 0;
};

} // namespace olvest::core
