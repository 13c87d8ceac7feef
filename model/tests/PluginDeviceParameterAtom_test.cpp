// A plug-in parameter atom's hooks: what its node hears when the application or the plug-in moves
// the value, and how the plug-in's edit gesture marks it.

#include "HookBench.h"
#include "SyntheticDocument.h"

#include "kavel_core/KavelDocument.h"
#include "kavel_core/PluginDeviceParameterAtom.h"

#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/parameters/PluginDeviceParameterAtomNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/messages/kavel_core/PluginDeviceParameterAtomLine.h"
#include "engine/mirror/messages/kavel_core/ValueAtomLine.h"
#include "olvest/core/objects/ChangeRecorder.h"

#include "base/core/Double.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace model::test {
namespace {

using kvl::core::PluginDeviceParameterAtom;
using Rows = std::vector<Row>;

constexpr std::int32_t pluginValue = kvl::core::line::plugin_device_parameter_atom::message::pluginValue;
constexpr std::int32_t value = kvl::core::line::value_atom::message::value;
constexpr std::int32_t guiValue = kvl::core::line::plugin_device_parameter_atom::message::guiValue;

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
    EXPECT_EQ(
        bench.commit(),
        (Rows{message(kvl::core::line::plugin_device_parameter_atom::message::canBeAutomated, {true}),
              message(kvl::core::line::plugin_device_parameter_atom::message::canBeAutomated, {true})}));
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

// The operations the atom sends the application, as "name(value)".
struct SentOperations final : olvest::core::ChangeRecorder
{
    SentOperations()
    {
        current = this;
        setFinder([](olvest::core::ModelObject*) -> ChangeRecorder* { return current; });
    }
    ~SentOperations() override
    {
        setFinder(nullptr);
        current = nullptr;
    }
    void recordAttributeChange(const olvest::core::AttributeChange&) override {}
    void recordPointerChange(olvest::core::ModelObject*, const olvest::core::OneToOneRelationshipDefinition&,
                             olvest::core::ModelObject*) override
    {
    }
    void recordInvocation(olvest::core::ModelObject*, const olvest::core::OperationDefinition& definition,
                          const Arguments& arguments) override
    {
        std::string line = definition.getName().toUtf8() + "(";
        for (const auto& argument : arguments)
            if (const auto* d = dynamic_cast<const base::core::Double*>(argument.get()))
                line += std::to_string(d->doubleValue());
        sent.push_back(line + ")");
    }
    static inline SentOperations* current = nullptr;
    std::vector<std::string> sent;
};

// Action 1 of the node sends the automation's value to the application; an action whose value is
// not a double sends nothing.
TEST(PluginParameterAtomHooks, AutomationPlaybackReachesTheApplication)
{
    SentOperations recorder;
    HookBench bench;
    auto atom = bench.make<PluginDeviceParameterAtom>();
    for (engine::Arguments* arguments : {engine::Arguments::withDouble(0.25), engine::Arguments::withInt32(1),
                                         engine::Arguments::withDouble(1)}) {
        atom->handleEngineAction(kvl::core::line::value_atom::action::automationValue, arguments);
        delete arguments;
    }
    EXPECT_EQ(recorder.sent, (std::vector<std::string>{"set_value_from_automation_playback(0.250000)",
                                                       "set_value_from_automation_playback(1.000000)"}));
}

} // namespace
} // namespace model::test
