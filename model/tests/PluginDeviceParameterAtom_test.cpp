// A plug-in parameter atom's hooks: what its node hears when the application or the plug-in moves
// the value, and how the plug-in's edit gesture marks it.

#include "HookBench.h"
#include "SyntheticDocument.h"

#include "kavel_core/KavelDocument.h"
#include "kavel_core/PluginDeviceParameterAtom.h"

#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/parameters/PluginDeviceParameterAtomNode.h"

#include <gtest/gtest.h>

namespace model::test {
namespace {

using kvl::core::PluginDeviceParameterAtom;
using Rows = std::vector<Row>;

constexpr std::int32_t pluginValue = kvl::core::messages::plugin_device_parameter_atom::pluginValue;
constexpr std::int32_t value = kvl::core::ValueAtomNode::valueMessage;
constexpr std::int32_t guiValue = PluginDeviceParameterAtom::guiValueMessage;

// A report outside a gesture reaches the node as the plug-in's value first (so the node sends
// nothing back) and as a value marked not to be recorded; inside a gesture the value is unmarked,
// so the node records it. The application's own value is unmarked and posted even unchanged.
TEST(PluginParameterAtomHooks, ReportsReachTheNodeMarkedByTheEditGesture)
{
    HookBench bench;
    auto atom = bench.make<PluginDeviceParameterAtom>();
    bench.giveNode(*atom);
    const auto message = [&](std::int32_t id, std::vector<Argument> arguments) {
        return HookBench::message(*atom, id, std::move(arguments));
    };

    atom->updateValueFromPlugin(0.25f);
    EXPECT_EQ(bench.commit(),
              (Rows{message(pluginValue, {0.25}), message(guiValue, {0.25}), message(value, {0.25, true})}));
    EXPECT_EQ(atom->getPluginValue(), 0.25);
    EXPECT_EQ(atom->getGuiValue(), 0.25);

    atom->setEditGesture(true);
    atom->updateValueFromPlugin(0.5f);
    EXPECT_EQ(bench.commit(),
              (Rows{message(pluginValue, {0.5}), message(guiValue, {0.5}), message(value, {0.5, false})}));
    atom->setEditGesture(false);

    atom->applyGuiValue(0.5);
    EXPECT_EQ(bench.commit(), (Rows{message(value, {0.5, false})}));
    atom->applyCanBeAutomated(true);
    atom->applyCanBeAutomated(true);
    EXPECT_EQ(bench.commit(),
              (Rows{message(kvl::core::PluginDeviceParameterAtomNode::canBeAutomatedMessage, {true}),
                    message(kvl::core::PluginDeviceParameterAtomNode::canBeAutomatedMessage, {true})}));
}

// While the document assigns a plug-in preset, the application's value is marked not to be
// recorded.
TEST(PluginParameterAtomHooks, APluginPresetsValuesAreMarkedNotToBeRecorded)
{
    HookBench bench;
    base::core::SmartPtr<kvl::core::KavelDocument> document =
        syntheticDocument({.tracks = 1, .clips = 0, .notes = 0, .everyClass = true});
    PluginDeviceParameterAtom* atom = nullptr;
    for (olvest::core::ModelObject* object : graphObjects(document.get()))
        if (auto* parameter = dynamic_cast<PluginDeviceParameterAtom*>(object))
            atom = parameter;
    ASSERT_NE(atom, nullptr);
    atom->setEngineContext(&bench.context);
    bench.giveNode(*atom);

    document->applyIsAssigningPluginPreset(true);
    atom->applyGuiValue(0.75);
    EXPECT_EQ(bench.commit(), (Rows{HookBench::message(*atom, guiValue, {0.75}),
                                    HookBench::message(*atom, value, {0.75, true})}));
    document->applyIsAssigningPluginPreset(false);
    atom->applyGuiValue(0.5);
    EXPECT_EQ(bench.commit(), (Rows{HookBench::message(*atom, guiValue, {0.5}),
                                    HookBench::message(*atom, value, {0.5, false})}));
}

} // namespace
} // namespace model::test
