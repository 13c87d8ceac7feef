#pragma once

#include "engine/mirror/atoms/AtomProcessor.h"
#include "engine/mirror/messages/kavel_core/PluginDeviceParameterAtomLine.h"
#include "engine/mirror/parameters/FloatValueAtomNode.h"
#include "engine/mirror/plugins/PluginDeviceContentsNode.h"

#include <cstdint>

namespace kvl::mirror {

// The processor a plug-in parameter atom hands out: the ports of the atom's record and no routine
// of its own; the node does the work.
class PluginDeviceParameterAtomProcessor final : public DynamicPortsAtomProcessor
{
public:
    PluginDeviceParameterAtomProcessor(const engine::ProcessorCreationRecord& record,
                                       const engine::ProcessorCreationParameters& parameters)
    {
        createPorts(record, parameters);
    }
};

// The node of one plug-in parameter (values 0..1). Its contents node runs it once per slice
// before the plug-in: the effective value (the application's, or the automation's while that
// plays) plus the modulation mappings' sum, limited to 0..1, goes to the plug-in as a parameter
// change whenever it differs from what the plug-in has. A change that finds the context's change
// area full stays due and goes with a later slice; the plug-in's value moves on only once the
// change is appended.
//
// Messages on top of the value atom node's (line::plugin_device_parameter_atom): the application's
// value (a preset assignment when the flag is set: a value that came from the plug-in outside an edit
// gesture, or a plug-in preset being assigned; never recorded), can be automated, the plug-in's
// reported value (so it is not sent back); the shared-memory helper's forward also writes the
// observed flag into the context's parameter flags. Goes idle when nothing is due, nothing modulates it and
// nobody observes it.
//
// Built on the model thread while unreachable; everything else on the audio thread (or the worker
// running the contents node).
class PluginDeviceParameterAtomNode final : public FloatValueAtomNode,
                                            public PluginParameterNode,
                                            public core::line::plugin_device_parameter_atom::Messages
{
public:
    // `guiValue` sets the value as the node is built (mode 0); `pluginValue` is what the plug-in
    // has as far as the model knows.
    PluginDeviceParameterAtomNode(ValueAtomSetup& setup, double guiValue, double pluginValue,
                                  bool canBeAutomated);

    const engine::Outport* getOutport(std::int32_t) override { return nullptr; }
    engine::Outport* getVoiceOutport(std::int32_t, std::int32_t) override { return nullptr; }
    bool hasVoiceInports() override { return false; }
    bool hasVoiceOutports() override { return false; }
    std::int32_t inportCount() override { return 0; }
    std::int32_t outportCount() override { return 0; }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    void joinContents(PluginDeviceContentsNode* contents, std::int32_t index) noexcept override;
    bool isObserved() const noexcept override;

    void setValue(double value, ValueSource source) noexcept;
    void process(const engine::BlockContext& context);

    double normalisedOwnValue() const noexcept override { return clampUnit(manualValue_); }
    double pluginValue() const noexcept { return pluginValue_; }
    bool canBeAutomated() const noexcept { return canBeAutomated_; }
    std::int32_t parameterIndex() const noexcept { return index_; }
    PluginDeviceContentsNode* contents() const noexcept { return contents_; }

protected:
    using ValueAtomNode::onValue;
    void onValue(double value, bool assigningPreset) override;
    void onSharedMemoryUpdate() override;
    void onPluginValue(double value) override;
    void onCanBeAutomated(bool value) override { canBeAutomated_ = value; }
    // The model's gui value goes before its value message; the node takes no action on it.
    void onGuiValue(double) override {}
    engine::ProcessFunction runningProcessFunction() override;
    AutomationChainKind chainKind() const noexcept override { return AutomationChainKind::pluginParameter; }

private:
    // Writes the value (double) at the shared-memory helper's offset, where it has one.
    void publishValue(double value) const noexcept;

    PluginDeviceContentsNode* contents_ = nullptr;
    std::int32_t index_ = -1;
    double pluginValue_;
    bool canBeAutomated_;
    // The last slice's change found the area full: it is still due.
    bool changeDue_ = false;
};

} // namespace kvl::mirror
