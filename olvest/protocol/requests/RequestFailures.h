#pragma once

#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/members/Member.h"

#include "base/core/String.h"
#include "base/core/StringBuilder.h"

#include <cstdint>
#include <vector>

namespace olvest::core {
class ClassDefinition;
class ReadOptions;
} // namespace olvest::core

namespace olvest::protocol {

class ClientOrServer;

// The checks and reports that the requests share. A received request is checked before it changes
// anything; each fault is one assertion report at the caller's site (condition "false"). When the
// report returns (assertions off, or skipped), the request is dropped.

// "Unsupported operation: " + what + ". Change request: " + the request's text.
void reportRequestFault(core::ReportSite& site, base::core::StringBuilder& what,
                        const core::ModelObject& request);

// member's definition as D, or null after the report that the member with that id of the owner's
// class is not `expected` ("a one-to-many relationship").
template <class D>
D* memberAs(core::Member& member, const char* expected, const core::ModelObject& request,
            core::ReportSite& site);
void reportWrongMember(core::Member& member, const char* expected, const core::ModelObject& request,
                       core::ReportSite& site);

// Whether index lies in 0 to count - 1 (0 to count where end is allowed); otherwise reported.
bool checkIndex(std::int32_t index, std::int32_t count, bool endAllowed, core::Member& member,
                const core::ModelObject& request, core::ReportSite& site);

// Whether object may go into a relationship of owner whose element class is expectedClass: of that
// class, and, for an owning relationship, held by no other one and neither owner nor one of its
// ancestors, which would make the tree hold itself. Otherwise an illegal state is reported.
bool checkIncoming(core::ModelObject* object, const core::ModelObject& owner,
                   const core::ClassDefinition& expectedClass, bool owning, core::ReportSite& site);

// One object graph sent by the other side, read with the endpoint's model and read options, its
// root of expectedClass: from the compact binary encoding or the JSON-like text. A
// SerializationException is reported as "Could not deserialize object from data sent by server: "
// at site, and the result is then null.
base::core::SmartPtr<core::ModelObject> readSentObject(const std::vector<std::int8_t>& data,
                                                       ClientOrServer& context,
                                                       const core::ClassDefinition& expectedClass,
                                                       core::ReportSite& site);
base::core::SmartPtr<core::ModelObject> readSentObject(const base::core::String& text,
                                                       ClientOrServer& context,
                                                       const core::ClassDefinition& expectedClass,
                                                       core::ReportSite& site);

template <class D>
D* memberAs(core::Member& member, const char* expected, const core::ModelObject& request,
            core::ReportSite& site)
{
    if (auto* definition = dynamic_cast<D*>(member.getDefinition()))
        return definition;
    reportWrongMember(member, expected, request, site);
    return nullptr;
}

} // namespace olvest::protocol
