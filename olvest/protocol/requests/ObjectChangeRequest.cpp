/*
 * Routes a request step by step to what it changes: apply finds the object by id, applyToObject
 * finds the member, and applyToMember makes the change. Each step is virtual, and a concrete
 * request overrides the one where its own work begins. The versions here that have no work to do
 * end in Request::apply, which reports that the request type cannot be applied. A failed lookup is
 * reported and ends the request before the next step.
 */
#include "olvest/protocol/requests/ObjectChangeRequest.h"

#include "olvest/protocol/requests/OneToManyRelationshipChangeRequest.h"
#include "olvest/protocol/requests/PropertyValueChangeRequest.h"
#include "olvest/protocol/requests/Request.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/schema/ObjectClassDefinition.h"
#include "olvest/protocol/requests/RequestFailures.h"

namespace olvest::protocol {

namespace {

// The member memberId of object, or null after the report that object's class has none or that
// it is the object's identity. The object manager keys its id map by the identity and the peer's
// later requests name objects by it, so only this side gives ids: a peer changing one would leave
// the map pointing past the object once it is deleted.
base::core::SmartPtr<core::Member> memberOf(core::ModelObject* object, std::int32_t memberId,
                                            const core::ModelObject& request, core::ReportSite& site)
{
    base::core::SmartPtr<core::Member> member = object->getMemberById(memberId);
    if (!member) {
        base::core::StringBuilder what("No member with id ");
        what.appendInt(memberId);
        what << " exists on the client for an object of type " << object->getDefinition()->getQualifiedName();
        // When this report returns, control falls to the last return, where member is still null.
        reportRequestFault(site, what, request);
    } else if (dynamic_cast<core::ObjectClassDefinition::IDAttributeDefinition*>(member->getDefinition())) {
        base::core::StringBuilder what("Member with id ");
        what.appendInt(memberId);
        what << " of an object of type " << object->getDefinition()->getQualifiedName() << " is its identity "
             << member->getName() << ", which only the client gives";
        reportRequestFault(site, what, request);
        // The member was found, so null has to be returned explicitly to keep the caller from
        // changing it.
        return nullptr;
    }
    return member;
}

} // namespace

bool Request::isSync() const
{
    static const base::core::String prefix("sync_");
    const base::core::String name = getDefinition()->getName();
    // The length test keeps substring within the name: "sync" has 4 characters and gives false,
    // while "sync_x" yields the prefix "sync_" and gives true.
    return name.length() >= prefix.length() && name.substring(0, prefix.length()) == prefix;
}

// Reached for a request type that overrides none of the later steps; it changes nothing and names
// the type in the report.
void Request::apply(ClientOrServer&)
{
    static core::ReportSite site{"Request", __LINE__};
    base::core::StringBuilder what("A request of type ");
    what << getDefinition()->getQualifiedName() << " cannot be applied";
    reportRequestFault(site, what, *this);
}

void ObjectChangeRequest::apply(ClientOrServer& context)
{
    core::ModelObject* object = context.findObjectById(getObjectId());
    if (!object) {
        static core::ReportSite site{"ObjectChangeRequest", __LINE__};
        base::core::StringBuilder what("No object with id ");
        what.appendInt(getObjectId());
        what << " exists on the client";
        reportRequestFault(site, what, *this);
        return;
    }
    // From here on object is known to be non-null, and the overrides rely on that.
    applyToObject(context, object);
}

void ObjectChangeRequest::applyToObject(ClientOrServer& context, core::ModelObject*)
{
    // The qualified call matters: a plain apply(context) would dispatch to
    // ObjectChangeRequest::apply, which calls applyToObject again without end.
    Request::apply(context);
}

void PropertyValueChangeRequest::applyToObject(ClientOrServer& context, core::ModelObject* object)
{
    static core::ReportSite site{"PropertyValueChangeRequest", __LINE__};
    // The counted pointer keeps the member alive while applyToMember works on the reference.
    if (auto member = memberOf(object, getPropertyId(), *this, site))
        applyToMember(context, *member);
}

void PropertyValueChangeRequest::applyToMember(ClientOrServer& context, core::Member&)
{
    Request::apply(context);
}

void OneToManyRelationshipChangeRequest::applyToObject(ClientOrServer& context, core::ModelObject* object)
{
    static core::ReportSite site{"OneToManyRelationshipChangeRequest", __LINE__};
    // Same path as for a property, but with the relationship id; the kind of the member is left
    // for applyToMember to check.
    if (auto member = memberOf(object, getRelationshipId(), *this, site))
        applyToMember(context, *member);
}

void OneToManyRelationshipChangeRequest::applyToMember(ClientOrServer& context, core::Member&)
{
    // Qualified for the same reason as in applyToObject: it must reach the report, not start the
    // routing again.
    Request::apply(context);
}

} // namespace olvest::protocol
