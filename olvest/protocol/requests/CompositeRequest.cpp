/*
 * Applies batches, failure replies and user events by handing each to the endpoint it arrives at.
 * A batch passes its elements on one by one, while the other three make a single call on the
 * endpoint and keep no state here.
 */
#include "olvest/protocol/requests/CompositeRequest.h"

#include "olvest/protocol/requests/ErrorValue.h"
#include "olvest/protocol/requests/UserAddedEvent.h"
#include "olvest/protocol/requests/UserRemovedEvent.h"

namespace olvest::protocol {

base::core::SmartPtr<CompositeRequest> CompositeRequest::create()
{
    return newInstance();
}

void CompositeRequest::apply(ClientOrServer& context)
{
    // Counted copies: an element may outlive a change of the batch made while it is applied.
    const std::vector<base::core::SmartPtr<core::ModelObject>> elements(requests_.begin(), requests_.end());
    // The loop runs over the copy, so elements appended to the batch meanwhile are not applied.
    for (const auto& element : elements)
        context.processResponse(element.get());
}

base::core::SmartPtr<ErrorValue> ErrorValue::create()
{
    return newInstance();
}

void ErrorValue::apply(ClientOrServer& context)
{
    context.storeSyncReply(nullptr);
}

void UserAddedEvent::apply(ClientOrServer& context)
{
    context.addUser(*this);
}

void UserRemovedEvent::apply(ClientOrServer& context)
{
    context.removeUser(*this);
}

} // namespace olvest::protocol
