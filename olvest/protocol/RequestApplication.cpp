#include "olvest/protocol/RequestApplication.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/InsertItemChangeRequest.h"
#include "olvest/protocol/requests/RemoveAllItemsChangeRequest.h"
#include "olvest/protocol/requests/RemoveItemChangeRequest.h"

#include "base/core/Exception.h"

#include <exception>
#include <vector>

namespace olvest::protocol {

namespace {

// Runs body; anything it throws becomes a failed outcome.
template <class Body> ApplyOutcome guarded(Body body) noexcept
{
    try {
        body();
        return {};
    } catch (const base::core::AssertionFailedException& failure) {
        return {false, failure.getReport()};
    } catch (const base::core::Exception& failure) {
        return {false, failure.getMessage()};
    } catch (const std::exception& failure) {
        return {false, base::core::String(failure.what())};
    } catch (...) {
        return {false, base::core::String("Unknown exception")};
    }
}

// A list of bounded length that a received object edits, and its length as the edits so far leave it.
struct EditedList
{
    core::ModelObject* owner;
    const core::OneToManyRelationshipDefinition* relationship;
    std::int64_t count;
};

// Follows the list edits of `received` (a composite request's elements in order, nested ones too)
// on the lists of bounded length they name.
void followListEdits(ClientOrServer& sender, core::ModelObject* received, std::vector<EditedList>& lists)
{
    if (auto* composite = dynamic_cast<CompositeRequest*>(received)) {
        for (std::int32_t i = 0; i < composite->requestsCount(); ++i)
            followListEdits(sender, composite->requestAt(i), lists);
        return;
    }
    auto* edit = dynamic_cast<OneToManyRelationshipChangeRequest*>(received);
    core::ModelObject* owner = edit ? sender.findObjectById(edit->getObjectId()) : nullptr;
    const auto* relationship = owner ? dynamic_cast<const core::OneToManyRelationshipDefinition*>(
                                           owner->getDefinition()->findMemberById(edit->getRelationshipId()))
                                     : nullptr;
    if (!relationship || (relationship->getMinCount() == 0 && !relationship->hasMaxCount()))
        return;
    EditedList* list = nullptr;
    for (EditedList& known : lists)
        if (known.owner == owner && known.relationship == relationship)
            list = &known;
    if (!list)
        list = &lists.emplace_back(EditedList{owner, relationship, relationship->getCount(owner)});
    if (dynamic_cast<InsertItemChangeRequest*>(edit))
        ++list->count;
    else if (dynamic_cast<RemoveItemChangeRequest*>(edit))
        --list->count;
    else if (dynamic_cast<RemoveAllItemsChangeRequest*>(edit))
        list->count = 0;
}

// A list of bounded length (a device's eight macros, a lookup table's rows) is judged by the length
// the whole received object leaves it at, not element by element: within one composite request a
// remove and an insert with id of the same item move it, and a remove-all followed by inserts
// refills the list. A received object that would leave such a list outside its bounds is refused
// before any of it is applied (InvalidNumberOfObjectsInOneToManyRelationshipException with that
// length): a document outside them could not be read back. Lists of objects that the received
// object itself brings are not followed (their data was read within the bounds).
void checkListBounds(ClientOrServer& sender, core::ModelObject* received)
{
    std::vector<EditedList> lists;
    followListEdits(sender, received, lists);
    for (const EditedList& list : lists)
        list.relationship->checkCount(list.count);
}

} // namespace

ApplyOutcome applyReceived(ClientOrServer& sender, core::ModelObject* received) noexcept
{
    return guarded([&] {
        checkListBounds(sender, received);
        sender.processResponse(received);
    });
}

ApplyReceivedAction::ApplyReceivedAction(ClientOrServer& sender,
                                         base::core::SmartPtr<core::ModelObject> received, Done done)
    : sender_(sender), received_(std::move(received)), done_(std::move(done))
{
}

ApplyReceivedAction::~ApplyReceivedAction()
{
    finish({false, base::core::String("The request was dropped unapplied")});
}

void ApplyReceivedAction::run(core::ObjectManager*)
{
    outcome_ = applyReceived(sender_, received_.get());
}

void ApplyReceivedAction::run()
{
    ApplyOutcome ending = guarded([&] { ObjectManagerAction::run(); });
    finish(outcome_.applied ? ending : outcome_);
}

void ApplyReceivedAction::finish(const ApplyOutcome& outcome) noexcept
{
    if (!done_)
        return;
    Done done = std::move(done_);
    done_ = nullptr;
    try {
        done(outcome);
    } catch (...) {
        // The release itself failing must not take the manager's thread down.
    }
}

} // namespace olvest::protocol
