/*
 * Sorts a received object by its dynamic type and gives the optional endpoint hooks default bodies
 * that report a failure. A request calls back into this endpoint, while a protocol value is first
 * converted and then handed to the virtual storeSyncReply, so a subclass that waits for replies
 * must override it.
 */
#include "olvest/protocol/ClientOrServer.h"

#include "olvest/protocol/requests/Request.h"
#include "olvest/protocol/values/ProtocolValue.h"

#include "olvest/core/errors/IllegalState.h"

namespace olvest::protocol {

void ClientOrServer::processResponse(core::ModelObject* received)
{
    // A null pointer fails both casts and is ignored too.
    if (auto* request = dynamic_cast<Request*>(received))
        request->apply(*this);
    else if (auto* value = dynamic_cast<ProtocolValue*>(received))
        storeSyncReply(value->toValue(*this));
}

void ClientOrServer::storeSyncReply(base::core::SmartPtr<base::core::Object>)
{
    static core::ReportSite site{"ClientOrServer", __LINE__};
    core::reportFailure("Unsupported operation: this endpoint makes no synchronous calls", site);
}

void ClientOrServer::addUser(const UserAddedEvent&)
{
    static core::ReportSite site{"ClientOrServer", __LINE__};
    core::reportFailure("Unsupported operation: this endpoint keeps no users", site);
}

void ClientOrServer::removeUser(const UserRemovedEvent&)
{
    static core::ReportSite site{"ClientOrServer", __LINE__};
    core::reportFailure("Unsupported operation: this endpoint keeps no users", site);
}

} // namespace olvest::protocol
