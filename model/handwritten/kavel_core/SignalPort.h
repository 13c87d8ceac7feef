#pragma once

#include "kavel_core/SignalPortBase.h"

namespace kvl::core {

// Audio and continuous parameter ports: their engine port kind follows their channel count.
class SignalPort : public SignalPortBase
{
public:
    using SignalPortBase::SignalPortBase;

    // "parent" and "stereo" are stereo, "scalar" and "mono" mono, "quad" four channels; any other
    // count has no engine port. A port whose count was never set is taken as its parent's: stereo.
    engine::PortKind getPortKind() const override;
};

} // namespace kvl::core
