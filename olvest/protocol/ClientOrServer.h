#pragma once

#include <cstdint>

namespace olvest::core {
class Model;
class ModelObject;
class ReadOptions;
class WriteOptions;
} // namespace olvest::core

namespace olvest::protocol {

// The object-protocol endpoint against which protocol values are converted (and requests applied):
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
};

} // namespace olvest::protocol
