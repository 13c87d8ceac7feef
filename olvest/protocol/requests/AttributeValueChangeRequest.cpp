/*
 * Applies a received attribute value to the member it names. The general version learns its value
 * type from the request's own class, checks that the target attribute has the same kind, and
 * copies the value across through the typed definition. Enumerations have their own version
 * because their request carries a value id that must be resolved in the target's enumeration. On a
 * mismatch or an unknown id, both report the fault and return without setting the attribute.
 */
#include "olvest/protocol/requests/AttributeValueChangeRequest.h"

#include "olvest/protocol/requests/EnumValueChangeRequest.h"

#include "olvest/core/attributes/AttributeKinds.h"
#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/protocol/requests/RequestFailures.h"

#include <type_traits>

namespace olvest::protocol {

namespace {

// Names the kind the request expected, for the report on a wrong member. Kinds without a case of
// their own fall back to "an attribute".
const char* attributeOfKind(core::MemberKind kind)
{
    switch (kind) {
    case core::MemberKind::boolean:
        return "a bool attribute";
    case core::MemberKind::int32:
        return "an int32 attribute";
    case core::MemberKind::int64:
        return "an int64 attribute";
    case core::MemberKind::float32:
        return "a float attribute";
    case core::MemberKind::float64:
        return "a double attribute";
    case core::MemberKind::string:
        return "a string attribute";
    case core::MemberKind::uuid:
        return "a UUID attribute";
    case core::MemberKind::enumeration:
        return "an enumeration attribute";
    case core::MemberKind::byteArray:
        return "a byte array attribute";
    case core::MemberKind::int16Array:
        return "an int16 array attribute";
    case core::MemberKind::int32Array:
        return "an int32 array attribute";
    case core::MemberKind::int64Array:
        return "an int64 array attribute";
    case core::MemberKind::floatArray:
        return "a float array attribute";
    case core::MemberKind::doubleArray:
        return "a double array attribute";
    case core::MemberKind::stringArray:
        return "a string array attribute";
    case core::MemberKind::boolArray:
        return "a bool array attribute";
    default:
        return "an attribute";
    }
}

// The "value" member of the request's class: the typed subclasses' one own member.
const core::AttributeDefinition& valueDefinitionOf(const core::ClassDefinition& requestClass)
{
    // Built once and reused by every request. The lookup result is dereferenced unchecked, so each
    // request class that uses the general applyToMember must define an attribute named "value".
    static const base::core::String value("value");
    return *requestClass.findAttributeByName(value);
}

} // namespace

base::core::String AttributeValueChangeRequest::toString() const
{
    base::core::StringBuilder text;
    text << ModelObject::toString() << "objectId = ";
    text.appendInt(getObjectId());
    text << " attributeId = ";
    text.appendInt(getPropertyId());
    return text.toString();
}

void AttributeValueChangeRequest::applyToMember(ClientOrServer&, core::Member& member)
{
    static core::ReportSite site{"AttributeValueChangeRequest", __LINE__};
    const core::AttributeDefinition& own = valueDefinitionOf(*getDefinition());
    auto* target = dynamic_cast<core::AttributeDefinition*>(member.getDefinition());
    // Catches both a member that is no attribute and one of another kind, such as an int32 request
    // aimed at a string attribute. The cast further down relies on this check.
    if (!target || target->getMemberKind() != own.getMemberKind()) {
        reportWrongMember(member, attributeOfKind(own.getMemberKind()), *this, site);
        return;
    }
    // Visiting the request's own definition gives the lambda its concrete type, so one body serves
    // all value types.
    core::visitAttribute(own, [&](const auto& typed) {
        using Definition = std::remove_cvref_t<decltype(typed)>;
        // The unchecked cast holds because equal kinds were established above. The value is read
        // from this request and written to the member's owner.
        static_cast<const Definition&>(*target).setValueThroughObject(member.getOwner(),
                                                                      typed.getValue(this));
    });
}

void EnumValueChangeRequest::applyToMember(ClientOrServer&, core::Member& member)
{
    static core::ReportSite site{"EnumValueChangeRequest", __LINE__};
    auto* target = memberAs<core::EnumAttributeDefinition>(member, "an enumeration attribute", *this, site);
    if (!target)
        return;
    core::EnumDefinition* enumeration = target->getEnumDefinition();
    core::EnumValueDefinition* value = enumeration ? enumeration->findValueById(getEnumValueId()) : nullptr;
    // Covers an attribute without an enumeration as well as an id that its enumeration lacks.
    if (!value) {
        base::core::StringBuilder what("No value with id ");
        what.appendInt(getEnumValueId());
        what << " in the enumeration of attribute " << member.getName();
        reportRequestFault(site, what, *this);
        return;
    }
    // Reached only with an id known to the enumeration, so valueForId is not asked for an unknown
    // one.
    target->setValueThroughObject(member.getOwner(), target->valueForId(getEnumValueId()));
}

} // namespace olvest::protocol
