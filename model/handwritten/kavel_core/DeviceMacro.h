#pragma once

#include "kavel_core/DeviceMacroBase.h"

namespace kvl::core {

// The engine's side of one of a device's eight macros: its node joins the knob's node (`amount`)
// to the modulation source's node (`source`), both built here when they have none. Model thread.
class DeviceMacro : public DeviceMacroBase
{
public:
    using DeviceMacroBase::DeviceMacroBase;

    mirror::EngineObjectNode* createEngineNode() override;
};

} // namespace kvl::core
