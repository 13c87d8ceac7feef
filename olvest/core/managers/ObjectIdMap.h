#pragma once

#include <cstdint>

namespace olvest::core {

class ModelObject;

// Finds the objects of one tree by their object id. Implemented by object managers and by the
// protocol client.
class ObjectIdMap
{
public:
    virtual ~ObjectIdMap() = default;

    // The object with that id, or null.
    virtual ModelObject* findObjectById(std::int32_t id) const = 0;
};

} // namespace olvest::core
