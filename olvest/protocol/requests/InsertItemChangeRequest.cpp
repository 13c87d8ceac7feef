/*
 * Applies the insertions into and removals from one-to-many relationships. Each applyToMember
 * first narrows the member to a relationship, then checks the index if it has one, and changes the
 * relationship last, so a refused request leaves it untouched. Insertions share one applyToMember
 * and differ only in itemToInsert, which finds a known object by id or reads a new one from sent
 * data.
 */
#include "olvest/protocol/requests/InsertItemChangeRequest.h"

#include "olvest/protocol/requests/DeleteItemChangeRequest.h"
#include "olvest/protocol/requests/InsertItemFromDataChangeRequest.h"
#include "olvest/protocol/requests/InsertItemFromJSONDataChangeRequest.h"
#include "olvest/protocol/requests/InsertItemWithIdChangeRequest.h"
#include "olvest/protocol/requests/RemoveAllItemsChangeRequest.h"
#include "olvest/protocol/requests/RemoveItemChangeRequest.h"

#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/protocol/requests/RequestFailures.h"

namespace olvest::protocol {

namespace {

constexpr const char* oneToMany = "a one-to-many relationship";

} // namespace

void InsertItemChangeRequest::applyToMember(ClientOrServer& context, core::Member& member)
{
    static core::ReportSite site{"InsertItemChangeRequest", __LINE__};
    auto* relationship = memberAs<core::OneToManyRelationshipDefinition>(member, oneToMany, *this, site);
    core::ModelObject* owner = member.getOwner();
    // The null test must come first, since getCount needs the relationship. The end is allowed
    // here: with 3 items, indexes 0 to 3 pass, and 3 appends.
    if (!relationship ||
        !checkIndex(getInsertIndex(), relationship->getCount(owner), true, member, *this, site))
        return;
    const core::ClassDefinition& expectedClass = *relationship->getTargetClass();
    base::core::SmartPtr<core::ModelObject> item = itemToInsert(context, expectedClass);
    // Only a strong relationship owns its items, so only then must the item be free of another
    // holder and not contain the owner.
    const bool owning = relationship->getKind() == core::RelationshipDefinition::strongKind();
    if (!item || !checkIncoming(item.get(), *owner, expectedClass, owning, site))
        return;
    // The counted pointer item keeps the object alive until the insertion is done.
    relationship->insertItem(owner, item.get(), getInsertIndex());
}

base::core::SmartPtr<core::ModelObject> InsertItemChangeRequest::itemToInsert(ClientOrServer&,
                                                                              const core::ClassDefinition&)
{
    // With no item, applyToMember stops before insertItem; a subclass has to override this to
    // insert anything.
    return nullptr;
}

base::core::SmartPtr<core::ModelObject>
InsertItemWithIdChangeRequest::itemToInsert(ClientOrServer& context, const core::ClassDefinition&)
{
    core::ModelObject* item = context.findObjectById(getObjectIdToInsert());
    if (!item) {
        static core::ReportSite site{"InsertItemWithIdChangeRequest", __LINE__};
        base::core::StringBuilder message("No object with id ");
        message.appendInt(getObjectIdToInsert());
        message << " found to insert into 1-many relationship";
        core::reportIllegalState(message.toString(), site);
    }
    // After a report that returned, this wraps null, which the caller takes as nothing to insert.
    return base::core::SmartPtr<core::ModelObject>(item);
}

base::core::SmartPtr<core::ModelObject>
InsertItemFromDataChangeRequest::itemToInsert(ClientOrServer& context,
                                              const core::ClassDefinition& expectedClass)
{
    static core::ReportSite site{"InsertItemFromDataChangeRequest", __LINE__};
    // expectedClass goes to the reader as well; applyToMember still runs checkIncoming on the
    // result.
    return readSentObject(getObjectData(), context, expectedClass, site);
}

base::core::SmartPtr<core::ModelObject>
InsertItemFromJSONDataChangeRequest::itemToInsert(ClientOrServer& context,
                                                  const core::ClassDefinition& expectedClass)
{
    static core::ReportSite site{"InsertItemFromJSONDataChangeRequest", __LINE__};
    return readSentObject(getObjectData(), context, expectedClass, site);
}

void RemoveItemChangeRequest::applyToMember(ClientOrServer&, core::Member& member)
{
    static core::ReportSite site{"RemoveItemChangeRequest", __LINE__};
    auto* relationship = memberAs<core::OneToManyRelationshipDefinition>(member, oneToMany, *this, site);
    core::ModelObject* owner = member.getOwner();
    const std::int32_t index = getIndexToRemove();
    // The end is not allowed here: with 3 items, 0 to 2 pass, and an empty relationship refuses
    // every index.
    if (!relationship || !checkIndex(index, relationship->getCount(owner), false, member, *this, site))
        return;
    // deletesItem is virtual: false here keeps the item, while DeleteItemChangeRequest answers
    // true and reuses all the rest.
    relationship->removeItem(owner, relationship->getItem(owner, index), index, deletesItem());
}

void RemoveAllItemsChangeRequest::applyToMember(ClientOrServer&, core::Member& member)
{
    static core::ReportSite site{"RemoveAllItemsChangeRequest", __LINE__};
    // No index or count is involved, so the kind of the member is the only check.
    if (auto* relationship = memberAs<core::OneToManyRelationshipDefinition>(member, oneToMany, *this, site))
        relationship->removeAllItems(member.getOwner());
}

} // namespace olvest::protocol
