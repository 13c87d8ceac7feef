#pragma once

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/objects/ModelElement.h"
#include "olvest/core/types/Type.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace olvest::core {

class Attribute;
class Member;
class ModelChangeListener;
class Property;
class ReadOptions;
class Relationship;

// Base of every object of every model: mirrored document and configuration objects and protocol
// messages. Gives each object its id, its place in its tree (the strong relationship of the parent
// that holds it), generic member access through its class definition, change notification that
// bubbles from the object to the root, and the protocol through which objects that observe their
// descendants learn about subtrees entering and leaving them. Not locked: a tree, with the
// listeners of its objects, is used only on the thread of the manager that owns the tree.
class ModelObject : public ModelElement
{
public:
    ModelObject() = default;
    ~ModelObject() override = default;

    // ModelElement
    ClassDefinition* getDefinition() const override = 0;
    ModelObject* getParent() const override;
    ModelObject* getRoot() const override;
    // The root path for an object without containing relationship; else the parent's path and the
    // containing relationship, with this object's index in it when it is one-to-many.
    base::core::SmartPtr<ModelPath> getPath() const override;
    // The default text of Object, immediately followed by "path = " and the path's text.
    base::core::String toString() const override;
    // Checks every property of the object in property order, then its class's invariants; the
    // first failure propagates (InvariantFailedException for an invariant that does not hold).
    void checkInvariants() override;

    // A deep copy (CloneInformation::cloneObject).
    virtual base::core::SmartPtr<ModelObject> clone();
    // Wires the relationship holders embedded in the object to it; generated per class.
    virtual void bindRelationships() {}
    // Unique-object classes give the object a new random UUID.
    virtual void generateNewUuid() {}
    // Told, on every object of a fresh copy, which object it was copied from.
    virtual void clonedFrom(ModelObject* /*source*/) {}
    // Called when all properties of the object have been read.
    virtual void afterRead(const ReadOptions& /*options*/) {}
    // This object now lies below observer, an ancestor that observes its descendants.
    virtual void attachedToObserver(ModelObject* /*observer*/) {}
    // This object is leaving observer's subtree.
    virtual void detachedFromObserver(ModelObject* /*observer*/, bool /*deleted*/) {}
    virtual bool observesDescendants() const { return false; }
    virtual bool observesChildRemovals() const { return false; }
    // Told when child leaves one of this object's owning relationships, if observesChildRemovals.
    virtual void childRemoved(ModelObject* /*child*/, bool /*deleted*/) {}
    // Set by an owning relationship holder when it takes the object in.
    virtual void setContainingRelationship(Relationship* relationship)
    {
        containingRelationship_ = relationship;
    }
    // Appends the targets of the strong relationships, relationship by relationship in member order.
    virtual void getChildren(std::vector<ModelObject*>& children) const;
    // Appends every descendant in pre-order.
    virtual void getDescendants(std::vector<ModelObject*>& descendants) const;

    // New handles (every call a new one), or null when the class has no member of that kind.
    virtual base::core::SmartPtr<Property> getPropertyById(std::int32_t memberId) const;
    virtual base::core::SmartPtr<Property> getPropertyByName(const base::core::String& name) const;
    virtual void getProperties(std::vector<base::core::SmartPtr<Property>>& properties) const;
    virtual base::core::SmartPtr<Attribute> getAttributeById(std::int32_t memberId) const;
    virtual base::core::SmartPtr<Attribute> getAttributeByName(const base::core::String& name) const;
    virtual void getAttributes(std::vector<base::core::SmartPtr<Attribute>>& attributes) const;
    virtual base::core::SmartPtr<Member> getMemberById(std::int32_t memberId) const;
    virtual base::core::SmartPtr<Member> getMemberByName(const base::core::String& name) const;
    virtual void getMembers(std::vector<base::core::SmartPtr<Member>>& members) const;
    virtual base::core::SmartPtr<Relationship> getRelationshipById(std::int32_t memberId) const;
    virtual base::core::SmartPtr<Relationship> getRelationshipByName(const base::core::String& name) const;
    virtual void getRelationships(std::vector<base::core::SmartPtr<Relationship>>& relationships) const;
    // The ClassType of the object's class.
    virtual base::core::SmartPtr<Type> getType() const;

    // The same listener may be added twice and is then called twice; removing drops the first
    // registration.
    virtual void addModelChangeListener(ModelChangeListener* listener);
    virtual void removeModelChangeListener(ModelChangeListener* listener);

    // Change notification. Each updates the observers at this level, tells this object's
    // listeners, then repeats itself on the parent. Relationship holders call them: a one-to-one
    // setter fires before it stores; an owning insert fires itemInserted, inserts, sets the item's
    // containing relationship and fires descendantAdded; a clear fires allItemsRemoved, then
    // empties.
    virtual void fireOneToOneChanged(Relationship* relationship, ModelObject* newTarget, bool deleteOld);
    virtual void fireItemInserted(Relationship* relationship, ModelObject* item, std::int32_t index);
    virtual void fireItemRemoved(Relationship* relationship, ModelObject* item, std::int32_t index,
                                 bool deleteItem);
    virtual void fireAllItemsRemoved(Relationship* relationship);
    virtual void fireDescendantAdded(ModelObject* descendant);

    virtual void validate() { checkInvariants(); }
    // checkInvariants, answering false when an invariant fails; other errors of the checks pass.
    virtual bool invariantsHold();

    // The object's class is classDefinition or a subclass of it.
    bool isInstanceOf(const ClassDefinition* classDefinition) const;

    // Observers of descendants.
    // If this object observes its descendants, attaches each child's subtree to it.
    void notifyDescendantsAdded();
    // If this object observes its descendants, detaches each child's subtree from it.
    void notifyDescendantsRemoved(bool deleted);
    // Tells every object of this subtree, deepest first and this object last, that it lies below
    // observer.
    void attachSubtreeTo(ModelObject* observer);
    void detachSubtreeFrom(ModelObject* observer, bool deleted);
    // Tells every object of the subtree which of the subtree's observers it lies below, inner
    // observers first, deepest objects first: what notifyDescendantsAdded on each object would
    // tell, in one walk.
    void notifyObserversInSubtree();

    // The value of the implicit attribute "managed_object_ID"; 0 until given.
    std::int32_t getObjectId() const noexcept { return objectId_; }
    void setObjectId(std::int32_t objectId) noexcept { objectId_ = objectId; }
    Relationship* getContainingRelationship() const noexcept { return containingRelationship_; }
    // The number a graph write gives the object for back references; -1 outside a write.
    std::int16_t getWriteNumber() const noexcept { return writeNumber_; }
    void setWriteNumber(std::int16_t writeNumber) noexcept { writeNumber_ = writeNumber; }

private:
    using Listeners = std::vector<ModelChangeListener*>;

    // A copy of the listeners, so that a listener may add or remove listeners while it is told.
    Listeners copyOfListeners() const;
    void announceToObservers(std::vector<ModelObject*>& observers, std::vector<ModelObject*>& pending);

    std::int32_t objectId_ = 0;
    Relationship* containingRelationship_ = nullptr;
    std::int16_t writeNumber_ = -1;
    // Uncounted; kept with the object, so that trees of different managers share nothing. Most
    // objects have none, so the list is made on the first registration.
    std::unique_ptr<Listeners> listeners_;
};

} // namespace olvest::core
