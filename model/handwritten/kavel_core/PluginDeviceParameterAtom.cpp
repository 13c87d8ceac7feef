/*
 * Keeps a plug-in parameter's model value and its engine node in step. A value can arrive through
 * applyGuiValue or, when the plug-in reports it, through updateValueFromPlugin, which ends up in
 * applyGuiValue too. The flag set during a report, the edit gesture and the document's preset
 * assignment together decide how the node's value message is marked.
 */
#include "kavel_core/PluginDeviceParameterAtom.h"

#include "kavel_core/KavelDocument.h"

#include "engine/mirror/messages/kavel_core/PluginDeviceParameterAtomLine.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"
#include "engine/mirror/parameters/PluginDeviceParameterAtomNode.h"
#include "olvest/core/attributes/AttributeField.h"

namespace kvl::core {

mirror::EngineObjectNode* PluginDeviceParameterAtom::createEngineNode()
{
    mirror::ValueAtomSetup setup = valueAtomSetup();
    auto* node = new mirror::PluginDeviceParameterAtomNode(setup, getGuiValue(), getPluginValue(),
                                                           getCanBeAutomated());
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

const engine::ProcessorCreator* PluginDeviceParameterAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<mirror::PluginDeviceParameterAtomProcessor>::instance();
}

bool PluginDeviceParameterAtom::isAssigningPluginPreset() const
{
    // The nearest document above decides; a parameter that is not under a document answers false.
    for (const olvest::core::ModelObject* object = getParent(); object; object = object->getParent()) {
        if (const auto* document = dynamic_cast<const KavelDocument*>(object))
            return document->isAssigningPluginPresetSetting();
    }
    return false;
}

void PluginDeviceParameterAtom::applyGuiValue(double value)
{
    // Only the gui value message depends on a change; the value message below goes out for an
    // equal value too, provided a node exists.
    if (olvest::core::storeIfChanged(guiValue_, value))
        line::plugin_device_parameter_atom::postGuiValue(*this, double(guiValue_));
    // A report outside a gesture passes true, one inside a gesture false; during a preset
    // assignment it is true either way.
    if (engineNodeIfCreated())
        line::value_atom::postValue(*this, double(guiValue_),
                                    (updatingFromPlugin_ && !editGesture_) || isAssigningPluginPreset());
}

void PluginDeviceParameterAtom::applyCanBeAutomated(bool value)
{
    olvest::core::storeIfChanged(canBeAutomated_, value);
    line::plugin_device_parameter_atom::postCanBeAutomated(*this, bool(canBeAutomated_));
}

void PluginDeviceParameterAtom::updateValueFromPlugin(float value)
{
    // Must be set before applyGuiValue, which reads it to mark the message.
    updatingFromPlugin_ = true;
    applyPluginValue(value);
    applyGuiValue(value);
    updatingFromPlugin_ = false;
    PluginDeviceParameterAtomBase::updateValueFromPlugin(value);
}

} // namespace kvl::core
