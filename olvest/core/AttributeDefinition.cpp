/*
 * Supplies the behaviour that concrete attribute definitions inherit unless they override it.
 * Observing or setting a value through these defaults changes nothing and ends in an illegal-state
 * report, whose text is built around the attribute's name. It also finds the scalar value type by
 * testing the definition's class, and finds the matching definition in an object's own class,
 * which the array kinds need when recording.
 */
#include "olvest/core/AttributeDefinition.h"

#include "olvest/core/BoolAttributeDefinition.h"
#include "olvest/core/ClassDefinition.h"
#include "olvest/core/DoubleAttributeDefinition.h"
#include "olvest/core/FloatAttributeDefinition.h"
#include "olvest/core/IllegalState.h"
#include "olvest/core/Int32AttributeDefinition.h"
#include "olvest/core/Int64AttributeDefinition.h"
#include "olvest/core/ModelObject.h"
#include "olvest/core/PrimitiveTypes.h"
#include "olvest/core/StringAttributeDefinition.h"
#include "olvest/core/UUIDAttributeDefinition.h"
#include "olvest/core/ValueType.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

base::core::SmartPtr<Type> AttributeDefinition::getType() const
{
    // The scalar kinds; enumeration and array definitions answer their own.
    Type* kind = nullptr;
    if (dynamic_cast<const Int32AttributeDefinition*>(this))
        kind = Int32Type::instance();
    else if (dynamic_cast<const Int64AttributeDefinition*>(this))
        kind = Int64Type::instance();
    else if (dynamic_cast<const FloatAttributeDefinition*>(this))
        kind = FloatType::instance();
    else if (dynamic_cast<const DoubleAttributeDefinition*>(this))
        kind = DoubleType::instance();
    else if (dynamic_cast<const BoolAttributeDefinition*>(this))
        kind = BoolType::instance();
    else if (dynamic_cast<const StringAttributeDefinition*>(this))
        kind = StringType::instance();
    else if (dynamic_cast<const UUIDAttributeDefinition*>(this))
        kind = UUIDType::instance();
    // A definition outside the seven kinds tested yields null, so a new kind must join the chain
    // or override getType, as the array definitions do.
    return kind ? ValueType::shared(kind) : nullptr;
}

void AttributeDefinition::addValueListener(ModelObject*, ValueListener*) const
{
    // Being static, the site is one object shared by all attributes that reach this line; only the
    // text tells them apart.
    static ReportSite site{"AttributeDefinition", __LINE__};
    reportNotObservable(site);
}

void AttributeDefinition::removeValueListener(ModelObject*, ValueListener*) const
{
    static ReportSite site{"AttributeDefinition", __LINE__};
    reportNotObservable(site);
}

void AttributeDefinition::setBoxedValue(ModelObject*, base::core::Object*) const
{
    static ReportSite site{"AttributeDefinition", __LINE__};
    reportCannotChange(site);
}

AttributeDefinition* AttributeDefinition::definitionHeldBy(ModelObject* object) const
{
    auto* self = const_cast<AttributeDefinition*>(this);
    ClassDefinition* objectClass = object->getDefinition();
    // The object must not be null. When its class is the one owning this definition, no lookup is
    // needed.
    if (!objectClass || objectClass == getOwnerClass())
        return self;
    // Id 0 counts as having no id and falls back to the name. A definition with id 12 gets
    // whatever member the object's class holds under 12.
    MemberDefinition* held = getMemberId() != 0 ? objectClass->findMemberById(getMemberId())
                                                : objectClass->findMemberByName(getName());
    // Covers both a failed lookup and a member that is no attribute, so the result is never null.
    auto* attribute = dynamic_cast<AttributeDefinition*>(held);
    return attribute ? attribute : self;
}

void AttributeDefinition::reportCannotChange(ReportSite& site) const
{
    // For an attribute named size this reads "The value of the size attribute cannot be changed".
    base::core::StringBuilder text("The value of the ");
    text.appendString(getName());
    text.append(" attribute cannot be changed");
    reportIllegalState(text.toString(), site);
}

void AttributeDefinition::reportNotObservable(ReportSite& site) const
{
    base::core::StringBuilder text("attribute ");
    text.appendString(getName());
    text.append(" is not observable");
    reportIllegalState(text.toString(), site);
}

void AttributeDefinition::reportUnexpectedBox(const base::core::Object* box, ReportSite& site) const
{
    base::core::StringBuilder text("Cannot set the ");
    text.appendString(getName());
    text.append(" attribute from ");
    // className takes a reference, so a null box is named by the word null instead of being
    // dereferenced.
    text.appendString(box ? base::core::Object::className(*box) : base::core::String("null"));
    reportIllegalState(text.toString(), site);
}

} // namespace olvest::core
