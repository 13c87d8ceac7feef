#include "engine/mirror/EngineObjectNode.h"

#include "engine/core/graph/ProcessorCreationRecord.h"

#include "base/core/Assertion.h"

#include <cstdio>
#include <string>
#include <typeinfo>

namespace kvl::core {

engine::Outport* EngineObjectNode::getOutport(std::int32_t)
{
    BASE_FATAL(base::core::String("Not implemented: This object is not connectable!"));
}

void EngineObjectNode::connectInport(std::int32_t, engine::Outport*)
{
    BASE_FATAL(base::core::String("Not implemented: This object is not connectable!"));
}

void EngineObjectNode::applyAttribute(std::int32_t, engine::Arguments*) {}

void EngineObjectNode::dump(std::int32_t depth)
{
    std::string line(static_cast<std::size_t>(depth > 0 ? depth * 3 : 0), ' ');
    line += engine::demangledTypeName(typeid(*this)).toUtf8();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void EngineObjectNode::inserted(EngineObjectNode*) {}

void EngineObjectNode::removing(EngineObjectNode*) {}

void EngineObjectNode::resolveReferences(EngineObject*) {}

void EngineObjectNode::childInserted(std::int32_t, EngineObjectNode*, std::int64_t)
{
    BASE_FATAL(base::core::String("Not implemented"));
}

void EngineObjectNode::childRemoved(std::int32_t, EngineObjectNode*, std::int64_t)
{
    BASE_FATAL(base::core::String("Not implemented"));
}

void EngineObjectNode::relationCleared(std::int32_t)
{
    BASE_FATAL(base::core::String("Not implemented"));
}

EngineObjectNode* EngineObjectNode::getParent() const
{
    return dynamic_cast<EngineObjectNode*>(parent());
}

EngineObjectNode* EngineObjectNode::queryParentChain()
{
    EngineObjectNode* parentNode = getParent();
    return parentNode ? parentNode->queryParentChain() : nullptr;
}

} // namespace kvl::core
