// The engine's event classes: notes, clips, value events, markers and the loop region. Every
// concrete class creates its engine class; every hooked member from the application is stored and
// then posted to the event's node, also when it holds that value already; an audio note's path goes
// as one split object; an indexed value goes as the index of its item.

#include "EngineTestModel.h"
#include "HookBench.h"

#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/AudioNoteClipContentTimeline.h"
#include "kavel_core/AudioNoteClipEvent.h"
#include "kavel_core/AudioNoteContentTimeline.h"
#include "kavel_core/AudioNoteEvent.h"
#include "kavel_core/BoolValueEvent.h"
#include "kavel_core/ClipEvent.h"
#include "kavel_core/CueMarker.h"
#include "kavel_core/DecimalValueEvent.h"
#include "kavel_core/EnumAutomationEventTimeline.h"
#include "kavel_core/FollowAction.h"
#include "kavel_core/IndexedValueAtom.h"
#include "kavel_core/IndexedValueEvent.h"
#include "kavel_core/IndexedValueItem.h"
#include "kavel_core/IndexedValueType.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/IntegerValueEvent.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/LaunchMarker.h"
#include "kavel_core/LaunchMode.h"
#include "kavel_core/LaunchQuantization.h"
#include "kavel_core/LoopRegion.h"
#include "kavel_core/NoteContentTimeline.h"
#include "kavel_core/OnsetEvent.h"
#include "kavel_core/PreserveOnsetsMode.h"
#include "kavel_core/SimpleMarkerEvent.h"
#include "kavel_core/StartMarker.h"
#include "kavel_core/StopMarker.h"
#include "kavel_core/TempoValueEvent.h"
#include "kavel_core/TimeSignatureEvent.h"
#include "kavel_core/TitledCueMarker.h"
#include "kavel_core/WarpEvent.h"
#include "kavel_core/WarpGrainSize.h"
#include "kavel_core/WarpMode.h"

#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/AudioNoteEventLine.h"
#include "engine/mirror/timelines/PlaybackPathArgument.h"
#include "olvest/core/attributes/BoolAttributeDefinition.h"
#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/attributes/StringAttributeDefinition.h"
#include "olvest/core/definitions/PropertyDefinition.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace model::test {
namespace {

namespace msg = kvl::core::messages;
using base::core::SmartPtr;
using olvest::core::ClassDefinition;
using olvest::core::EnumValue;
using olvest::core::ModelObject;

// A new object of `clazz`, as a read or the application creates it, posting into `bench`.
SmartPtr<kvl::core::EngineObject> create(HookBench& bench, const ClassDefinition* clazz)
{
    // The context is set before any member is touched, so that the hooks that run later post into
    // this bench. Relationships are not bound here; the helper named bound further down does that.
    SmartPtr<ModelObject> object = clazz->createInstance();
    auto* engineObject = dynamic_cast<kvl::core::EngineObject*>(object.get());
    if (engineObject)
        engineObject->setEngineContext(&bench.context);
    // A class that creates no EngineObject gives a null pointer, which callers can assert on. For
    // the others the new holder takes its count before object leaves scope, so the instance
    // survives the return.
    return SmartPtr<kvl::core::EngineObject>(engineObject);
}

// A value from the application, as its kind's definition takes it.
using Value = std::variant<bool, std::int32_t, double, EnumValue*, const char*>;

// Applies `value` to member `name` through the definition's setter through the object, as an
// inbound change request does.
void applyFromApplication(ModelObject& object, const char* name, const Value& value)
{
    const olvest::core::MemberDefinition* member =
        object.getDefinition()->findMemberByName(base::core::String(name));
    // An assertion in a helper leaves the helper only: after an unknown name the calling test goes
    // on, with a failure recorded and nothing applied.
    ASSERT_NE(member, nullptr) << name;
    // The alternative held by the variant picks the definition type, and the casts are unchecked,
    // so the literal at the call must have the member's kind: 4.0 for a double attribute, since a
    // plain 4 would choose the Int32 branch.
    std::visit(
        [&](auto v) {
            using V = decltype(v);
            if constexpr (std::is_same_v<V, bool>)
                static_cast<const olvest::core::BoolAttributeDefinition*>(member)->setValueThroughObject(
                    &object, v);
            else if constexpr (std::is_same_v<V, std::int32_t>)
                static_cast<const olvest::core::Int32AttributeDefinition*>(member)->setValueThroughObject(
                    &object, v);
            else if constexpr (std::is_same_v<V, double>)
                static_cast<const olvest::core::DoubleAttributeDefinition*>(member)->setValueThroughObject(
                    &object, v);
            else if constexpr (std::is_same_v<V, EnumValue*>)
                static_cast<const olvest::core::EnumAttributeDefinition*>(member)->setValueThroughObject(
                    &object, v);
            else
                static_cast<const olvest::core::StringAttributeDefinition*>(member)->setValueThroughObject(
                    &object, base::core::String::fromUtf8(v));
        },
        value);
}

// A type check as a plain function, so that a table row can hold it as a pointer. A null object
// gives false.
template <class T> bool isA(ModelObject* object)
{
    return dynamic_cast<T*>(object) != nullptr;
}

// createInstance gives the engine's class of every concrete event, and the re-declared
// "content_timeline" names the narrowest timeline of its class.
TEST(Events, everyConcreteClassCreatesItsEngineClass)
{
    const kvl::core::KavelCoreModule& module = core();
    struct Case
    {
        const ClassDefinition* clazz;
        bool (*isEngineClass)(ModelObject*);
        const ClassDefinition* contentTimeline; // null: no such member
    };
    // dynamic_cast also accepts a derived class, so a row proves that the instance is at least the
    // named type: the tempo class is asked for DecimalValueEvent and the launch marker class for
    // CueMarker.
    const Case cases[] = {
        {module.instrumentNoteEventClass.get(), &isA<kvl::core::InstrumentNoteEvent>,
         module.noteContentTimelineClass.get()},
        {module.audioNoteEventClass.get(), &isA<kvl::core::AudioNoteEvent>,
         module.audioNoteContentTimelineClass.get()},
        {module.instrumentNoteClipEventClass.get(), &isA<kvl::core::InstrumentNoteClipEvent>,
         module.instrumentNoteClipContentTimelineClass.get()},
        {module.audioNoteClipEventClass.get(), &isA<kvl::core::AudioNoteClipEvent>,
         module.audioNoteClipContentTimelineClass.get()},
        {module.boolValueEventClass.get(), &isA<kvl::core::BoolValueEvent>, nullptr},
        {module.integerValueEventClass.get(), &isA<kvl::core::IntegerValueEvent>, nullptr},
        {module.indexedValueEventClass.get(), &isA<kvl::core::IndexedValueEvent>, nullptr},
        {module.decimalValueEventClass.get(), &isA<kvl::core::DecimalValueEvent>, nullptr},
        {module.tempoValueEventClass.get(), &isA<kvl::core::DecimalValueEvent>, nullptr},
        {module.onsetEventClass.get(), &isA<kvl::core::OnsetEvent>, nullptr},
        {module.warpEventClass.get(), &isA<kvl::core::WarpEvent>, nullptr},
        {module.timeSignatureEventClass.get(), &isA<kvl::core::TimeSignatureEvent>, nullptr},
        {module.startMarkerClass.get(), &isA<kvl::core::StartMarker>, nullptr},
        {module.stopMarkerClass.get(), &isA<kvl::core::StopMarker>, nullptr},
        {module.launchMarkerClass.get(), &isA<kvl::core::CueMarker>, nullptr},
        {module.titledCueMarkerClass.get(), &isA<kvl::core::TitledCueMarker>, nullptr},
        {module.simpleMarkerEventClass.get(), &isA<kvl::core::SimpleMarkerEvent>, nullptr},
        {module.loopRegionClass.get(), &isA<kvl::core::LoopRegion>, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clazz->getName().toUtf8());
        SmartPtr<ModelObject> object = c.clazz->createInstance();
        EXPECT_TRUE(c.isEngineClass(object.get()));
        EXPECT_NE(dynamic_cast<kvl::core::TemporalEvent*>(object.get()), nullptr);
        // A member that is not found gives null, and static_cast keeps it null, so presence can be
        // compared with the table in the assertion that follows.
        const auto* member = static_cast<const olvest::core::RelationshipDefinition*>(
            c.clazz->findMemberByName(base::core::String("content_timeline")));
        ASSERT_EQ(member != nullptr, c.contentTimeline != nullptr);
        if (member) {
            // The target must be the exact class: a wider timeline inherited from a base class
            // would be a different definition pointer and fail.
            EXPECT_EQ(member->getTargetClass(), c.contentTimeline);
        }
    }
    // A titled cue marker is a launch marker and a cue marker.
    SmartPtr<ModelObject> titled = module.titledCueMarkerClass->createInstance();
    EXPECT_NE(dynamic_cast<kvl::core::LaunchMarker*>(titled.get()), nullptr);
}

struct HookCase
{
    const ClassDefinition* clazz;
    const char* member;
    Value value;
    // The id of the expected message. Several classes can share one: time has the same id for
    // every class listed below, and so has duration.
    std::int32_t message;
    // The form in which the value reaches the node, which may differ from the value applied: int32
    // numbers and the ordinals of enumeration values are posted as std::int64_t, while bool and
    // double stay as they are.
    Argument posted;
};

// Every hooked member, applied twice with one value: stored the first time, posted both times.
TEST(Events, everyHookStoresThenPostsAlsoTheValueItHolds)
{
    const kvl::core::KavelCoreModule& m = core();
    auto& warp = kvl::core::WarpMode::values;
    auto& onsets = kvl::core::PreserveOnsetsMode::values;
    auto& grains = kvl::core::WarpGrainSize::values;
    auto& follow = kvl::core::FollowAction::values;
    auto& quantization = kvl::core::LaunchQuantization::values;
    // Two rows below rest on warp_mode being declared out of ordinal order: &warp[3] is repitch
    // and must be posted as 2, &warp[2] must be posted as 3. They show that the hook sends the
    // ordinal and not the position; if the order changed, this assertion would say so before the
    // rows fail.
    ASSERT_EQ(warp[3].getName().toUtf8(), "repitch");
    // Limits are covered where a narrower or unsigned type on the way would show: -128 and 127 for
    // pitch, and the smallest int32 for an integer value. That one is written as -2147483647 - 1
    // because 2147483648 alone does not fit an int32.
    std::vector<HookCase> cases = {
        {m.instrumentNoteEventClass.get(), "duration", 0.5, msg::enduring_event::duration, 0.5},
        {m.instrumentNoteEventClass.get(), "is_effectively_muted", true, msg::note_event::isEffectivelyMuted,
         true},
        {m.instrumentNoteEventClass.get(), "pitch", std::int32_t{-128}, msg::instrument_note_event::pitch,
         std::int64_t{-128}},
        {m.instrumentNoteEventClass.get(), "pitch", std::int32_t{127}, msg::instrument_note_event::pitch,
         std::int64_t{127}},
        {m.instrumentNoteEventClass.get(), "note_on_velocity", 0.75,
         msg::instrument_note_event::noteOnVelocity, 0.75},
        {m.instrumentNoteEventClass.get(), "note_off_velocity", 0.25,
         msg::instrument_note_event::noteOffVelocity, 0.25},
        {m.audioNoteEventClass.get(), "is_effectively_muted", true, msg::note_event::isEffectivelyMuted,
         true},
        {m.audioNoteEventClass.get(), "warp_mode", &warp[3], msg::audio_note_event::warpMode,
         std::int64_t{2}},
        {m.audioNoteEventClass.get(), "warp_mode", &warp[2], msg::audio_note_event::warpMode,
         std::int64_t{3}},
        {m.audioNoteEventClass.get(), "fade_in", true, msg::audio_note_event::fadeIn, true},
        {m.audioNoteEventClass.get(), "fade_out", true, msg::audio_note_event::fadeOut, true},
        {m.audioNoteEventClass.get(), "preserve_onsets_mode", &onsets[2],
         msg::audio_note_event::preserveOnsetsMode, std::int64_t{2}},
        {m.audioNoteEventClass.get(), "preview_onsets", true, msg::audio_note_event::previewOnsets, true},
        {m.audioNoteEventClass.get(), "sample_start_time", 1.5, msg::audio_note_event::sampleStartTime, 1.5},
        {m.audioNoteEventClass.get(), "sample_stop_time", 2.5, msg::audio_note_event::sampleStopTime, 2.5},
        {m.audioNoteEventClass.get(), "warp_grain_size", &grains[0], msg::audio_note_event::warpGrainSize,
         std::int64_t{0}},
        {m.audioNoteEventClass.get(), "reverse", true, msg::audio_note_event::reverse, true},
        {m.instrumentNoteClipEventClass.get(), "follow_action", &follow[9], msg::clip_event::followAction,
         std::int64_t{9}},
        {m.audioNoteClipEventClass.get(), "follow_action_delay", 4.0, msg::clip_event::followActionDelay,
         4.0},
        {m.audioNoteClipEventClass.get(), "launch_quantization", &quantization[8],
         msg::clip_event::launchQuantization, std::int64_t{8}},
        {m.instrumentNoteClipEventClass.get(), "use_loop_start_as_quantization_reference", true,
         msg::clip_event::useLoopStartAsQuantizationReference, true},
        {m.audioNoteClipEventClass.get(), "duration", 16.0, msg::enduring_event::duration, 16.0},
        {m.boolValueEventClass.get(), "value", true, msg::bool_value_event::value, true},
        {m.integerValueEventClass.get(), "value", std::int32_t{-2147483647 - 1},
         msg::integer_value_event::value, std::int64_t{-2147483647 - 1}},
        {m.decimalValueEventClass.get(), "value", 0.125, msg::decimal_value_event::value, 0.125},
        {m.decimalValueEventClass.get(), "curvature", -1.0, msg::decimal_value_event::curvature, -1.0},
        {m.tempoValueEventClass.get(), "value", 140.0, msg::decimal_value_event::value, 140.0},
        {m.tempoValueEventClass.get(), "curvature", 1.0, msg::decimal_value_event::curvature, 1.0},
        {m.warpEventClass.get(), "sample_time", 3.25, msg::warp_event::sampleTime, 3.25},
        {m.loopRegionClass.get(), "duration", 8.0, msg::enduring_event::duration, 8.0},
    };
    // "time" on every class that has a node.
    const ClassDefinition* const timed[] = {m.instrumentNoteEventClass.get(),
                                            m.audioNoteEventClass.get(),
                                            m.instrumentNoteClipEventClass.get(),
                                            m.audioNoteClipEventClass.get(),
                                            m.boolValueEventClass.get(),
                                            m.integerValueEventClass.get(),
                                            m.indexedValueEventClass.get(),
                                            m.decimalValueEventClass.get(),
                                            m.tempoValueEventClass.get(),
                                            m.onsetEventClass.get(),
                                            m.warpEventClass.get(),
                                            m.startMarkerClass.get(),
                                            m.stopMarkerClass.get(),
                                            m.launchMarkerClass.get(),
                                            m.titledCueMarkerClass.get(),
                                            m.simpleMarkerEventClass.get(),
                                            m.loopRegionClass.get()};
    // Adds one row per class instead of repeating it in the table. The time signature event is
    // left out because it gets no node, and its time is tested separately.
    for (const ClassDefinition* clazz : timed)
        cases.push_back({clazz, "time", 2.75, msg::temporal_event::time, 2.75});

    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.clazz->getName().toUtf8() + "." + c.member);
        HookBench bench;
        SmartPtr<kvl::core::EngineObject> object = create(bench, c.clazz);
        ASSERT_NE(object.get(), nullptr);
        // The node has to exist before the value is applied: a hook without a node stores the
        // value and posts nothing.
        bench.giveNode(*object);
        // The second call meets the value already held; a hook that compared first and skipped
        // equal values would post one row and fail below.
        applyFromApplication(*object, c.member, c.value);
        applyFromApplication(*object, c.member, c.value);
        const Row posted = HookBench::message(*object, c.message, {c.posted});
        // The whole list is compared, so a further message from the same change fails the test
        // just as a missing one does.
        EXPECT_EQ(bench.commit(), (std::vector<Row>{posted, posted}));
    }
}

// The members whose changes stay in the model, and an event without a node.
TEST(Events, unhookedMembersAndEventsWithoutANodePostNothing)
{
    const kvl::core::KavelCoreModule& m = core();
    HookBench bench;
    SmartPtr<kvl::core::EngineObject> clip = create(bench, m.audioNoteClipEventClass.get());
    SmartPtr<kvl::core::EngineObject> titled = create(bench, m.titledCueMarkerClass.get());
    SmartPtr<kvl::core::EngineObject> onset = create(bench, m.onsetEventClass.get());
    SmartPtr<kvl::core::EngineObject> value = create(bench, m.boolValueEventClass.get());
    // Each object gets a node, so that the silence checked below comes from the members having no
    // hook and not from a missing node.
    for (auto* object : {clip.get(), titled.get(), onset.get(), value.get()})
        bench.giveNode(*object);
    applyFromApplication(*clip, "launch_mode", &kvl::core::LaunchMode::values[0]);
    applyFromApplication(*clip, "BPM", 128.0);
    applyFromApplication(*clip, "name", "verse");
    applyFromApplication(*clip, "should_use_track_color", false);
    applyFromApplication(*clip, "keywords", "drums");
    applyFromApplication(*titled, "name", "chorus");
    applyFromApplication(*onset, "intensity", 0.5);
    applyFromApplication(*value, "preview_index", std::int32_t{3});
    EXPECT_TRUE(bench.commit().empty());
    // Posting nothing must not mean losing the value: the setter has still stored the BPM.
    EXPECT_EQ(static_cast<kvl::core::AudioNoteClipEvent&>(*clip).getBPM(), 128.0);

    // A time signature event makes no node, so its time reaches none.
    SmartPtr<kvl::core::EngineObject> signature = create(bench, m.timeSignatureEventClass.get());
    EXPECT_EQ(signature->getEngineNode(), nullptr);
    applyFromApplication(*signature, "time", 4.0);
    applyFromApplication(*signature, "time", 4.0);
    // The same member posts a row for the classes listed in the hook test; here both applications,
    // the changed and the repeated one, must stay silent.
    EXPECT_TRUE(bench.commit().empty());
    EXPECT_EQ(static_cast<kvl::core::TimeSignatureEvent&>(*signature).getTime(), 4.0);

    // Without a node a hook stores and posts nothing; the node made later reads the model.
    SmartPtr<kvl::core::EngineObject> note = create(bench, m.audioNoteEventClass.get());
    applyFromApplication(*note, "warp_mode", &kvl::core::WarpMode::values[0]);
    applyFromApplication(*note, "local_playback_path", "a.wav?3");
    EXPECT_TRUE(bench.commit().empty());
    auto& audio = static_cast<kvl::core::AudioNoteEvent&>(*note);
    EXPECT_EQ(audio.getWarpMode(), &kvl::core::WarpMode::values[0]);
    EXPECT_EQ(audio.getLocalPlaybackPath().toUtf8(), "a.wav?3");
}

// Defaults that name values by ordinal, and the one member name in capitals.
TEST(Events, defaultsAndNamesAsTheApplicationHasThem)
{
    const kvl::core::KavelCoreModule& m = core();
    HookBench bench;
    SmartPtr<kvl::core::EngineObject> note = create(bench, m.audioNoteEventClass.get());
    const auto& audio = static_cast<const kvl::core::AudioNoteEvent&>(*note);
    EXPECT_EQ(audio.getWarpMode()->getName().toUtf8(), "stretch");
    EXPECT_EQ(audio.getWarpMode()->getValueId(), 1);
    EXPECT_EQ(audio.getPreserveOnsetsMode()->getValueId(), 1);
    EXPECT_EQ(audio.getWarpGrainSize()->getValueId(), 1);

    SmartPtr<kvl::core::EngineObject> clip = create(bench, m.instrumentNoteClipEventClass.get());
    const auto& instrumentClip = static_cast<const kvl::core::InstrumentNoteClipEvent&>(*clip);
    EXPECT_EQ(instrumentClip.getLaunchQuantization()->getName().toUtf8(), "default");
    // The value named default is an ordinary value with ordinal 0, not the absence of one.
    EXPECT_EQ(instrumentClip.getLaunchQuantization()->getValueId(), 0);
    EXPECT_EQ(instrumentClip.getFollowAction()->getValueId(), 0);
    // A clip made by the application starts at its definitions' defaults.
    for (const char* name : {"BPM", "should_use_track_color"})
        static_cast<const olvest::core::PropertyDefinition*>(
            m.instrumentNoteClipEventClass->findMemberByName(base::core::String(name)))
            ->resetToDefault(clip.get());
    // These two are read only after resetToDefault has run on them; the other values checked here
    // come straight from creation.
    EXPECT_EQ(instrumentClip.getBPM(), -1.0);
    EXPECT_TRUE(instrumentClip.getShouldUseTrackColor());
    EXPECT_EQ(kvl::core::LaunchQuantization::values[8].getName().toUtf8(), "eight");

    // The lookup is by exact case: BPM is found and bpm is not, so callers must spell it in
    // capitals.
    EXPECT_NE(m.audioNoteClipEventClass->findMemberByName(base::core::String("BPM")), nullptr);
    EXPECT_EQ(m.audioNoteClipEventClass->findMemberByName(base::core::String("bpm")), nullptr);
}

// A new object of `clazz` with its relationships bound, as a read leaves it.
template <class T> SmartPtr<T> bound(const ClassDefinition* clazz)
{
    // Binds the relationships, which create does not do; the indexed value test links its objects
    // through relationships and so builds its type, items, atom and timelines here.
    SmartPtr<ModelObject> object = clazz->createInstance();
    object->bindRelationships();
    // The cast is unchecked: T must be the class that clazz creates, or a base of it.
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

// A node that keeps the split paths that reach it.
class PathNode final : public kvl::mirror::EngineObjectNode
{
public:
    // The vector stays with the test and the node holds only a reference, so it has to outlive
    // every delivery; the test commits before the vector leaves scope.
    PathNode(kvl::core::EngineObject* object, std::vector<engine::MediaPath>& paths)
        : EngineObjectNode(object), paths_(paths)
    {
    }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override
    {
        ASSERT_EQ(messageId, kvl::core::line::audio_note_event::message::localPlaybackPath);
        ASSERT_EQ(arguments->count(), 1);
        // The tag is checked first because the cast below has no check of its own and needs an
        // object in slot 0.
        ASSERT_EQ(arguments->tag(0), engine::Arguments::Tag::ownedObject);
        // The path is copied out, since the argument object belongs to the message and not to this
        // node.
        paths_.push_back(static_cast<kvl::mirror::PlaybackPathArgument*>(arguments->ownedObjectAt(0))->path);
    }

private:
    std::vector<engine::MediaPath>& paths_;
};

// An audio note's path goes as one object: the file before the last "?" and the item after it; a
// tail that is no plain decimal within 64 bits leaves the path whole at item 0, marked and
// reported once.
TEST(Events, anAudioNotesPathGoesSplitAndABadItemNumberIsReportedOnce)
{
    struct Case
    {
        const char* path;
        // For x?y/a.wav?12 the split is at the last question mark, so the file keeps the first
        // one: x?y/a.wav with item 12.
        const char* file;
        // Needs 64 bits: 99999999999 is above the int32 limit of 2147483647 and is still an item
        // number, while 99999999999999999999 exceeds 9223372036854775807 and is refused.
        std::int64_t item;
        // True when a question mark is there but its tail is unusable: empty, 12x with a letter
        // after the digits, or -1 with a sign. A path without a question mark, the empty one
        // included, is item 0 and not bad, so the flag is what tells these cases from a failed
        // split.
        bool bad;
    } cases[] = {
        {"a.wav?3", "a.wav", 3, false},
        {"a.wav", "a.wav", 0, false},
        {"x?y/a.wav?12", "x?y/a.wav", 12, false},
        {"a.wav?99999999999", "a.wav", 99999999999, false},
        {"a.wav?", "a.wav?", 0, true},
        {"a.wav?12x", "a.wav?12x", 0, true},
        {"a.wav?-1", "a.wav?-1", 0, true},
        {"a.wav?99999999999999999999", "a.wav?99999999999999999999", 0, true},
        {"", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HookBench bench;
        std::vector<engine::MediaPath> paths;
        SmartPtr<kvl::core::EngineObject> note = create(bench, core().audioNoteEventClass.get());
        // A node of its own kind takes the place of the one giveNode would supply, because the
        // test looks inside the posted object and not at a row. The note adopts the node.
        note->adoptEngineNodeForTesting(new PathNode(note.get(), paths));
        ::testing::internal::CaptureStderr();
        // Runs under the capture alone and before the commit, so an expected report has to be
        // written while the value is set, not when the node receives it.
        applyFromApplication(*note, "local_playback_path", c.path);
        const std::string report = ::testing::internal::GetCapturedStderr();
        applyFromApplication(*note, "local_playback_path", c.path);
        bench.commit();
        ASSERT_EQ(paths.size(), 2u) << "the held path is posted again";
        for (const engine::MediaPath& path : paths) {
            EXPECT_EQ(path.file.toUtf8(), c.file);
            EXPECT_EQ(path.offset, c.item);
            EXPECT_EQ(path.badOffset, c.bad);
        }
        // The model keeps the path as it was given, question mark and item included; only the
        // posted object is split.
        EXPECT_EQ(static_cast<kvl::core::AudioNoteEvent&>(*note).getLocalPlaybackPath().toUtf8(), c.path);
        // The whole captured text is compared: a bad path must give exactly one line, a good one
        // must leave stderr empty.
        if (c.bad)
            EXPECT_EQ(report,
                      std::string("Audio note event: no item number after the last \"?\" of the local "
                                  "playback path \"") +
                          c.path + "\"; the path is taken whole\n");
        else
            EXPECT_EQ(report, "");
    }
}

// An indexed value event in an automation lane: the item's id is kept, its index in the automated
// atom's value type is posted; an id that is no item, or no lane to find the type through, gives -1.
TEST(Events, anIndexedValuePostsTheIndexOfItsItemInTheAutomatedAtomsType)
{
    HookBench bench;
    const kvl::core::KavelCoreModule& m = core();
    auto type = bound<kvl::core::IndexedValueType>(m.indexedValueTypeClass.get());
    for (std::int32_t id : {10, 20, 30}) {
        auto item = bound<kvl::core::IndexedValueItem>(m.indexedValueItemClass.get());
        item->applyId(id);
        // Inserting at the current count appends, so the ids 10, 20 and 30 land at the indexes 0,
        // 1 and 2. Ids and indexes have no number in common, so posting the wrong one cannot pass.
        type->insertItem(item.get(), type->itemsCount());
    }
    auto atom = bound<kvl::core::IndexedValueAtom>(m.indexedValueAtomClass.get());
    const auto* valueType = static_cast<const olvest::core::OneToOneRelationshipDefinition*>(
        atom->getDefinition()->findMemberByName(base::core::String("value_type")));
    // The link is made in both directions by hand: the atom gets its type, and the next statement
    // tells the type which relationship contains it.
    valueType->setTargetRaw(atom.get(), type.get());
    type->setContainingRelationship(atom->getRelationshipByName("value_type").get());
    auto lane = bound<kvl::core::ArrangementAutomationTimeline>(m.arrangementAutomationTimelineClass.get());
    // From here on the chain that the event's hook depends on is put together: the lane knows the
    // atom, and the lane's event timeline will hold the event.
    lane->setValueAtom(atom.get());
    auto events = bound<kvl::core::EnumAutomationEventTimeline>(m.enumAutomationEventTimelineClass.get());
    lane->setAutomationEventTimeline(events.get());

    SmartPtr<kvl::core::EngineObject> loose = create(bench, m.indexedValueEventClass.get());
    SmartPtr<kvl::core::EngineObject> held = create(bench, m.indexedValueEventClass.get());
    // Only held enters the timeline; loose stays outside, so no lane can be reached from it.
    events->insertEvent(static_cast<kvl::core::TemporalEvent*>(held.get()), 0);
    bench.giveNode(*loose);
    bench.giveNode(*held);

    // Id 25 is no item, and 20 on loose is an item's id without a lane to find the type through;
    // both post -1, so the posted index does not tell the two apart.
    const struct
    {
        kvl::core::EngineObject* event;
        std::int32_t id;
        std::int32_t index;
    } cases[] = {{held.get(), 20, 1},
                 {held.get(), 10, 0},
                 {held.get(), 30, 2},
                 {held.get(), 25, -1},
                 {loose.get(), 20, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        applyFromApplication(*c.event, "value", c.id);
        applyFromApplication(*c.event, "value", c.id);
        const Row posted =
            HookBench::message(*c.event, msg::indexed_value_event::value, {std::int64_t{c.index}});
        EXPECT_EQ(bench.commit(), (std::vector<Row>{posted, posted}));
        // The model keeps the id even where -1 was posted: after 25 the getter still returns 25.
        EXPECT_EQ(static_cast<kvl::core::IndexedValueEvent&>(*c.event).getValue(), c.id);
    }
    // Takes the event out again from index 0, where it was inserted, while the timeline and the
    // event are both still held.
    events->removeEvent(static_cast<kvl::core::TemporalEvent*>(held.get()), 0, false);
}

} // namespace
} // namespace model::test
