/*
 * Holds the checks and reports that requests share, and reads the objects sent inside them. The
 * check functions return true or report and return false; the read functions return an object or
 * report and return null. A caller must therefore stop on a negative result, since a report may
 * return. Faults in what a request names go through reportRequestFault, which adds the request's
 * text, while faults in a sent or inserted object are reported as an illegal state. The caller
 * passes in the report site, so a report points to the request type concerned.
 */
#include "olvest/protocol/requests/RequestFailures.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/Model.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/io/SerializationException.h"
#include "olvest/json_io/JSONSerializationFormat.h"
#include "olvest/protocol/ClientOrServer.h"

#include <unordered_set>

namespace olvest::protocol {

namespace {

// Shared by both readSentObject overloads, so a failure reads the same for binary data and for
// text.
base::core::String deserializationFailure(const core::SerializationException& failure)
{
    base::core::StringBuilder message("Could not deserialize object from data sent by server: ");
    message << failure.getMessage();
    return message.toString();
}

// The object read from a request's data, or null (with a report) when an object of it carries an
// id that an object of the tree already has, or that another object of the data has: every object
// the application sends as new comes with an id of its own, and an id names one object only.
base::core::SmartPtr<core::ModelObject> withIdsOfItsOwn(base::core::SmartPtr<core::ModelObject> read,
                                                        ClientOrServer& context, core::ReportSite& site)
{
    if (!read)
        return read;
    // The list starts with the read object itself, so its id is checked along with those of its
    // descendants.
    std::vector<core::ModelObject*> objects{read.get()};
    read->getDescendants(objects);
    std::unordered_set<std::int32_t> ids;
    for (core::ModelObject* object : objects) {
        const std::int32_t id = object->getObjectId();
        // Zero is not treated as an id: several objects of the data may carry it without counting
        // as duplicates.
        if (id == 0)
            continue;
        // insert fails on a repeat within the data: for ids 12, 0, 15, 12 the last one is refused.
        // The lookup then catches ids known to the endpoint, which works only as long as reading
        // has not made the new objects findable there.
        if (!ids.insert(id).second || context.findObjectById(id)) {
            base::core::StringBuilder message("Object with id ");
            message.appendInt(id);
            message << " sent as a new object of type " << object->getDefinition()->getQualifiedName()
                    << ": the id is in use";
            core::reportIllegalState(message.toString(), site);
            return nullptr;
        }
    }
    return read;
}

} // namespace

// what is the bare description, without a closing full stop, because the text added here continues
// it with one.
void reportRequestFault(core::ReportSite& site, base::core::StringBuilder& what,
                        const core::ModelObject& request)
{
    base::core::StringBuilder message("Unsupported operation: ");
    message << what.toString() << ". Change request: " << request.toString();
    core::reportFailure(message.toString(), site);
}

// expected finishes the sentence after "is not", so it needs its article, as in "a one-to-many
// relationship".
void reportWrongMember(core::Member& member, const char* expected, const core::ModelObject& request,
                       core::ReportSite& site)
{
    base::core::StringBuilder what("Member with id ");
    what.appendInt(member.getDefinition()->getMemberId());
    what << " of an object of type " << member.getOwner()->getDefinition()->getQualifiedName() << " is not "
         << expected;
    reportRequestFault(site, what, request);
}

bool checkIndex(std::int32_t index, std::int32_t count, bool endAllowed, core::Member& member,
                const core::ModelObject& request, core::ReportSite& site)
{
    // The highest index allowed: with count 3 it is 3 for an insertion and 2 for a removal. With
    // count 0 a removal gets -1, so no index passes.
    const std::int32_t last = endAllowed ? count : count - 1;
    if (index >= 0 && index <= last)
        return true;
    base::core::StringBuilder what("Index ");
    what.appendInt(index);
    what << " is outside 0 to ";
    what.appendInt(last);
    what << " of relationship " << member.getName() << " of an object of type "
         << member.getOwner()->getDefinition()->getQualifiedName();
    reportRequestFault(site, what, request);
    return false;
}

bool checkIncoming(core::ModelObject* object, const core::ModelObject& owner,
                   const core::ClassDefinition& expectedClass, bool owning, core::ReportSite& site)
{
    // The message is begun before the checks; the first one that fails completes it, and if none
    // does it is dropped unused.
    base::core::StringBuilder message("Object with id ");
    message.appendInt(object->getObjectId());
    // The type is checked for every relationship; the two checks after it apply only to an owning
    // one.
    if (!object->isInstanceOf(&expectedClass))
        message << " is of type " << object->getDefinition()->getQualifiedName() << ", not "
                << expectedClass.getQualifiedName();
    else if (owning && object->getContainingRelationship())
        message << " is still held by another relationship";
    else if (owning && (object == &owner || owner.isDescendantOf(object))) {
        message << " would hold itself: it is object ";
        message.appendInt(owner.getObjectId());
        message << " or one of its ancestors";
    } else
        return true;
    core::reportIllegalState(message.toString(), site);
    return false;
}

base::core::SmartPtr<core::ModelObject> readSentObject(const std::vector<std::int8_t>& data,
                                                       ClientOrServer& context,
                                                       const core::ClassDefinition& expectedClass,
                                                       core::ReportSite& site)
{
    try {
        // The request carries signed bytes and the reader takes unsigned ones; the conversion
        // keeps the bit pattern, so -1 becomes 255.
        const std::vector<std::uint8_t> bytes(data.begin(), data.end());
        // The ids are checked only after the whole object has been read, since an id may repeat
        // anywhere in it.
        return withIdsOfItsOwn(core::readObjectFromData(
                                   expectedClass, bytes,
                                   base::core::SmartPtr<const core::ReadOptions>(&context.getReadOptions())),
                               context, site);
    } catch (const core::SerializationException& failure) {
        // Only a SerializationException becomes a report and null; any other exception leaves the
        // function.
        core::reportIllegalState(deserializationFailure(failure), site);
        return nullptr;
    }
}

base::core::SmartPtr<core::ModelObject> readSentObject(const base::core::String& text,
                                                       ClientOrServer& context,
                                                       const core::ClassDefinition& expectedClass,
                                                       core::ReportSite& site)
{
    try {
        // The text reader also takes the endpoint's model; the result goes through the same id
        // check as binary data.
        return withIdsOfItsOwn(
            json_io::readObjectFromText(text, *context.getModel(), &expectedClass, context.getReadOptions()),
            context, site);
    } catch (const core::SerializationException& failure) {
        core::reportIllegalState(deserializationFailure(failure), site);
        return nullptr;
    }
}

} // namespace olvest::protocol
