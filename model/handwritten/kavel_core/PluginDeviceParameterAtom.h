#pragma once

#include "kavel_core/PluginDeviceParameterAtomBase.h"

namespace kvl::core {

// One parameter of a plug-in, held by the contents in parameter order: its node sends the value
// (0..1), automated and modulated like any parameter's, to the plug-in as a parameter change; what
// the plug-in reports comes back through updateValueFromPlugin. Model thread only.
class PluginDeviceParameterAtom : public PluginDeviceParameterAtomBase
{
public:
    using PluginDeviceParameterAtomBase::PluginDeviceParameterAtomBase;

    mirror::EngineObjectNode* createEngineNode() override;
    const engine::ProcessorCreator* getProcessorCreator() const override;
    // Stored (and posted as the gui value message) when it differs; then the node gets the value message in
    // every case, marked as not to be recorded while a report from the plug-in outside an edit gesture
    // applies it, or while the document assigns a plug-in preset.
    void applyGuiValue(double value) override;
    void applyCanBeAutomated(bool value) override;
    // The plug-in reported `value`: the model follows ("plugin_value" first, so the node does not
    // send it back, then "gui_value"), then the application hears it.
    void updateValueFromPlugin(float value) override;
    void onAutomationValue(double value) override { setValueFromAutomationPlayback(value); }

    // Between the plug-in's begin-edit and end-edit notifications for this parameter.
    void setEditGesture(bool on) noexcept { editGesture_ = on; }
    bool isInEditGesture() const noexcept { return editGesture_; }

private:
    bool isAssigningPluginPreset() const;

    bool editGesture_ = false;
    bool updatingFromPlugin_ = false;
};

} // namespace kvl::core
