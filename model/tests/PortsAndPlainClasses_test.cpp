// The engine port kind of every concrete port class, and the plain generated classes (panel
// settings, tunings, mapping actions) read as the application's documents give them.

#include "EngineTestModel.h"

#include "kavel_core/AudioPort.h"
#include "kavel_core/BiquadPort.h"
#include "kavel_core/BoolValueChange.h"
#include "kavel_core/BooleanPerDisplayPort.h"
#include "kavel_core/BooleanPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/ContinuousParameterPort.h"
#include "kavel_core/DecimalPort.h"
#include "kavel_core/EqualTemperedTuning.h"
#include "kavel_core/IndexedPort.h"
#include "kavel_core/IntegerPerDisplayPort.h"
#include "kavel_core/IntegerPort.h"
#include "kavel_core/MidiPort.h"
#include "kavel_core/NotePort.h"
#include "kavel_core/NoteTriggerPort.h"
#include "kavel_core/PanelSettings.h"
#include "kavel_core/SetBoolAttributeToValueMappingAction.h"
#include "kavel_core/SoundPort.h"
#include "kavel_core/TriggerPort.h"

#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/definitions/PropertyDefinition.h"

#include <gtest/gtest.h>

namespace model::test {
namespace {

using engine::PortKind;
using kvl::core::Port;

// Loads the model before creating the instance, so a case can be written as a plain initialiser.
// The result is held as the base type, so the kinds are asked through Port alone.
template <class T> base::core::SmartPtr<Port> port()
{
    engineModel();
    return T::newInstance();
}

TEST(PortKinds, eachPortClassAnswersItsEngineKind)
{
    // Two classes may share a kind: IntegerPort and IndexedPort both answer intParameter. The
    // per-display ports answer none, which is an expected result here and not a failed lookup.
    const std::pair<base::core::SmartPtr<Port>, PortKind> cases[] = {
        {port<kvl::core::TriggerPort>(), PortKind::trigger},
        {port<kvl::core::MidiPort>(), PortKind::midi},
        {port<kvl::core::NotePort>(), PortKind::note},
        {port<kvl::core::NoteTriggerPort>(), PortKind::noteTrigger},
        {port<kvl::core::BooleanPort>(), PortKind::boolParameter},
        {port<kvl::core::IntegerPort>(), PortKind::intParameter},
        {port<kvl::core::IndexedPort>(), PortKind::intParameter},
        {port<kvl::core::BiquadPort>(), PortKind::biquadParameter},
        {port<kvl::core::DecimalPort>(), PortKind::floatValue},
        {port<kvl::core::SoundPort>(), PortKind::pointerParameter},
        {port<kvl::core::BooleanPerDisplayPort>(), PortKind::none},
        {port<kvl::core::IntegerPerDisplayPort>(), PortKind::none},
    };
    // The check is not fatal, so one wrong kind does not hide the others; the class name is
    // printed because the loop has no other label for a case.
    for (const auto& [object, kind] : cases)
        EXPECT_EQ(object->getPortKind(), kind) << object->getDefinition()->getName().toUtf8();
}

TEST(PortKinds, signalPortsAnswerByTheirChannelCount)
{
    auto& counts = kvl::core::ChannelCount::values; // parent, scalar, mono, stereo, quad, surround_5_1
    // Indexed by the value's id: id 0 (parent) gives audioStereo, id 1 (scalar) and id 2 (mono)
    // both give audioMono, and id 5 (surround_5_1) has no port kind.
    const PortKind expected[] = {PortKind::audioStereo, PortKind::audioMono, PortKind::audioMono,
                                 PortKind::audioStereo, PortKind::audioQuad, PortKind::none};
    engineModel();
    // One port of each class serves all six counts, so the kind has to follow the current channel
    // count and cannot be fixed at creation.
    auto audio = kvl::core::AudioPort::newInstance();
    auto parameter = kvl::core::ContinuousParameterPort::newInstance();
    for (int i = 0; i < 6; ++i) {
        // The table above is read by position, which is right only while position and id agree.
        // The check is fatal because later rows would otherwise be compared with the wrong kind.
        ASSERT_EQ(counts[i].getValueId(), i);
        audio->applyChannelCount(&counts[i]);
        parameter->applyChannelCount(&counts[i]);
        EXPECT_EQ(audio->getPortKind(), expected[i]) << i;
        EXPECT_EQ(parameter->getPortKind(), expected[i]) << i;
    }
}

// What a read leaves in every property that the stream did not carry.
void resetAll(olvest::core::ModelObject& object)
{
    // Walks the class definition's own property list, so a property added to the class is reset
    // too, without a change here.
    for (olvest::core::PropertyDefinition* property : object.getDefinition()->getProperties())
        property->resetToDefault(&object);
}

TEST(PlainClasses, readAsTheirDefaultsGiveThem)
{
    engineModel();
    auto panel = kvl::core::PanelSettings::newInstance();
    // After the reset, the expectations below test the defaults declared in the definitions,
    // whatever newInstance left in the members.
    resetAll(*panel);
    EXPECT_EQ(panel->getX(), 0);
    EXPECT_EQ(panel->getY(), 0);
    EXPECT_EQ(panel->getWidth(), 5);
    EXPECT_EQ(panel->getHeight(), 5);
    EXPECT_TRUE(panel->getIsVisible());
    EXPECT_TRUE(panel->getIsVisibleFromLinker());
    EXPECT_TRUE(panel->getIsEnabledFromLinker());

    // "toggle" is the third value but ordinal 3: there is no value 2.
    auto action = kvl::core::SetBoolAttributeToValueMappingAction::newInstance();
    // The cast is unchecked and relies on the attribute being an enum. A name that is not found
    // stays null through the cast and is caught by the assertion that follows.
    auto* change = static_cast<olvest::core::EnumAttributeDefinition*>(
        action->getDefinition()->findAttributeByName(base::core::String("bool_value_change")));
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->getEnumDefinition()->findValueByName(base::core::String("toggle"))->getValueId(), 3);
    // The lookup goes by id and not by position, so the gap at 2 yields null although the array
    // has an element at index 2.
    EXPECT_EQ(change->getEnumDefinition()->findValueById(2), nullptr);
    // Index 2 is the position of "toggle", whose id is 3, so reading the attribute back must give
    // 3.
    change->setValueFromStream(action.get(), &kvl::core::BoolValueChange::values[2]);
    EXPECT_EQ(action->getBoolValueChange()->getValueId(), 3);

    // The equal-tempered tuning carries its id and nothing else.
    auto tuning = kvl::core::EqualTemperedTuning::newInstance();
    EXPECT_EQ(tuning->getDefinition()->getId(), 36);
    const auto& properties = tuning->getDefinition()->getProperties();
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0]->getMemberId(), 14) << "the root's implicit id";
}

} // namespace
} // namespace model::test
