/*
 * Applies the requests that change what a one-to-one relationship holds. The shared applyToMember
 * checks the member, asks the virtual resolveTarget for the new target and passes it to the
 * relationship's setter after the null and incoming checks. The request classes below differ in
 * where the target comes from: an id looked up at the endpoint, plain null, or an object read from
 * sent data. The release request takes no target and has an applyToMember of its own.
 */
#include "olvest/protocol/requests/ReleaseItemForMoveChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueFromDataChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueFromJSONDataChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueToNullChangeRequest.h"
#include "olvest/protocol/requests/SetPointerValueToObjectChangeRequest.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/protocol/requests/RequestFailures.h"

namespace olvest::protocol {

// toObjectId is only stored here; it is looked up when the receiver applies the request, so an
// unknown id shows up there and not at the sender.
base::core::SmartPtr<SetPointerValueToObjectChangeRequest>
SetPointerValueToObjectChangeRequest::create(std::int32_t objectId, std::int32_t propertyId,
                                             std::int32_t toObjectId)
{
    auto request = newInstance();
    request->setObjectId(objectId);
    request->setPropertyId(propertyId);
    request->setToObjectId(toObjectId);
    return request;
}

base::core::SmartPtr<SetPointerValueToNullChangeRequest>
SetPointerValueToNullChangeRequest::create(std::int32_t objectId, std::int32_t propertyId)
{
    auto request = newInstance();
    request->setObjectId(objectId);
    request->setPropertyId(propertyId);
    return request;
}

void SetPointerValueChangeRequest::applyToMember(ClientOrServer& context, core::Member& member)
{
    // One site serves the member, null and incoming checks of this function, so their reports all
    // name this line.
    static core::ReportSite site{"SetPointerValueChangeRequest", __LINE__};
    auto* relationship =
        memberAs<core::OneToOneRelationshipDefinition>(member, "a one-to-one relationship", *this, site);
    if (!relationship)
        return;
    // Needed before the target is resolved, because the requests that carry data read their object
    // as this class.
    const core::ClassDefinition& expectedClass = *relationship->getTargetClass();
    // The counted pointer keeps a freshly read object alive until the setter has run, since only
    // its raw pointer is passed on below.
    base::core::SmartPtr<core::ModelObject> target = resolveTarget(context, expectedClass);
    if (!target && !relationship->isNullable()) {
        // A required member keeps its target: null is as invalid a value as any other.
        base::core::StringBuilder what("Member ");
        what << member.getName() << " of an object of type "
             << member.getOwner()->getDefinition()->getQualifiedName() << " cannot be null";
        reportRequestFault(site, what, *this);
        return;
    }
    // Only the strong kind owns its target; for other kinds checkIncoming does not ask whether the
    // object is held elsewhere or is an ancestor of the owner.
    const bool owning = relationship->getKind() == core::RelationshipDefinition::strongKind();
    // Null has no class or holder to check, and a target that is already in place is not checked a
    // second time; both go straight to the setter.
    if (target && target.get() != relationship->getTarget(member.getOwner()) &&
        !checkIncoming(target.get(), *member.getOwner(), expectedClass, owning, site))
        return;
    relationship->setTargetThroughObject(member.getOwner(), target.get());
}

// The default for a request class that overrides nothing: null, which applyToMember refuses where
// the relationship is not nullable.
base::core::SmartPtr<core::ModelObject>
SetPointerValueChangeRequest::resolveTarget(ClientOrServer&, const core::ClassDefinition&)
{
    return nullptr;
}

base::core::SmartPtr<core::ModelObject>
SetPointerValueToObjectChangeRequest::resolveTarget(ClientOrServer& context, const core::ClassDefinition&)
{
    core::ModelObject* target = context.findObjectById(getToObjectId());
    if (!target) {
        static core::ReportSite site{"SetPointerValueToObjectChangeRequest", __LINE__};
        base::core::StringBuilder message("Object with id ");
        message.appendInt(getToObjectId());
        message << " not found";
        core::reportIllegalState(message.toString(), site);
    }
    return base::core::SmartPtr<core::ModelObject>(target);
}

base::core::SmartPtr<core::ModelObject>
SetPointerValueToNullChangeRequest::resolveTarget(ClientOrServer&, const core::ClassDefinition&)
{
    return nullptr;
}

// The byte vector selects the binary overload of readSentObject; the text of the JSON request
// below selects the other one.
base::core::SmartPtr<core::ModelObject>
SetPointerValueFromDataChangeRequest::resolveTarget(ClientOrServer& context,
                                                    const core::ClassDefinition& expectedClass)
{
    static core::ReportSite site{"SetPointerValueFromDataChangeRequest", __LINE__};
    return readSentObject(getObjectData(), context, expectedClass, site);
}

base::core::SmartPtr<core::ModelObject>
SetPointerValueFromJSONDataChangeRequest::resolveTarget(ClientOrServer& context,
                                                        const core::ClassDefinition& expectedClass)
{
    static core::ReportSite site{"SetPointerValueFromJSONDataChangeRequest", __LINE__};
    return readSentObject(getObjectData(), context, expectedClass, site);
}

// Nothing is resolved or set here: a member of another kind is reported by memberAs, and then
// nothing is released.
void ReleaseItemForMoveChangeRequest::applyToMember(ClientOrServer&, core::Member& member)
{
    static core::ReportSite site{"ReleaseItemForMoveChangeRequest", __LINE__};
    if (auto* relationship = memberAs<core::MovableOneToOneRelationshipDefinition>(
            member, "a movable one-to-one relationship", *this, site))
        relationship->releaseTargetForMove(member.getOwner());
}

} // namespace olvest::protocol
