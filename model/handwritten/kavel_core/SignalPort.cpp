/*
 * Maps a port's channel count to an engine port kind by the enumeration's value id, not by its
 * name, so the case numbers have to match the ids that the enumeration assigns.
 */
#include "kavel_core/SignalPort.h"

#include "olvest/core/types/EnumValue.h"

namespace kvl::core {

engine::PortKind SignalPort::getPortKind() const
{
    const olvest::core::EnumValue* count = getChannelCount();
    switch (count ? count->getValueId() : 0) {
    case 0: // parent
    case 3: // stereo
        return engine::PortKind::audioStereo;
    case 1: // scalar
    case 2: // mono
        return engine::PortKind::audioMono;
    case 4: // quad
        return engine::PortKind::audioQuad;
    default:
        return engine::PortKind::none;
    }
}

} // namespace kvl::core
