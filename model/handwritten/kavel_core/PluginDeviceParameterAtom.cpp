#include "kavel_core/PluginDeviceParameterAtom.h"

#include "kavel_core/KavelDocument.h"

#include "engine/mirror/NodeArguments.h"
#include "engine/mirror/parameters/PluginDeviceParameterAtomNode.h"
#include "olvest/core/attributes/AttributeField.h"

namespace kvl::core {

EngineObjectNode* PluginDeviceParameterAtom::createEngineNode()
{
    ValueAtomSetup setup = valueAtomSetup();
    auto* node =
        new PluginDeviceParameterAtomNode(setup, getGuiValue(), getPluginValue(), getCanBeAutomated());
    node->syncFromModel();
    fillModulationMappings(*node);
    return node;
}

const engine::ProcessorCreator* PluginDeviceParameterAtom::getProcessorCreator() const
{
    return &engine::ProcessorCreatorSingleton<PluginDeviceParameterAtomProcessor>::instance();
}

bool PluginDeviceParameterAtom::isAssigningPluginPreset() const
{
    for (const olvest::core::ModelObject* object = getParent(); object; object = object->getParent()) {
        if (const auto* document = dynamic_cast<const KavelDocument*>(object))
            return document->isAssigningPluginPresetSetting();
    }
    return false;
}

void PluginDeviceParameterAtom::applyGuiValue(double value)
{
    storeAndPost(guiValueMessage, guiValue_, value);
    if (!engineNodeIfCreated())
        return;
    engine::Arguments* arguments = argumentsOf(guiValue_);
    arguments->appendBool((updatingFromPlugin_ && !editGesture_) || isAssigningPluginPreset());
    postAttributeChange(ValueAtomNode::valueMessage, arguments);
}

void PluginDeviceParameterAtom::applyCanBeAutomated(bool value)
{
    storeAndPostAlways(PluginDeviceParameterAtomNode::canBeAutomatedMessage, canBeAutomated_, value);
}

void PluginDeviceParameterAtom::updateValueFromPlugin(float value)
{
    updatingFromPlugin_ = true;
    applyPluginValue(value);
    applyGuiValue(value);
    updatingFromPlugin_ = false;
    PluginDeviceParameterAtomBase::updateValueFromPlugin(value);
}

void PluginDeviceParameterAtom::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    if (code == ValueAtomNode::automationValueAction &&
        argumentIs(arguments, engine::Arguments::Tag::float64))
        setValueFromAutomationPlayback(arguments->doubleAt(0));
    PluginDeviceParameterAtomBase::handleEngineAction(code, arguments);
}

} // namespace kvl::core
