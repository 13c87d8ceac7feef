/*
 * Carries one plug-in parameter's value from the application to the plug-in. setValue stores what
 * arrives as the manual value and, unless automation is playing, as the target; process then adds
 * the modulation, clamps the sum and appends a parameter change when it differs from pluginValue_.
 * That field is the shared state that keeps an unchanged value from being sent again, and
 * onPluginValue overwrites it with what the plug-in reports. Setters wake the node, and process
 * lets it go idle once nothing needs another pass.
 */
#include "engine/mirror/parameters/PluginDeviceParameterAtomNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/messages/kavel_core/PluginDeviceParameterAtomLine.h"

#include <cstring>

namespace kvl::mirror {

PluginDeviceParameterAtomNode::PluginDeviceParameterAtomNode(ValueAtomSetup& setup, double guiValue,
                                                             double pluginValue, bool canBeAutomated)
    : FloatValueAtomNode(setup), pluginValue_(pluginValue), canBeAutomated_(canBeAutomated)
{
    setValue(guiValue, ValueSource::initial);
}

void PluginDeviceParameterAtomNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    // The value atom node's part runs after this class's own, for every message.
    core::line::plugin_device_parameter_atom::dispatchMessage(*this, messageId, arguments);
    FloatValueAtomNode::applyAttribute(messageId, arguments);
}

void PluginDeviceParameterAtomNode::onSharedMemoryUpdate()
{
    // Until joinContents runs, index_ is -1 and there is no contents node to take the flag.
    if (contents_)
        contents_->writeParameterFlag(index_, isObserved());
    FloatValueAtomNode::onSharedMemoryUpdate();
}

void PluginDeviceParameterAtomNode::onPluginValue(double value)
{
    // process compares with this value, so a report equal to the target sends nothing back.
    pluginValue_ = value;
    resumeIfIdle();
}

void PluginDeviceParameterAtomNode::joinContents(PluginDeviceContentsNode* contents,
                                                 std::int32_t index) noexcept
{
    contents_ = contents;
    index_ = index;
}

bool PluginDeviceParameterAtomNode::isObserved() const noexcept
{
    return sharedMemoryHelper() && sharedMemoryHelper()->shouldBeUpdated();
}

void PluginDeviceParameterAtomNode::onValue(double value, bool assigningPreset)
{
    setValue(value, sourceOf(assigningPreset));
}

void PluginDeviceParameterAtomNode::setValue(double value, ValueSource source) noexcept
{
    // Only the application's own moves are recorded: a preset's (or an unasked plug-in report's)
    // values and the initial value never are.
    const bool recording = recordingTarget() && canBeAutomated_ && source == ValueSource::application;
    // Read before manualValue_ is overwritten, since a recorded point carries both values.
    const double previous = manualValue_;
    manualValue_ = value;
    resumeIfIdle();
    if (!hasTrackAutomation() || source == ValueSource::initial)
        baseValue_ = value;
    // While automation plays, the value waits as the manual value.
    const bool automationWins = source != ValueSource::initial && chain_ && chain_->isPlaying();
    if (!automationWins) {
        targetValue_ = value;
        if (!isActive())
            publishValue(value);
    }
    if (recording)
        recordPoint(clampUnit(value), clampUnit(previous), chain_ && chain_->isPlaying(true) ? 1 : 0);
}

void PluginDeviceParameterAtomNode::publishValue(double value) const noexcept
{
    if (std::byte* at = record(sizeof value))
        std::memcpy(at, &value, sizeof value);
}

void PluginDeviceParameterAtomNode::process(const engine::BlockContext& context)
{
    double value = targetValue_;
    for (ModulationMapping* mapping : modulationMappings()) {
        // One sample of the source counts per pass: target 0.5, amount 0.5 and sample 0.5 give
        // 0.75, while sample 4 gives 2.5, clamped to 1.
        if (const engine::AudioBuffer* source = mapping->modulationBuffer(context))
            value += double(mapping->amount()) * double(source->data()[0]);
    }
    value = clampUnit(value);

    changeDue_ = false;
    if (value != pluginValue_ && contents_) {
        if (pluginhost::PluginAudioContext* plugin = contents_->audioContext()) {
            if (plugin->appendParameterChange(float(value), std::int16_t(index_)))
                pluginValue_ = value;
            else
                changeDue_ = true;
        } else {
            // No instance to tell: the next one starts from its own state.
            pluginValue_ = value;
        }
    }

    const bool observed = isObserved();
    if (observed)
        publishValue(value);
    if (!hasModulation() && !observed && !changeDue_)
        goIdle();
}

engine::ProcessFunction PluginDeviceParameterAtomNode::runningProcessFunction()
{
    return engine::ProcessFunction::of<&PluginDeviceParameterAtomNode::process>(this);
}

} // namespace kvl::mirror
