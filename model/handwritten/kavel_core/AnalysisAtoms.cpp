// The engine sides of the analysis atoms: each builds its node around its helper's node.

#include "kavel_core/DelayBounds.h"
#include "kavel_core/EngineAnalysisHelper.h"
#include "kavel_core/GainChangeMeterAtom.h"
#include "kavel_core/IntObserverAtom.h"
#include "kavel_core/NoteLedAtom.h"
#include "kavel_core/NoteObserverAtom.h"
#include "kavel_core/OscilloscopeAtom.h"
#include "kavel_core/SharedMemoryAnalysisAtom.h"
#include "kavel_core/TriggerLedAtom.h"
#include "kavel_core/ValueLedAtom.h"
#include "kavel_core/VuMeterAtom.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/analysis/IndicatorAtomNodes.h"
#include "engine/mirror/analysis/OscilloscopeNode.h"
#include "engine/mirror/analysis/VuMeterNode.h"

namespace kvl::core {

// Collects what the node of an analysis atom starts from: the atom, its delay and the helper's
// node. The helper field keeps its default when there is no helper, and becomes null when the
// helper's node is of another type.
AnalysisNodeSetup SharedMemoryAnalysisAtom::analysisSetup()
{
    AnalysisNodeSetup setup{.atom = this, .absoluteDelay = getAbsoluteDelayRelativeToInput()};
    if (EngineAnalysisHelper* helper = getEngineAnalysisHelper())
        setup.helper = dynamic_cast<EngineAnalysisHelperNode*>(helper->getEngineNode());
    return setup;
}

void SharedMemoryAnalysisAtom::applyAbsoluteDelayRelativeToInput(std::int32_t value)
{
    // The value is checked before it reaches the field or the engine.
    checkDelayFrames(*this, "absolute_delay_relative_to_input", value);
    storeAndPostAlways(AnalysisAtomNode::absoluteDelayMessage, absoluteDelayRelativeToInput_, value);
}

// Maps the id of the channel count enum to the setting the meter node takes. Parent is treated
// like stereo, so ids 0 and 3 both give 2, while scalar and mono give 1. An unknown id such as 4
// gives 0.
std::int32_t VuMeterAtom::channelSettingOf(std::int32_t channelCount) noexcept
{
    switch (channelCount) {
    case 0: // parent
    case 3: // stereo
        return 2;
    case 1: // scalar
    case 2: // mono
        return 1;
    default:
        return 0;
    }
}

std::int32_t VuMeterAtom::channelSetting() const
{
    const olvest::core::EnumValue* count = getChannelCount();
    // A missing channel count is read as id 0, parent, and so gives 2.
    return channelSettingOf(count ? count->getValueId() : 0);
}

EngineObjectNode* VuMeterAtom::createEngineNode()
{
    return new VuMeterNode(analysisSetup(), channelSetting());
}

void VuMeterAtom::applyChannelCount(olvest::core::EnumValue* value)
{
    // The store has to come first, because channelSetting() derives the posted number from the
    // stored count. The node gets that number and not the enum id: stereo, id 3, goes out as 2.
    // The post happens even when the count is unchanged.
    olvest::core::storeIfChanged(channelCount_, value);
    postAttributeChange(VuMeterNode::channelSettingMessage, engine::Arguments::withInt32(channelSetting()));
}

void VuMeterAtom::tellEngineToResetPeakHoldValue()
{
    // The reset carries no values, so the message goes out with empty arguments.
    postAttributeChange(VuMeterNode::resetPeakHoldMessage, new engine::Arguments);
}

EngineObjectNode* OscilloscopeAtom::createEngineNode()
{
    // The frozen state goes in at construction, so the node does not depend on a later
    // applyIsFrozen() to learn it.
    return new OscilloscopeNode(analysisSetup(), getIsFrozen());
}

void OscilloscopeAtom::applyIsFrozen(bool value)
{
    storeAndPostAlways(OscilloscopeNode::frozenMessage, isFrozen_, value);
}

EngineObjectNode* NoteObserverAtom::createEngineNode()
{
    return new NoteObserverAtomNode(analysisSetup());
}

EngineObjectNode* IntObserverAtom::createEngineNode()
{
    return new IntObserverAtomNode(analysisSetup());
}

EngineObjectNode* NoteLedAtom::createEngineNode()
{
    return new NoteLedAtomNode(analysisSetup());
}

EngineObjectNode* TriggerLedAtom::createEngineNode()
{
    return new TriggerLedAtomNode(analysisSetup());
}

EngineObjectNode* ValueLedAtom::createEngineNode()
{
    // This node takes the atom's rest value besides the common setup.
    return new ValueLedAtomNode(analysisSetup(), restValue());
}

} // namespace kvl::core
