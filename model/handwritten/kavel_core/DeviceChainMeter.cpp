/*
 * Makes the node of a device chain meter. The VU meter's and note LED's nodes are fetched first,
 * since the new node takes both as constructor arguments.
 */
#include "kavel_core/DeviceChainMeter.h"

#include "kavel_core/ChildNodes.h"
#include "kavel_core/NoteLedAtom.h"
#include "kavel_core/VuMeterAtom.h"

#include "engine/mirror/analysis/IndicatorAtomNodes.h"
#include "engine/mirror/analysis/VuMeterNode.h"
#include "engine/mirror/device/DeviceChainMeterNode.h"

namespace kvl::core {

mirror::EngineObjectNode* DeviceChainMeter::createEngineNode()
{
    return new mirror::DeviceChainMeterNode(this, nodeOf<mirror::VuMeterNode>(getVuMeter()),
                                            nodeOf<mirror::NoteLedAtomNode>(getNoteTriggerLed()));
}

} // namespace kvl::core
