#pragma once

#include "olvest/io/ObjectOptions.h"

namespace olvest::protocol {
class ClientOrServer;
}

namespace olvest::client {

// The read options for object data that the application sends inside requests: every property is
// accepted, and an external reference is the decimal id of an object that the client's tree
// already holds, for a weak or shared member only. Used on the client's manager thread.
class ClientReadOptions : public core::ReadOptions
{
public:
    explicit ClientReadOptions(protocol::ClientOrServer& client);

    // InvalidExternalReferenceException when reference is no decimal number, names no object, or
    // stands for a strong member's target.
    base::core::SmartPtr<core::ModelObject>
    resolveExternalReference(const core::RelationshipDefinition* relationship,
                             const base::core::String& reference) const override;

private:
    protocol::ClientOrServer& client_;
};

} // namespace olvest::client
