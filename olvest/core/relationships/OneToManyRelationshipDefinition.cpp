/*
 * Implements the shared part of one-to-many relationships on top of the count, item and append
 * calls that derived definitions supply. Reading goes through getCount and itemAt, with checkIndex
 * in front where the index comes from a caller. Copying collects the source's items and appends
 * the chosen ones to the clone through appendItem. Editing and item listeners are refused here, so
 * a definition that supports them has to override those methods.
 */
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/objects/CloneInformation.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/relationships/InvalidNumberOfObjectsInOneToManyRelationshipException.h"
#include "olvest/core/relationships/Relationship.h"
#include "olvest/core/types/ValueType.h"

#include "base/core/StringBuilder.h"
#include "base/core/Vector.h"

namespace olvest::core {

namespace {

// " in one to many relationship <name> in class <qualified owner name>"
void appendWhere(base::core::StringBuilder& text, const RelationshipDefinition* definition)
{
    text.append(" in one to many relationship ");
    text.appendString(definition->getName());
    text.append(" in class ");
    if (const ClassDefinition* owner = definition->getOwnerClass())
        text.appendString(owner->getQualifiedName());
}

} // namespace

// A missing maximum is stored as 0, so maxCount_ means something only when hasMaxCount_ is true; a
// stated maximum of 0 sets both.
OneToManyRelationshipDefinition::OneToManyRelationshipDefinition(const RelationshipFacts& facts)
    : RelationshipDefinition(facts), minCount_(facts.minCount), maxCount_(facts.maxCount.value_or(0)),
      hasMaxCount_(facts.maxCount.has_value())
{
}

base::core::SmartPtr<Type> OneToManyRelationshipDefinition::getType() const
{
    // Without a target class the list type is built with a null element type.
    ClassDefinition* target = getTargetClass();
    return base::core::makeCounted<ValueType>(new ListType(target ? target->getType().get() : nullptr));
}

base::core::SmartPtr<base::core::Object>
OneToManyRelationshipDefinition::getBoxedValue(ModelObject* object) const
{
    auto* items = new base::core::Vector<base::core::SmartPtr<ModelObject>>();
    // The loop stays within the count just read, so itemAt can be called without checkIndex.
    std::int32_t count = getCount(object);
    for (std::int32_t i = 0; i < count; ++i)
        items->elements().emplace_back(itemAt(object, i));
    return base::core::SmartPtr<base::core::Object>(items);
}

ModelObject* OneToManyRelationshipDefinition::getItem(ModelObject* object, std::int32_t index) const
{
    checkIndex(object, index, false);
    return itemAt(object, index);
}

// Null items are collected too, so callers must test each entry. The flag makes no difference
// here.
void OneToManyRelationshipDefinition::collectTargets(ModelObject* object, std::vector<ModelObject*>& targets,
                                                     bool) const
{
    std::int32_t count = getCount(object);
    for (std::int32_t i = 0; i < count; ++i)
        targets.push_back(itemAt(object, i));
}

void OneToManyRelationshipDefinition::insertItem(ModelObject*, ModelObject*, std::int32_t) const
{
    static ReportSite site{"OneToManyRelationshipDefinition", __LINE__};
    reportIllegalState("Cannot edit items", site);
}

void OneToManyRelationshipDefinition::removeItem(ModelObject*, ModelObject*, std::int32_t, bool) const
{
    static ReportSite site{"OneToManyRelationshipDefinition", __LINE__};
    reportIllegalState("Cannot edit items", site);
}

void OneToManyRelationshipDefinition::removeAllItems(ModelObject*) const
{
    static ReportSite site{"OneToManyRelationshipDefinition", __LINE__};
    reportIllegalState("Cannot edit items", site);
}

void OneToManyRelationshipDefinition::addItemListener(ModelObject*, ValueListener*,
                                                      OneToManyRelationship*) const
{
    base::core::StringBuilder text;
    text.appendString(getName());
    text.append(" is not observable");
    static ReportSite site{"OneToManyRelationshipDefinition", __LINE__};
    reportIllegalState(text.toString(), site);
}

void OneToManyRelationshipDefinition::removeItemListener(ModelObject*, ValueListener*,
                                                         OneToManyRelationship*) const
{
    base::core::StringBuilder text;
    text.appendString(getName());
    text.append(" is not observable");
    static ReportSite site{"OneToManyRelationshipDefinition", __LINE__};
    reportIllegalState(text.toString(), site);
}

void OneToManyRelationshipDefinition::copyValue(ModelObject* clone, ModelObject* source,
                                                CloneInformation* information, ModelObject* cloneRoot) const
{
    // The items are gathered before the first append, so the loop does not depend on the source
    // list while copies are being made.
    std::vector<ModelObject*> items;
    collectTargets(source, items, false);
    // Example for a weak list holding A, null and X, with A inside the cloned subtree and already
    // copied and X outside it: the clone receives the copy of A, then null. Items left out close
    // the gap, so positions can differ from the source.
    for (ModelObject* item : items) {
        if (isStrong()) {
            base::core::SmartPtr<ModelObject> copy = information->cloneInto(item, cloneRoot);
            appendItem(clone, copy.get());
        } else if (!item) {
            // This test must precede the next branches, which call isDescendantOf on the item.
            appendItem(clone, nullptr);
        } else if (item == cloneRoot || item->isDescendantOf(cloneRoot)) {
            // The clone root is compared separately, so an item pointing back at it also maps to
            // its copy.
            if (ModelObject* copy = information->copyOf(item))
                appendItem(clone, copy);
        } else if (isShared() && !cloneRoot->isDescendantOf(item)) {
            base::core::SmartPtr<ModelObject> copy = information->cloneInto(item, cloneRoot);
            appendItem(clone, copy.get());
        }
    }
}

void OneToManyRelationshipDefinition::refuseNullItem() const
{
    throw NullValueNotAllowedException(const_cast<OneToManyRelationshipDefinition*>(this));
}

void OneToManyRelationshipDefinition::refuseCount(std::int64_t count) const
{
    // The check works in 64 bits, but the exception stores 32, so the count is narrowed here.
    throw InvalidNumberOfObjectsInOneToManyRelationshipException(this, static_cast<std::int32_t>(count));
}

void OneToManyRelationshipDefinition::checkIndex(ModelObject* object, std::int64_t index,
                                                 bool inserting) const
{
    std::int64_t count = getCount(object);
    // With 3 items, indexes 0 to 2 pass and 3 passes only when inserting, where it means append at
    // the end. Otherwise 3 gives "Index 3 out of range (3 items)" followed by the relationship and
    // class names.
    if (index >= 0 && (index < count || (inserting && index == count)))
        return;
    base::core::StringBuilder text("Index ");
    text.appendInt64(index);
    text.append(" out of range (");
    text.appendInt64(count);
    text.append(" items)");
    appendWhere(text, this);
    throw IndexOutOfRangeException(text.toString(), index, count);
}

} // namespace olvest::core
