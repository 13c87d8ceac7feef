#include "engine/mirror/ModelAction.h"

#include "engine/core/graph/Arguments.h"

namespace kvl::core {

ModelAction::~ModelAction()
{
    delete arguments;
}

} // namespace kvl::core
