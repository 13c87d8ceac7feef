#pragma once

#include <cstdint>

namespace kvl::mirror {

class EngineObjectNode;

// What a node whose lists mirror one-to-many relationships asks of its model object: fill the
// relation's list from the model's items (EngineObjectNode::createChildNodes with them). Model
// thread only, while the node is built and synchronised.
class NodeListsModel
{
public:
    virtual void createChildNodes(std::int32_t relation, EngineObjectNode& node) = 0;

protected:
    ~NodeListsModel() = default;
};

} // namespace kvl::mirror
