#pragma once

#include "kavel_core/NoteSidechainRoutingComponentBase.h"

namespace kvl::core {

// The engine's side of a device's note sidechain input. Its node comes with the routing's
// processing; until then it has none. Model thread.
class NoteSidechainRoutingComponent : public NoteSidechainRoutingComponentBase
{
public:
    using NoteSidechainRoutingComponentBase::NoteSidechainRoutingComponentBase;
};

} // namespace kvl::core
