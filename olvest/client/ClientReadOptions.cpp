#include "olvest/client/ClientReadOptions.h"

#include "olvest/protocol/ClientOrServer.h"

#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include "base/core/Exception.h"

namespace olvest::client {

ClientReadOptions::ClientReadOptions(protocol::ClientOrServer& client)
    : ReadOptions(core::allPropertiesReadOptions().getPropertyFilter()), client_(client)
{
}

base::core::SmartPtr<core::ModelObject>
ClientReadOptions::resolveExternalReference(const core::RelationshipDefinition* relationship,
                                            const base::core::String& reference) const
{
    std::int32_t id = 0;
    try {
        id = reference.parseInt32();
    } catch (const base::core::NumberFormatException&) {
        throw core::InvalidExternalReferenceException(relationship, reference);
    }
    core::ModelObject* object = client_.findObjectById(id);
    // An object of the document is never owned by one that is being read: linking it would move it
    // out of its parent before the read object is even accepted.
    if (!object || (relationship && relationship->isStrong()))
        throw core::InvalidExternalReferenceException(relationship, reference);
    return base::core::SmartPtr<core::ModelObject>(object);
}

} // namespace olvest::client
