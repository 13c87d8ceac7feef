/*
 * Supplies the part of a one-to-one relationship that does not depend on the owner's class. Reads
 * and writes reach the owner's field through the virtual getTarget and setTargetRaw, so the count,
 * item, boxed value and clone logic are built on those two calls. Copied and read targets both end
 * in storeTarget, which adds the parent link for strong kinds. Listener and setter calls that a
 * concrete definition does not override end in an illegal state report carrying the relationship's
 * name.
 */
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/objects/CloneInformation.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/relationships/Relationship.h"
#include "olvest/core/types/ValueType.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

namespace {

// "<name> is not observable", "<name> is not settable"
void reportRelationship(const RelationshipDefinition* definition, const char* what, ReportSite& site)
{
    base::core::StringBuilder text;
    text.appendString(definition->getName());
    text.append(what);
    reportIllegalState(text.toString(), site);
}

} // namespace

OneToOneRelationshipDefinition::OneToOneRelationshipDefinition(const RelationshipFacts& facts)
    : RelationshipDefinition(facts), nullable_(facts.nullable)
{
}

namespace {

// Works on its own copy of the facts and must run before the base constructor, which fixes the
// kind, the cached strong flag and nullability for good.
RelationshipFacts movable(RelationshipFacts facts)
{
    facts.kind = RelationshipDefinition::strongKind();
    facts.nullable = true;
    return facts;
}

} // namespace

MovableOneToOneRelationshipDefinition::MovableOneToOneRelationshipDefinition(const RelationshipFacts& facts)
    : OneToOneRelationshipDefinition(movable(facts))
{
}

base::core::SmartPtr<Type> OneToOneRelationshipDefinition::getType() const
{
    ClassDefinition* target = getTargetClass();
    return base::core::makeCounted<ValueType>(target ? target->getType().get() : nullptr);
}

base::core::SmartPtr<base::core::Object>
OneToOneRelationshipDefinition::getBoxedValue(ModelObject* object) const
{
    return base::core::SmartPtr<base::core::Object>(getTarget(object));
}

std::int32_t OneToOneRelationshipDefinition::getCount(ModelObject* object) const
{
    // The condition groups as (!nullable_ || target) ? 1 : 0, so a required relationship counts 1
    // even while its field is empty, and getItem then returns null.
    return !nullable_ || getTarget(object) ? 1 : 0;
}

ModelObject* OneToOneRelationshipDefinition::getItem(ModelObject* object, std::int32_t) const
{
    return getTarget(object);
}

void OneToOneRelationshipDefinition::collectTargets(ModelObject* object, std::vector<ModelObject*>& targets,
                                                    bool) const
{
    if (ModelObject* target = getTarget(object))
        targets.push_back(target);
}

void OneToOneRelationshipDefinition::addTargetListener(ModelObject*, ValueListener*) const
{
    // The site is declared in each method, not in the helper, so that __LINE__ tells the callers
    // apart.
    static ReportSite site{"OneToOneRelationshipDefinition", __LINE__};
    reportRelationship(this, " is not observable", site);
}

void OneToOneRelationshipDefinition::removeTargetListener(ModelObject*, ValueListener*) const
{
    static ReportSite site{"OneToOneRelationshipDefinition", __LINE__};
    reportRelationship(this, " is not observable", site);
}

void OneToOneRelationshipDefinition::setTarget(ModelObject*, ModelObject*, OneToOneRelationship*) const
{
    static ReportSite site{"OneToOneRelationshipDefinition", __LINE__};
    reportRelationship(this, " is not settable", site);
}

void OneToOneRelationshipDefinition::setTargetThroughObject(ModelObject*, ModelObject*) const
{
    static ReportSite site{"OneToOneRelationshipDefinition", __LINE__};
    reportRelationship(this, " is not settable", site);
}

void OneToOneRelationshipDefinition::copyValue(ModelObject* clone, ModelObject* source,
                                               CloneInformation* information, ModelObject* cloneRoot) const
{
    ModelObject* target = getTarget(source);
    if (!target)
        return;
    if (isStrong()) {
        base::core::SmartPtr<ModelObject> copy = information->cloneInto(target, cloneRoot);
        // The local reference keeps the fresh copy alive until the clone's field holds it.
        storeTarget(clone, copy.get());
        return;
    }
    if (ModelObject* copy = information->copyOf(target)) {
        storeTarget(clone, copy);
        return;
    }
    // Strong kinds have returned by now, so not shared means weak here.
    if (target == cloneRoot || cloneRoot->isDescendantOf(target) || !isShared())
        return;
    base::core::SmartPtr<ModelObject> copy = information->cloneInto(target, cloneRoot);
    storeTarget(clone, copy.get());
}

void OneToOneRelationshipDefinition::storeTarget(ModelObject* object, ModelObject* target) const
{
    setTargetRaw(object, target);
    if (target && isStrong()) {
        base::core::SmartPtr<Member> handle = createMember(object);
        // A raw pointer is enough: the handle is embedded in the owner, so it outlives the counted
        // reference dropped at the end of this block.
        target->setContainingRelationship(static_cast<Relationship*>(handle.get()));
    }
}

void OneToOneRelationshipDefinition::acceptNull() const
{
    // The exception takes a non-const definition, hence the cast.
    if (!nullable_)
        throw NullValueNotAllowedException(const_cast<OneToOneRelationshipDefinition*>(this));
}

} // namespace olvest::core
