// Routing components, the monitoring router, source presets, the preview note player, the MIDI
// parameter container and named pitches: the generated facts that the application relies on
// (targets, clone resets, refused changes and reads) and the player's posts to its node.

#include "EngineTestModel.h"
#include "HookBench.h"

#include "kavel_core/AudioInRoutingComponent.h"
#include "kavel_core/AudioOutRoutingComponent.h"
#include "kavel_core/DestinationSelector.h"
#include "kavel_core/DeviceAudioSourcePreset.h"
#include "kavel_core/DeviceChainNoteSourceInDocumentPreset.h"
#include "kavel_core/DeviceNoteSourcePreset.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/MidiOutRoutingComponent.h"
#include "kavel_core/MonitoringRouter.h"
#include "kavel_core/MonitoringRouterAudioDestination.h"
#include "kavel_core/NamedPitch.h"
#include "kavel_core/NoteSidechainRoutingComponent.h"
#include "kavel_core/PreviewNotePlayer.h"
#include "kavel_core/SendAudioSource.h"
#include "kavel_core/SourceIoBusPreset.h"
#include "kavel_core/SourceSelector.h"
#include "kavel_core/TrackNoteSource.h"
#include "kavel_core/TrackNoteSourcePreset.h"
#include "kavel_core/TrackPostFaderAudioSource.h"
#include "kavel_core/TrackPreFaderAudioSourcePreset.h"

#include "engine/mirror/messages/kavel_core/PreviewNotePlayerLine.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/attributes/StringAttributeDefinition.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/objects/CloneInformation.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/operations/ParameterField.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/io/SerializationFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace model::test {
namespace {

namespace notes = kvl::core::line::preview_note_player::message;
using base::core::SmartPtr;
using base::core::String;
using olvest::core::ModelObject;
using olvest::core::OneToOneRelationshipDefinition;
using olvest::core::test::illegalState;

// The lookup goes by the member's model name, and the expectation prints that name, so a failure
// tells which member was not found. Callers downcast the returned reference, so they have to know
// what kind of member the name stands for.
const olvest::core::MemberDefinition& memberOf(const olvest::core::ClassDefinition& clazz, const char* name)
{
    const auto* found = clazz.findMemberByName(String(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
}

// Starts from the object's own definition, so one helper serves every class in these tests. The
// cast is unchecked: the name must belong to a one-to-one relationship of that class.
const OneToOneRelationshipDefinition& oneToOne(const ModelObject& object, const char* name)
{
    return static_cast<const OneToOneRelationshipDefinition&>(memberOf(*object.getDefinition(), name));
}

// A null class becomes the text "(none)", so a relationship without a target class shows up as a
// failed string comparison instead of a null dereference.
std::string nameOf(const olvest::core::ClassDefinition* clazz)
{
    return clazz ? clazz->getName().toUtf8() : "(none)";
}

// Each out component narrows the inherited "source_to_pull" at its place in the member list: one
// member of that name, id 4321, its own target.
TEST(RoutingComponents, theOutComponentsNarrowTheSourceToPull)
{
    // The qualified name is needed: within its own initializer, plain core would already mean the
    // local variable being declared.
    auto& core = model::test::core();
    // Each pair holds a class and the name of the class its "source_to_pull" must point to, in the
    // form that nameOf returns.
    const std::pair<const olvest::core::ClassDefinition*, const char*> cases[] = {
        {core.destinationRoutingComponentClass.get(), "source_io_bus"},
        {core.audioOutRoutingComponentClass.get(), "selectable_audio_source"},
        {core.midiOutRoutingComponentClass.get(), "selectable_note_source"},
    };
    for (const auto& [clazz, target] : cases) {
        // The names are compared as one ordered list, so a moved, missing or extra property fails.
        // If the narrowed member were added beside the inherited one instead of taking its place,
        // "source_to_pull" would appear twice here.
        std::vector<std::string> names;
        for (const auto& property : clazz->getProperties())
            names.push_back(property->getName().toUtf8());
        EXPECT_EQ(names, (std::vector<std::string>{"managed_object_ID", "in_ports", "out_ports",
                                                   "destination", "source_to_pull"}))
            << nameOf(clazz);
        // The list above proves only that the name occurs. Id and target class are read from the
        // relationship definition itself, which is the cast's reason.
        const auto& member =
            static_cast<const olvest::core::RelationshipDefinition&>(memberOf(*clazz, "source_to_pull"));
        EXPECT_EQ(member.getMemberId(), 4321);
        EXPECT_EQ(nameOf(member.getTargetClass()), target) << nameOf(clazz);
    }
}

// A clone copies the one-to-ones the application expects in the copy and resets the rest; none
// of them can be set through its definition.
TEST(RoutingComponents, clonesResetTheirSourcesAndKeepTheDestinationSelector)
{
    engineModel();
    // A case holds factories rather than objects, so the object and its targets are created only
    // when the loop below reaches that case, and no two cases share an instance.
    struct Case
    {
        const char* what;
        std::function<SmartPtr<ModelObject>()> make;
        // Relationship name and the factory for a target to put there before cloning.
        std::vector<std::pair<const char*, std::function<SmartPtr<ModelObject>()>>> members;
        // A name listed here must also occur in members, because the checks walk members only and
        // would pass over a stray entry.
        std::vector<const char*> kept; // the rest are reset
    };
    // Used by both cases whose only relationship is "source"; every call makes a new selector.
    auto selector = [] { return SmartPtr<ModelObject>(kvl::core::SourceSelector::newInstance()); };
    // The monitoring router has the same two member names as the out components but an empty kept
    // list: its destination is reset too, while audio out and MIDI out keep theirs. For the audio
    // in and note sidechain cases the single source must be gone from the copy.
    const Case cases[] = {
        {"audio in",
         [] { return SmartPtr<ModelObject>(kvl::core::AudioInRoutingComponent::newInstance()); },
         {{"source", selector}},
         {}},
        {"note sidechain",
         [] { return SmartPtr<ModelObject>(kvl::core::NoteSidechainRoutingComponent::newInstance()); },
         {{"source", selector}},
         {}},
        {"audio out",
         [] { return SmartPtr<ModelObject>(kvl::core::AudioOutRoutingComponent::newInstance()); },
         {{"destination",
           [] { return SmartPtr<ModelObject>(kvl::core::DestinationSelector::newInstance()); }},
          {"source_to_pull",
           [] { return SmartPtr<ModelObject>(kvl::core::TrackPostFaderAudioSource::newInstance()); }}},
         {"destination"}},
        {"MIDI out",
         [] { return SmartPtr<ModelObject>(kvl::core::MidiOutRoutingComponent::newInstance()); },
         {{"destination",
           [] { return SmartPtr<ModelObject>(kvl::core::DestinationSelector::newInstance()); }},
          {"source_to_pull",
           [] { return SmartPtr<ModelObject>(kvl::core::TrackNoteSource::newInstance()); }}},
         {"destination"}},
        {"monitoring router",
         [] { return SmartPtr<ModelObject>(kvl::core::MonitoringRouter::newInstance()); },
         {{"destination",
           [] { return SmartPtr<ModelObject>(kvl::core::MonitoringRouterAudioDestination::newInstance()); }},
          {"source_to_pull",
           [] { return SmartPtr<ModelObject>(kvl::core::SendAudioSource::newInstance()); }}},
         {}},
    };
    for (const Case& c : cases) {
        SmartPtr<ModelObject> object = c.make();
        // Holds a reference to each target until the case is finished, so the targets stay alive
        // during cloning whether or not the relationship owns them.
        std::vector<SmartPtr<ModelObject>> targets;
        for (const auto& [name, target] : c.members) {
            targets.push_back(target());
            // Stores the target directly. The ordinary route, setTargetThroughObject, is refused
            // for these relationships, as the last check in this loop shows.
            oneToOne(*object, name).storeTarget(object.get(), targets.back().get());
        }
        SmartPtr<ModelObject> copy = olvest::core::CloneInformation::cloneObject(object.get());
        // An assertion rather than an expectation, since the following lines dereference the copy.
        // A null copy ends the whole test, including the remaining cases.
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_EQ(copy->getDefinition(), object->getDefinition()) << c.what;
        for (const auto& [name, target] : c.members) {
            // One side is turned into a std::string so that the characters are compared; two const
            // char pointers would be compared by address.
            const bool kept = std::find_if(c.kept.begin(), c.kept.end(), [&](const char* k) {
                                  return std::string(k) == name;
                              }) != c.kept.end();
            // Looks the relationship up again through the copy, and passes the copy as the owner
            // whose target is read.
            ModelObject* copied = oneToOne(*copy, name).getTarget(copy.get());
            // Compares presence only. For audio out, "destination" must be non-null and
            // "source_to_pull" null; whether a kept target is the original or a clone is not
            // examined.
            EXPECT_EQ(copied != nullptr, kept) << c.what << ": " << name;
            // The attempt passes null, so even clearing a relationship must be refused, and this
            // holds for kept members as well as reset ones.
            EXPECT_NE(
                illegalState([&] { oneToOne(*copy, name).setTargetThroughObject(copy.get(), nullptr); }), "")
                << c.what << ": " << name << " is not settable";
        }
    }
}

// A player with a recording node, and the definitions through which the application invokes it.
class PreviewNotePlayer : public ::testing::Test
{
protected:
    // Runs after the member initializers, so the player already exists when it gets its node.
    // GoogleTest builds a new fixture for every test, so no posts carry over from one test to
    // another.
    PreviewNotePlayer() { bench.giveNode(*player); }

    // Must be declared before player, whose initializer calls it. The reverse order of destruction
    // also lets the bench outlive the player.
    HookBench bench;
    // The kvl::core qualification is required, because inside this fixture the bare name
    // PreviewNotePlayer means the fixture itself.
    SmartPtr<kvl::core::PreviewNotePlayer> player = bench.make<kvl::core::PreviewNotePlayer>();
    const kvl::core::PreviewNotePlayerClass& clazz = *core().previewNotePlayerClass;
};

using olvest::core::boxArgument;

// The player's seven operations, invoked as the application invokes them, post 0 to 6 with the
// key and the value; an integer value arrives as a float.
TEST_F(PreviewNotePlayer, eachOperationPostsItsNumberWithTheKeyAndTheValue)
{
    // The table mixes float, double, 32-bit and 64-bit integer values, and includes both ends of
    // the key range, 0 and 127. For example, the transposition boxed as the integer -12 must be
    // posted as -12.0f. The fractions used are exact in binary, so comparing for equality needs no
    // tolerance.
    const struct
    {
        const olvest::core::OperationDefinition* operation;
        std::int32_t key;
        SmartPtr<base::core::Object> value;
        std::int32_t message;
        float posted;
    } cases[] = {
        {clazz.doStartPlayingNote.get(), 0, boxArgument(0.5f), notes::startNote, 0.5f},
        {clazz.doStopPlayingNote.get(), 127, boxArgument(0.25), notes::stopNote, 0.25f},
        {clazz.doUpdateNoteTranspose.get(), 60, boxArgument(std::int32_t{-12}), notes::transpose, -12.0f},
        {clazz.doUpdateNoteAmplitude.get(), 61, boxArgument(std::int32_t{1}), notes::amplitude, 1.0f},
        {clazz.doUpdateNotePan.get(), 62, boxArgument(-1.0f), notes::pan, -1.0f},
        {clazz.doUpdateNoteTimbre.get(), 63, boxArgument(std::int64_t{0}), notes::timbre, 0.0f},
        {clazz.doUpdateNotePressure.get(), 64, boxArgument(0.75), notes::pressure, 0.75f},
    };
    // Filled in step with the invocations, so it records the order of the posts as well as their
    // content.
    std::vector<Row> expected;
    for (const auto& c : cases) {
        c.operation->invoke(player.get(), {boxArgument(c.key), c.value});
        expected.push_back(HookBench::message(*player, c.message, {c.key, c.posted}));
    }
    // Committed once, after all seven invocations: a missing, additional or reordered post makes
    // the two lists differ.
    EXPECT_EQ(bench.commit(), expected);
}

// Invocations that do not fit are refused before anything reaches the node: a key outside the
// note tables, a missing argument, a text for the key.
TEST_F(PreviewNotePlayer, invocationsThatDoNotFitPostNothing)
{
    // The wide key is 4294967296, whose low 32 bits are 0. Cut down to 32 bits it would pass as
    // the valid key 0, so the range has to be checked on the full value. Likewise 60.0 and the
    // text "60" are refused although they could be converted to a valid key.
    const std::pair<const char*, olvest::core::OperationArguments> cases[] = {
        {"key 128", {boxArgument(std::int32_t{128}), boxArgument(0.5f)}},
        {"key -1", {boxArgument(std::int32_t{-1}), boxArgument(0.5f)}},
        {"a wide key", {boxArgument(std::int64_t{1} << 32), boxArgument(0.5f)}},
        {"one argument", {boxArgument(std::int32_t{60})}},
        {"a text key", {boxArgument(String("60")), boxArgument(0.5f)}},
        {"a real key", {boxArgument(60.0), boxArgument(0.5f)}},
    };
    for (const auto& [what, arguments] : cases) {
        // Every argument list is tried on the first and the last operation of the table above,
        // which gives twelve refused invocations.
        for (const olvest::core::OperationDefinition* operation :
             {clazz.doStartPlayingNote.get(), clazz.doUpdateNotePressure.get()})
            EXPECT_THROW(operation->invoke(player.get(), arguments), olvest::core::IllegalArgumentException)
                << what;
    }
    // Checked after all refusals, so a post made by any of them before it threw would show up
    // here.
    EXPECT_TRUE(bench.commit().empty());

    // The player without a node checks the key all the same.
    auto bare = bench.make<kvl::core::PreviewNotePlayer>();
    // Calls the method directly instead of going through an operation definition, which shows that
    // the method checks the range itself. 128 is the first key above the range.
    EXPECT_THROW(bare->doStartPlayingNote(128, 1.0f), olvest::core::IllegalArgumentException);
    // With a valid key and no node the call must neither throw nor post; the commit below confirms
    // the second part.
    bare->doStartPlayingNote(60, 1.0f);
    EXPECT_TRUE(bench.commit().empty());
}

// Writes with the options for all properties, matching those that readBack uses, so both sides
// agree on which properties the data holds.
template <class T> std::vector<std::uint8_t> bytesOf(T& object)
{
    std::vector<std::uint8_t> data;
    olvest::core::writeObjectToData(&object, data, olvest::core::CompactBinarySerializationFormat::instance(),
                                    olvest::core::allPropertiesWriteOptions());
    return data;
}

// The caller supplies the class to read, so the data must come from an object of that same class.
SmartPtr<ModelObject> readBack(const olvest::core::ClassDefinition& clazz,
                               const std::vector<std::uint8_t>& data)
{
    return olvest::core::readObjectFromData(
        clazz, data, SmartPtr<const olvest::core::ReadOptions>(&olvest::core::allPropertiesReadOptions()));
}

// Presets describe a bus without pointing to it: they are plain objects, which have no engine node.
static_assert(!std::is_base_of_v<kvl::core::EngineObject, kvl::core::SourceIoBusPreset>);

// An in-document preset whose top-level device is read as null fails the read: the device is
// required.
TEST(SourcePresets, aNullTopLevelDeviceFailsTheRead)
{
    engineModel();
    auto preset = kvl::core::DeviceChainNoteSourceInDocumentPreset::newInstance();
    // The new preset was never given a top-level device, so that is what gets written, and reading
    // it back must throw instead of returning a preset without one.
    EXPECT_THROW(readBack(*preset->getDefinition(), bytesOf(*preset)),
                 olvest::core::NullValueNotAllowedException);
}

// Track presets start with the all-zero UUID; a device path and a top-level device keep what was
// read and refuse every change.
TEST(SourcePresets, pathsAndDevicesKeepWhatWasRead)
{
    engineModel();
    EXPECT_EQ(kvl::core::TrackPreFaderAudioSourcePreset::newInstance()->getTrackUUID(), base::core::UUID());
    EXPECT_EQ(kvl::core::TrackNoteSourcePreset::newInstance()->getTrackUUID(), base::core::UUID());

    // The order matters: the check after the loop picks the in-document preset by index 2, as the
    // one with a "top_level_device".
    const std::vector<SmartPtr<ModelObject>> presets{
        kvl::core::DeviceAudioSourcePreset::newInstance(), kvl::core::DeviceNoteSourcePreset::newInstance(),
        kvl::core::DeviceChainNoteSourceInDocumentPreset::newInstance()};
    for (const SmartPtr<ModelObject>& preset : presets) {
        const std::string what = nameOf(preset->getDefinition());
        // Each class is asked for the attribute through its own definition, so the same steps work
        // for all three presets.
        const auto& path = static_cast<const olvest::core::StringAttributeDefinition&>(
            memberOf(*preset->getDefinition(), "path_to_source_in_device"));
        // The raw setter puts the value in place without the refusal tested next, so it is the way
        // to give the path a known starting value.
        path.setValueRaw(preset.get(), String("chain/2/out"));
        // Looks for the sentence within the message, so text around it may vary, but the
        // attribute's name must be in it.
        EXPECT_NE(illegalState([&] {
                      path.setValue(preset.get(), String("other"));
                  }).find("The value of the path_to_source_in_device attribute cannot be changed"),
                  std::string::npos)
            << what;
        EXPECT_NE(illegalState([&] { path.setValueThroughObject(preset.get(), String("other")); }), "")
            << what;
        // After both refused attempts the path must still be "chain/2/out", which shows that the
        // refusals come before anything is stored.
        EXPECT_EQ(path.getValue(preset.get()).toUtf8(), "chain/2/out") << what;
    }
    // No device was ever set on this preset, so null would change nothing, and it is refused all
    // the same: the refusal does not depend on the value.
    EXPECT_NE(illegalState([&] {
                  oneToOne(*presets[2], "top_level_device").setTargetThroughObject(presets[2].get(), nullptr);
              }).find("top_level_device is not settable"),
              std::string::npos);
}

// A named pitch is read, never changed; its clone keeps the pitch and the name.
TEST(NamedPitch, keepsItsPitchAndNameThroughClones)
{
    const auto& clazz = *core().namedPitchClass;
    auto pitch = kvl::core::NamedPitch::newInstance();
    // Pitch and name are filled through the raw setters, since the ordinary ones are refused
    // below. The negative pitch shows that the sign survives cloning.
    clazz.pitch->setValueRaw(pitch.get(), -3);
    clazz.pitchName->setValueRaw(pitch.get(), String("A-4"));
    // Gives the original a known id, so that the last check can tell whether the clone took it
    // over.
    pitch->setObjectId(12);
    // The two attributes are tried by different routes, one through the object and one by
    // setValue, and both must refuse.
    EXPECT_NE(illegalState([&] { clazz.pitch->setValueThroughObject(pitch.get(), 4); }), "");
    EXPECT_NE(illegalState([&] { clazz.pitchName->setValue(pitch.get(), String("B")); }), "");

    SmartPtr<ModelObject> copy = olvest::core::CloneInformation::cloneObject(pitch.get());
    const auto& clone = static_cast<const kvl::core::NamedPitch&>(*copy);
    // Also proves that the refused changes left no trace: had they been stored, the clone would
    // carry 4 and "B".
    EXPECT_EQ(clone.getPitch(), -3);
    EXPECT_EQ(clone.getPitchName().toUtf8(), "A-4");
    // The id identifies the object and is not part of the copied content, so the clone must not
    // report 12.
    EXPECT_NE(clone.getObjectId(), 12);
}

} // namespace
} // namespace model::test
