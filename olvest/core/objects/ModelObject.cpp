/*
 * Navigates a tree of model objects, makes handles for their members, checks their invariants and
 * reports changes. The way up goes through containingRelationship_, the way down through the
 * strong relationships of the class definition. The fire methods deal with one object and then
 * call themselves on its parent, so a change climbs to the root. The attach and detach walks run
 * downwards instead and tell a subtree, bottom up, about one observing object above it.
 */
#include "olvest/core/objects/ModelObject.h"

#include "olvest/core/attributes/Attribute.h"
#include "olvest/core/errors/ExpressionException.h"
#include "olvest/core/objects/CloneInformation.h"
#include "olvest/core/objects/InvariantFailedException.h"
#include "olvest/core/objects/ModelChangeListener.h"
#include "olvest/core/objects/ModelPath.h"
#include "olvest/core/relationships/Relationship.h"
#include "olvest/core/types/ClassInvariant.h"
#include "olvest/core/types/EvaluationContext.h"
#include "olvest/core/types/Type.h"

#include "base/core/BoolObject.h"
#include "base/core/StringBuilder.h"

#include <algorithm>

namespace olvest::core {

namespace {

// Handle must fit the kind of definition, since the cast below is unchecked. A null definition,
// from a lookup that found nothing, gives a null handle.
template <class Handle>
base::core::SmartPtr<Handle> handleFor(MemberDefinition* definition, const ModelObject* object)
{
    if (!definition)
        return nullptr;
    base::core::SmartPtr<Member> member = definition->createMember(const_cast<ModelObject*>(object));
    return base::core::SmartPtr<Handle>(static_cast<Handle*>(member.get()));
}

// Appends without clearing the vector. &*definition yields a plain pointer whether the collection
// holds raw or smart pointers.
template <class Handle, class Definitions>
void handlesFor(const Definitions& definitions, const ModelObject* object,
                std::vector<base::core::SmartPtr<Handle>>& handles)
{
    for (const auto& definition : definitions)
        handles.push_back(handleFor<Handle>(&*definition, object));
}

} // namespace

ModelObject* ModelObject::getParent() const
{
    return containingRelationship_ ? containingRelationship_->getOwner() : nullptr;
}

ModelObject* ModelObject::getRoot() const
{
    const ModelObject* object = this;
    while (ModelObject* parent = object->getParent())
        object = parent;
    return const_cast<ModelObject*>(object);
}

// Recurses to the root and builds the path on the way back: for the single child of an item in the
// root's list, the root path is wrapped in an IndexedMemberPath and that in a MemberPath.
base::core::SmartPtr<ModelPath> ModelObject::getPath() const
{
    Relationship* containing = containingRelationship_;
    ModelObject* parent = getParent();
    if (!containing || !parent)
        return base::core::SmartPtr<ModelPath>(RootPath::instance());
    base::core::SmartPtr<ModelPath> parentPath = parent->getPath();
    RelationshipDefinition* relationship = containing->getDefinition();
    if (!relationship->isSingleObject()) {
        // Among several targets only the position tells which one is meant. It is looked up on
        // each call because inserts and removals shift it.
        std::int32_t index = relationship->indexOf(parent, const_cast<ModelObject*>(this));
        return base::core::makeCounted<IndexedMemberPath>(parentPath.get(), relationship, index);
    }
    return base::core::makeCounted<MemberPath>(parentPath.get(), containing->getDefinition());
}

base::core::String ModelObject::toString() const
{
    base::core::StringBuilder text;
    text.appendString(ModelElement::toString());
    text.append("path = ");
    text.appendString(getPath()->toText(false));
    return text.toString();
}

base::core::SmartPtr<ModelObject> ModelObject::clone()
{
    return CloneInformation::cloneObject(this);
}

// Property values are checked before the class invariants, and the first invariant that fails ends
// the check, so later ones go unreported.
void ModelObject::checkInvariants()
{
    const ClassDefinition* classDefinition = getDefinition();
    for (PropertyDefinition* property : classDefinition->getProperties())
        property->checkValue(this);
    if (classDefinition->getInvariants().empty())
        return;
    auto context = base::core::makeCounted<EvaluationContext>(this);
    for (const auto& invariant : classDefinition->getInvariants()) {
        base::core::SmartPtr<base::core::Object> result;
        try {
            base::core::SmartPtr<Expression> expression = invariant->getExpression();
            // Caught just below, so a missing expression is reported in the same way as a failed
            // evaluation.
            if (!expression)
                throw ExpressionEvaluationException("The invariant has no expression");
            result = context->evaluate(expression.get());
        } catch (const ExpressionEvaluationException&) {
            throw InvariantCouldNotBeEvaluatedException(this, invariant.get());
        }
        // A value that is no bool (or none, after an internal error) cannot say that it holds.
        auto* holds = dynamic_cast<base::core::BoolObject*>(result.get());
        if (!holds)
            throw InvariantCouldNotBeEvaluatedException(this, invariant.get());
        if (!holds->value())
            throw InvariantFailedException(this, invariant.get());
    }
}

// The catch also takes InvariantCouldNotBeEvaluatedException, a subclass, so an invariant that
// cannot be checked counts as not holding. Exceptions of other types pass through to the caller.
bool ModelObject::invariantsHold()
{
    try {
        checkInvariants();
    } catch (const InvariantFailedException&) {
        return false;
    }
    return true;
}

// Follows strong relationships only, which keeps the recursive walks below inside the ownership
// tree. Appends to the vector, and announceToObservers relies on that to stack several levels in
// one.
void ModelObject::getChildren(std::vector<ModelObject*>& children) const
{
    auto* self = const_cast<ModelObject*>(this);
    for (RelationshipDefinition* relationship : getDefinition()->getStrongRelationships())
        relationship->collectTargets(self, children, false);
}

// Each child comes before its own descendants: with children b and d, where b holds c, the result
// is b, c, d.
void ModelObject::getDescendants(std::vector<ModelObject*>& descendants) const
{
    std::vector<ModelObject*> children;
    getChildren(children);
    for (ModelObject* child : children) {
        descendants.push_back(child);
        child->getDescendants(descendants);
    }
}

base::core::SmartPtr<Property> ModelObject::getPropertyById(std::int32_t memberId) const
{
    return handleFor<Property>(getDefinition()->findPropertyById(memberId), this);
}

base::core::SmartPtr<Property> ModelObject::getPropertyByName(const base::core::String& name) const
{
    return handleFor<Property>(getDefinition()->findPropertyByName(name), this);
}

void ModelObject::getProperties(std::vector<base::core::SmartPtr<Property>>& properties) const
{
    handlesFor(getDefinition()->getProperties(), this, properties);
}

// The id may belong to another kind of member; dynamic_cast turns that into null, so the caller
// gets no handle instead of a wrongly cast one.
base::core::SmartPtr<Attribute> ModelObject::getAttributeById(std::int32_t memberId) const
{
    return handleFor<Attribute>(dynamic_cast<AttributeDefinition*>(getDefinition()->findMemberById(memberId)),
                                this);
}

base::core::SmartPtr<Attribute> ModelObject::getAttributeByName(const base::core::String& name) const
{
    return handleFor<Attribute>(getDefinition()->findAttributeByName(name), this);
}

void ModelObject::getAttributes(std::vector<base::core::SmartPtr<Attribute>>& attributes) const
{
    handlesFor(getDefinition()->getAttributes(), this, attributes);
}

base::core::SmartPtr<Member> ModelObject::getMemberById(std::int32_t memberId) const
{
    return handleFor<Member>(getDefinition()->findMemberById(memberId), this);
}

base::core::SmartPtr<Member> ModelObject::getMemberByName(const base::core::String& name) const
{
    return handleFor<Member>(getDefinition()->findMemberByName(name), this);
}

void ModelObject::getMembers(std::vector<base::core::SmartPtr<Member>>& members) const
{
    handlesFor(getDefinition()->getMembers(), this, members);
}

base::core::SmartPtr<Relationship> ModelObject::getRelationshipById(std::int32_t memberId) const
{
    return handleFor<Relationship>(
        dynamic_cast<RelationshipDefinition*>(getDefinition()->findMemberById(memberId)), this);
}

base::core::SmartPtr<Relationship> ModelObject::getRelationshipByName(const base::core::String& name) const
{
    return handleFor<Relationship>(getDefinition()->findRelationshipByName(name), this);
}

void ModelObject::getRelationships(std::vector<base::core::SmartPtr<Relationship>>& relationships) const
{
    handlesFor(getDefinition()->getRelationships(), this, relationships);
}

base::core::SmartPtr<Type> ModelObject::getType() const
{
    return getDefinition()->getType();
}

// The list is allocated with the first listener and freed with the last. A listener added twice is
// called twice and needs two removals, as each removal erases one entry.
void ModelObject::addModelChangeListener(ModelChangeListener* listener)
{
    if (!listeners_)
        listeners_ = std::make_unique<Listeners>();
    listeners_->push_back(listener);
}

void ModelObject::removeModelChangeListener(ModelChangeListener* listener)
{
    if (!listeners_)
        return;
    auto position = std::find(listeners_->begin(), listeners_->end(), listener);
    if (position != listeners_->end())
        listeners_->erase(position);
    if (listeners_->empty())
        listeners_.reset();
}

// The fire methods loop over this copy, so a listener may add or remove listeners during its call
// without invalidating the loop. One removed meanwhile is still called in the current round.
ModelObject::Listeners ModelObject::copyOfListeners() const
{
    return listeners_ ? *listeners_ : Listeners();
}

// Runs on each ancestor in turn, so childRemoved may receive an object that is not a direct child
// of this one.
void ModelObject::fireOneToOneChanged(Relationship* relationship, ModelObject* newTarget, bool deleteOld)
{
    bool strong = relationship->getDefinition()->isStrong();
    if (strong && (observesChildRemovals() || observesDescendants())) {
        // The old target is read from the relationship itself, so this must run before the new one
        // is stored; afterwards the new target would be reported as removed.
        std::vector<ModelObject*> targets = relationship->currentTargets();
        if (!targets.empty() && targets.front()) {
            ModelObject* oldTarget = targets.front();
            if (observesChildRemovals())
                childRemoved(oldTarget, deleteOld);
            if (observesDescendants())
                oldTarget->detachSubtreeFrom(this, deleteOld);
        }
    }
    for (ModelChangeListener* listener : copyOfListeners())
        listener->oneToOneChanged(relationship, newTarget, deleteOld);
    if (ModelObject* parent = getParent())
        parent->fireOneToOneChanged(relationship, newTarget, deleteOld);
}

void ModelObject::fireItemInserted(Relationship* relationship, ModelObject* item, std::int32_t index)
{
    for (ModelChangeListener* listener : copyOfListeners())
        listener->itemInserted(relationship, item, index);
    if (ModelObject* parent = getParent())
        parent->fireItemInserted(relationship, item, index);
}

// The item is passed in, so nothing here is read from the relationship's current targets. A null
// item skips the hooks but is still reported to the listeners.
void ModelObject::fireItemRemoved(Relationship* relationship, ModelObject* item, std::int32_t index,
                                  bool deleteItem)
{
    if (item && relationship->getDefinition()->isStrong()) {
        if (observesDescendants())
            item->notifyDescendantsRemoved(true);
        if (observesChildRemovals())
            childRemoved(item, deleteItem);
        if (observesDescendants())
            item->detachSubtreeFrom(this, deleteItem);
    }
    for (ModelChangeListener* listener : copyOfListeners())
        listener->itemRemoved(relationship, item, index, deleteItem);
    if (ModelObject* parent = getParent())
        parent->fireItemRemoved(relationship, item, index, deleteItem);
}

// Must run before the relationship is emptied, because the items to detach are read from it. The
// hooks hear of each item as deleted.
void ModelObject::fireAllItemsRemoved(Relationship* relationship)
{
    if (relationship->getDefinition()->isStrong() && (observesChildRemovals() || observesDescendants())) {
        for (ModelObject* item : relationship->currentTargets()) {
            if (!item)
                continue;
            if (observesChildRemovals())
                childRemoved(item, true);
            if (observesDescendants())
                item->detachSubtreeFrom(this, true);
        }
    }
    for (ModelChangeListener* listener : copyOfListeners())
        listener->allItemsRemoved(relationship);
    if (ModelObject* parent = getParent())
        parent->fireAllItemsRemoved(relationship);
}

// With observers outer and inner above an added d that holds e, first e and d are attached to
// inner, then e and d to outer.
void ModelObject::fireDescendantAdded(ModelObject* descendant)
{
    if (observesDescendants())
        descendant->attachSubtreeTo(this);
    if (ModelObject* parent = getParent())
        parent->fireDescendantAdded(descendant);
}

bool ModelObject::isInstanceOf(const ClassDefinition* classDefinition) const
{
    return getDefinition()->isSubclassOf(classDefinition);
}

// Attaches the descendants already present to this object. The walk starts at the children, so the
// object is not attached to itself.
void ModelObject::notifyDescendantsAdded()
{
    if (!observesDescendants())
        return;
    std::vector<ModelObject*> children;
    getChildren(children);
    for (ModelObject* child : children)
        child->attachSubtreeTo(this);
}

void ModelObject::notifyDescendantsRemoved(bool deleted)
{
    if (!observesDescendants())
        return;
    std::vector<ModelObject*> children;
    getChildren(children);
    for (ModelObject* child : children)
        child->detachSubtreeFrom(this, deleted);
}

// Bottom up: with children b and c, b hears first, then c, then this object. The children are
// gathered beforehand as plain pointers, so attachedToObserver must not destroy a sibling still
// waiting.
void ModelObject::attachSubtreeTo(ModelObject* observer)
{
    std::vector<ModelObject*> children;
    getChildren(children);
    for (ModelObject* child : children)
        child->attachSubtreeTo(observer);
    attachedToObserver(observer);
}

// Children come before their parent here too, so an object's hook runs after its whole subtree is
// detached; deleted is handed down unchanged.
void ModelObject::detachSubtreeFrom(ModelObject* observer, bool deleted)
{
    std::vector<ModelObject*> children;
    getChildren(children);
    for (ModelObject* child : children)
        child->detachSubtreeFrom(observer, deleted);
    detachedFromObserver(observer, deleted);
}

// Both stacks start empty, so observers above this object are left out.
void ModelObject::notifyObserversInSubtree()
{
    std::vector<ModelObject*> observers;
    std::vector<ModelObject*> pending;
    announceToObservers(observers, pending);
}

// One walk serves every observer of the subtree: each object hears, once its own subtree has, the
// observers between it and the walk's start, innermost first. `pending` holds the children still
// to walk at every level, `observers` the observers above the object.
void ModelObject::announceToObservers(std::vector<ModelObject*>& observers,
                                      std::vector<ModelObject*>& pending)
{
    // This object's children occupy first to end, and deeper calls append behind them. Indices
    // stay valid when the vector grows, where iterators would not.
    const std::size_t first = pending.size();
    getChildren(pending);
    const std::size_t end = pending.size();
    const bool observing = observesDescendants();
    // Pushed before the children are walked so that they hear this object, and popped before the
    // last loop so that it does not hear itself.
    if (observing)
        observers.push_back(this);
    for (std::size_t i = first; i < end; ++i)
        pending[i]->announceToObservers(observers, pending);
    // Restores the size the caller saw, dropping this object's children before its next sibling is
    // walked.
    pending.resize(first);
    if (observing)
        observers.pop_back();
    // With a observing, b observing inside a, and c inside b: c hears b and then a, b hears a, and
    // a hears none.
    for (auto observer = observers.rbegin(); observer != observers.rend(); ++observer)
        attachedToObserver(*observer);
}

} // namespace olvest::core
