/*
 * Holds what the attribute kinds share: the refusal of listeners, the lookup of a member in the
 * object's own class, and the reports for refused changes. The two protected report helpers take
 * the caller's site, so the report points to the setter that refused the value and not to this
 * shared code.
 */
#include "olvest/core/attributes/AttributeDefinition.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/objects/ModelObject.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

namespace {

// "attribute <name> is not observable"
void reportNotObservable(const AttributeDefinition& definition, ReportSite& site)
{
    base::core::StringBuilder text("attribute ");
    text.appendString(definition.getName());
    text.append(" is not observable");
    reportIllegalState(text.toString(), site);
}

} // namespace

void AttributeDefinition::addValueListener(ModelObject*, ValueListener*) const
{
    static ReportSite site{"AttributeDefinition", __LINE__};
    reportNotObservable(*this, site);
}

void AttributeDefinition::removeValueListener(ModelObject*, ValueListener*) const
{
    static ReportSite site{"AttributeDefinition", __LINE__};
    reportNotObservable(*this, site);
}

const AttributeDefinition& AttributeDefinition::heldBy(ModelObject* object) const
{
    const ClassDefinition* objectClass = object->getDefinition();
    // Without a class there is nothing to search, and an owning class needs no search.
    if (!objectClass || objectClass == getOwnerClass())
        return *this;
    // For a count inherited by a subclass, this finds the subclass's own copy.
    const MemberDefinition* held = getMemberId() != 0 ? objectClass->findMemberById(getMemberId())
                                                      : objectClass->findMemberByName(getName());
    // The same member has the same kind in every class; anything else is not this member.
    if (!held || held->getMemberKind() != getMemberKind())
        return *this;
    // The kind check above is what makes this cast hold, so it has to stay before it.
    return static_cast<const AttributeDefinition&>(*held);
}

void AttributeDefinition::reportCannotChange(ReportSite& site) const
{
    base::core::StringBuilder text("The value of the ");
    text.appendString(getName());
    text.append(" attribute cannot be changed");
    reportIllegalState(text.toString(), site);
}

void AttributeDefinition::reportUnexpectedBox(const base::core::Object* box, ReportSite& site) const
{
    base::core::StringBuilder text("Cannot set the ");
    text.appendString(getName());
    text.append(" attribute from ");
    // A null box has no class to name.
    text.appendString(box ? base::core::Object::className(*box) : base::core::String("null"));
    reportIllegalState(text.toString(), site);
}

} // namespace olvest::core
