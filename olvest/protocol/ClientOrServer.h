#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

#include <cstdint>

namespace olvest::core {
class Model;
class ModelObject;
class ReadOptions;
class WriteOptions;
} // namespace olvest::core

namespace olvest::protocol {

class UserAddedEvent;
class UserRemovedEvent;

// The object-protocol endpoint against which protocol values are converted and requests applied:
// the engine's client implements it. Used on the thread of the endpoint's object manager.
class ClientOrServer
{
public:
    virtual ~ClientOrServer() = default;

    // The object with that id in the endpoint's object manager, or null.
    virtual core::ModelObject* findObjectById(std::int32_t objectId) = 0;
    // The options for object data received from the other side.
    virtual const core::ReadOptions& getReadOptions() = 0;
    // The options for object data sent to the other side.
    virtual const core::WriteOptions& getWriteOptions() = 0;
    // The model of the endpoint's document: its enumerations and classes.
    virtual core::Model* getModel() = 0;
    // Whether object travels as its id (a pointer value) rather than as its data.
    virtual bool passesObjectsByReference(core::ModelObject* object) = 0;

    // One object received from the other side, alone or as an element of a composite request: a
    // request is applied (Request::apply), a protocol value answers the waiting synchronous call
    // (storeSyncReply with its toValue), anything else is ignored. Failures leave as exceptions;
    // applyReceived (RequestApplication.h) is the guarded entry for a reader.
    virtual void processResponse(core::ModelObject* received);
    // The answer to the waiting synchronous call: stores reply (null for an ErrorValue) in the reply
    // slot and marks the call answered. Here: reported as unsupported.
    virtual void storeSyncReply(base::core::SmartPtr<base::core::Object> reply);
    // A user joined or left the document. Here: reported as unsupported.
    virtual void addUser(const UserAddedEvent& event);
    virtual void removeUser(const UserRemovedEvent& event);
};

} // namespace olvest::protocol
