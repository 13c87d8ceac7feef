/*
 * Refuses the single-value calls on a list handle, each by reporting an illegal state with its own
 * message and site.
 */
#include "olvest/core/relationships/OneToManyRelationship.h"

#include "olvest/core/errors/IllegalState.h"

namespace olvest::core {

void OneToManyRelationship::addValueListener(ValueListener*) const
{
    // Static, so the site is built on the first call and reused by later ones.
    static ReportSite site{"OneToManyRelationship", __LINE__};
    reportIllegalState("Cannot add value listener to 1-many relationship", site);
}

void OneToManyRelationship::removeValueListener(ValueListener*) const
{
    static ReportSite site{"OneToManyRelationship", __LINE__};
    reportIllegalState("Cannot add or remove value lister from 1-many relationship", site);
}

void OneToManyRelationship::setValue(base::core::Object*) const
{
    static ReportSite site{"OneToManyRelationship", __LINE__};
    reportIllegalState("Cannot set value of a 1-many relationship", site);
}

} // namespace olvest::core
