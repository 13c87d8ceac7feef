#pragma once

#include "olvest_protocol/InsertItemChangeRequestBase.h"

namespace olvest::protocol {

// Inserts an object at insert_index, which must lie in 0 to the item count.
class InsertItemChangeRequest : public InsertItemChangeRequestBase
{
public:
    void applyToMember(ClientOrServer& context, core::Member& member) override;
    // The object to insert, or null after a report that returned; expectedClass is the
    // relationship's element class.
    virtual base::core::SmartPtr<core::ModelObject> itemToInsert(ClientOrServer& context,
                                                                 const core::ClassDefinition& expectedClass);
};

} // namespace olvest::protocol
