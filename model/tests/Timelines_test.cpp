// The engine's timeline classes: every concrete timeline creates its engine class; the lists of
// event timelines, shared timelines and clip content timelines stay in step with their nodes
// through child commands; links and settings go to the nodes as messages; the arrangement timeline
// stays out of the engine. Also the document's small reference, state and value classes.

#include "EngineTestModel.h"
#include "HookBench.h"

#include "kavel_core/AbsoluteClipAutomationTimeline.h"
#include "kavel_core/AdditiveClipAutomationTimeline.h"
#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/ArrangementCueMarkerTimeline.h"
#include "kavel_core/ArrangementTimeline.h"
#include "kavel_core/AttackNoteExpressionTimeline.h"
#include "kavel_core/AudioNoteClipContentTimeline.h"
#include "kavel_core/AudioNoteContentTimeline.h"
#include "kavel_core/AudioNoteEvent.h"
#include "kavel_core/AudioNoteEventTimeline.h"
#include "kavel_core/AutomationEventTimeline.h"
#include "kavel_core/BoolAutomationEventTimeline.h"
#include "kavel_core/ClipCueMarkerTimeline.h"
#include "kavel_core/ClipEvent.h"
#include "kavel_core/ClipEventTimeline.h"
#include "kavel_core/CueMarker.h"
#include "kavel_core/CueMarkerTimeline.h"
#include "kavel_core/DecayNoteExpressionTimeline.h"
#include "kavel_core/DecimalValueAtom.h"
#include "kavel_core/DirectDocumentObjectReference.h"
#include "kavel_core/DocumentObjectReference.h"
#include "kavel_core/DocumentState.h"
#include "kavel_core/EnduringEvent.h"
#include "kavel_core/EnduringEventTimeline.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/EnumAutomationEventTimeline.h"
#include "kavel_core/EventTimeline.h"
#include "kavel_core/FloatAutomationEventTimeline.h"
#include "kavel_core/Fraction.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteContentTimeline.h"
#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/InstrumentNoteEventTimeline.h"
#include "kavel_core/IntegerAutomationEventTimeline.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/MultiplicativeClipAutomationTimeline.h"
#include "kavel_core/NoteClipEvent.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/NoteEvent.h"
#include "kavel_core/NoteEventTimeline.h"
#include "kavel_core/NoteOrClipEventTimeline.h"
#include "kavel_core/OnsetEvent.h"
#include "kavel_core/OnsetEventTimeline.h"
#include "kavel_core/PanNoteExpressionTimeline.h"
#include "kavel_core/PressureNoteExpressionTimeline.h"
#include "kavel_core/ReleaseNoteExpressionTimeline.h"
#include "kavel_core/SharedOnsetEventTimelineReference.h"
#include "kavel_core/SharedOnsetTimelines.h"
#include "kavel_core/TempoAutomationEventTimeline.h"
#include "kavel_core/TempoValueEvent.h"
#include "kavel_core/TemporalEvent.h"
#include "kavel_core/TimbreNoteExpressionTimeline.h"
#include "kavel_core/Time.h"
#include "kavel_core/TimeRange.h"
#include "kavel_core/TitledCueMarker.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/TransposeNoteExpressionTimeline.h"
#include "kavel_core/ValueEvent.h"
#include "kavel_core/ValueEventTimeline.h"
#include "kavel_core/VibratoNoteExpressionTimeline.h"
#include "kavel_core/VolumeNoteExpressionTimeline.h"
#include "kavel_core/WarpEvent.h"
#include "kavel_core/WarpEventTimeline.h"

#include "engine/mirror/EngineObjectNode.h"
#include "engine/mirror/messages/KavelCoreMessages.h"
#include "engine/mirror/messages/kavel_core/ClipAutomationTimelineLine.h"
#include "engine/mirror/messages/kavel_core/ClipContentTimelineLine.h"
#include "engine/mirror/messages/kavel_core/EventTimelineLine.h"
#include "engine/mirror/messages/kavel_core/InstrumentNoteContentTimelineLine.h"
#include "engine/mirror/messages/kavel_core/NoteContentTimelineLine.h"
#include "engine/mirror/messages/kavel_core/SharedTimelineReferenceLine.h"
#include "engine/mirror/messages/kavel_core/SharedTimelinesLine.h"
#include "engine/mirror/messages/kavel_core/TrackTimelineLine.h"
#include "olvest/core/attributes/BoolAttributeDefinition.h"
#include "olvest/core/attributes/NumericAttributeDefinition.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/objects/CloneInformation.h"
#include "olvest/core/objects/ModelChangeListener.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/core/testing/TestText.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace model::test::timelines_test {
namespace {

namespace line = kvl::core::line;
using base::core::SmartPtr;
using kvl::core::EngineObject;
using kvl::mirror::EngineCommand;
using olvest::core::ClassDefinition;
using olvest::core::ModelObject;
using olvest::core::test::text;

// Finds a member by name on any class, abstract ones included. A missing name is recorded as a
// failure and null is returned; callers cast and dereference the result directly, so the names
// they pass must exist.
const olvest::core::MemberDefinition* memberNamed(const ClassDefinition* clazz, const char* name)
{
    const auto* found = clazz->findMemberByName(base::core::String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The definition describes the list but holds no items, which is why its functions take the owner
// as an argument. The cast is unchecked: the name must be that of a one-to-many member.
const olvest::core::OneToManyRelationshipDefinition& listOf(const ModelObject& object, const char* name)
{
    return *static_cast<const olvest::core::OneToManyRelationshipDefinition*>(
        memberNamed(object.getDefinition(), name));
}

// Keeps the order of getMembers(), which is what the comparisons are about; sorting the names here
// would hide a member that has moved.
std::vector<std::string> memberNamesOf(const ClassDefinition* clazz)
{
    std::vector<std::string> names;
    for (const auto& member : clazz->getMembers())
        names.push_back(text(member->getName()));
    return names;
}

// A plain function template, so that &is<T> fits the function pointer in the case table. A derived
// class also counts as a T, and a null object gives false.
template <class T> bool is(ModelObject* object)
{
    return dynamic_cast<T*>(object) != nullptr;
}

// How recorded rows name a model object.
const void* rowId(ModelObject* object)
{
    // The pointer is cast to EngineObject before it turns into a void pointer. A void pointer
    // keeps only an address, and the address of a base can differ from that of the whole object,
    // so both sides of a comparison have to start from the same type. An object that is no
    // EngineObject gives null.
    return dynamic_cast<EngineObject*>(object);
}

// A node reference as a recorded row holds it.
Argument nodeOf(const EngineObject* object)
{
    // Looks at the node without making one, so building an expected row cannot change what is
    // being tested. A null object and an object without a node both give a null pointer of the
    // same type.
    return static_cast<const void*>(object ? object->engineNodeIfCreated() : nullptr);
}

// Creates an instance through each class definition and checks its C++ class, so a definition that
// builds a more general object is caught here and not by a failed cast later.
TEST(Timelines, everyConcreteClassCreatesItsEngineClass)
{
    const kvl::core::KavelCoreModule& m = core();
    struct Case
    {
        const ClassDefinition* clazz;
        // Each case carries its own check as a function pointer, because the C++ types to test for
        // differ and cannot be stored in a table as values.
        bool (*isEngineClass)(ModelObject*);
    };
    using namespace kvl::core;
    // The check names the engine class that carries the behaviour, often a shared base: most lists
    // of events need only be an EventTimeline, while tempo automation must be a
    // FloatAutomationEventTimeline.
    const Case cases[] = {
        {m.instrumentNoteEventTimelineClass.get(), &is<EventTimeline>},
        {m.audioNoteEventTimelineClass.get(), &is<EventTimeline>},
        {m.noteClipEventTimelineClass.get(), &is<EventTimeline>},
        {m.onsetEventTimelineClass.get(), &is<EventTimeline>},
        {m.warpEventTimelineClass.get(), &is<EventTimeline>},
        {m.boolAutomationEventTimelineClass.get(), &is<EventTimeline>},
        {m.enumAutomationEventTimelineClass.get(), &is<EventTimeline>},
        {m.integerAutomationEventTimelineClass.get(), &is<EventTimeline>},
        {m.floatAutomationEventTimelineClass.get(), &is<EventTimeline>},
        {m.tempoAutomationEventTimelineClass.get(), &is<FloatAutomationEventTimeline>},
        {m.vibratoNoteExpressionTimelineClass.get(), &is<DecimalNoteExpressionTimeline>},
        {m.panNoteExpressionTimelineClass.get(), &is<DecimalNoteExpressionTimeline>},
        {m.volumeNoteExpressionTimelineClass.get(), &is<DecimalNoteExpressionTimeline>},
        {m.decayNoteExpressionTimelineClass.get(), &is<DecimalNoteExpressionTimeline>},
        {m.timbreNoteExpressionTimelineClass.get(), &is<DecimalNoteExpressionTimeline>},
        {m.attackNoteExpressionTimelineClass.get(), &is<DecimalNoteExpressionTimeline>},
        {m.transposeNoteExpressionTimelineClass.get(), &is<DecimalNoteExpressionTimeline>},
        {m.releaseNoteExpressionTimelineClass.get(), &is<DecimalNoteExpressionTimeline>},
        {m.pressureNoteExpressionTimelineClass.get(), &is<DecimalNoteExpressionTimeline>},
        {m.arrangementCueMarkerTimelineClass.get(), &is<CueMarkerTimeline>},
        {m.clipCueMarkerTimelineClass.get(), &is<CueMarkerTimeline>},
        {m.arrangementTimelineClass.get(), &is<ArrangementTimeline>},
        {m.trackTimelineClass.get(), &is<TrackTimeline>},
        {m.arrangementAutomationTimelineClass.get(), &is<ArrangementAutomationTimeline>},
        {m.absoluteClipAutomationTimelineClass.get(), &is<ClipAutomationTimeline>},
        {m.additiveClipAutomationTimelineClass.get(), &is<ClipAutomationTimeline>},
        {m.multiplicativeClipAutomationTimelineClass.get(), &is<ClipAutomationTimeline>},
        {m.instrumentNoteClipContentTimelineClass.get(), &is<ClipContentTimeline>},
        {m.audioNoteClipContentTimelineClass.get(), &is<ClipContentTimeline>},
        {m.instrumentNoteContentTimelineClass.get(), &is<InstrumentNoteContentTimeline>},
        {m.audioNoteContentTimelineClass.get(), &is<NoteContentTimeline>},
        {m.sharedOnsetTimelinesClass.get(), &is<SharedTimelines>},
        {m.sharedOnsetEventTimelineReferenceClass.get(), &is<SharedTimelineReference>},
        {m.documentStateClass.get(), &is<DocumentState>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.clazz->getName()));
        SmartPtr<ModelObject> object = c.clazz->createInstance();
        // EXPECT and not ASSERT, so one wrong class does not hide the results of the classes after
        // it.
        EXPECT_TRUE(c.isEngineClass(object.get()));
    }
}

// "events" found through every event timeline class: the one member id, element name and place
// after "managed_object_ID" and "time_format", with the class's own target.
TEST(Timelines, eventsThroughEverySubclassKeepTheirPlaceWithANarrowedTarget)
{
    const kvl::core::KavelCoreModule& m = core();
    struct Case
    {
        const ClassDefinition* clazz;
        const ClassDefinition* target;
    };
    // No instances are made here, so general classes such as the event timeline itself can stand
    // beside the concrete ones. Some subclasses keep their parent's target: the float automation
    // and the pressure expression lists both still take any value event.
    const Case cases[] = {
        {m.eventTimelineClass.get(), m.temporalEventClass.get()},
        {m.enduringEventTimelineClass.get(), m.enduringEventClass.get()},
        {m.noteOrClipEventTimelineClass.get(), m.enduringEventClass.get()},
        {m.valueEventTimelineClass.get(), m.valueEventClass.get()},
        {m.noteEventTimelineClass.get(), m.noteEventClass.get()},
        {m.instrumentNoteEventTimelineClass.get(), m.instrumentNoteEventClass.get()},
        {m.audioNoteEventTimelineClass.get(), m.audioNoteEventClass.get()},
        {m.clipEventTimelineClass.get(), m.clipEventClass.get()},
        {m.noteClipEventTimelineClass.get(), m.noteClipEventClass.get()},
        {m.onsetEventTimelineClass.get(), m.onsetEventClass.get()},
        {m.warpEventTimelineClass.get(), m.warpEventClass.get()},
        {m.automationEventTimelineClass.get(), m.valueEventClass.get()},
        {m.floatAutomationEventTimelineClass.get(), m.valueEventClass.get()},
        {m.tempoAutomationEventTimelineClass.get(), m.tempoValueEventClass.get()},
        {m.pressureNoteExpressionTimelineClass.get(), m.valueEventClass.get()},
        {m.cueMarkerTimelineClass.get(), m.cueMarkerClass.get()},
        {m.arrangementCueMarkerTimelineClass.get(), m.titledCueMarkerClass.get()},
        {m.clipCueMarkerTimelineClass.get(), m.titledCueMarkerClass.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.clazz->getName()));
        const auto& members = c.clazz->getMembers();
        // Guards the fixed indices used below: members[2] is the list of events and members[3] the
        // shared-memory helper.
        ASSERT_GE(members.size(), 4u);
        const auto* events =
            dynamic_cast<const olvest::core::OneToManyRelationshipDefinition*>(members[2].get());
        ASSERT_NE(events, nullptr);
        EXPECT_EQ(text(events->getName()), "events");
        // The id is the same for every class in the table. A subclass that narrows the target must
        // not get a new id for the member.
        EXPECT_EQ(events->getMemberId(), 543);
        EXPECT_EQ(text(events->getElementName()), "event");
        EXPECT_TRUE(events->isStrong());
        EXPECT_EQ(events->getTargetClass(), c.target);
        // Lookup by name has to return the very definition found at index 2, not the wider one of
        // a parent class; otherwise the target would depend on how the member was reached.
        EXPECT_EQ(c.clazz->findMemberByName(base::core::String("events")), events);
        EXPECT_EQ(text(members[3]->getName()), "engine_shared_memory_helper");
        // The narrowed definition stands in the list once. Together with the fixed places of its
        // neighbours this shows that it takes the parent's place and is not added after it.
        EXPECT_EQ(std::count(members.begin(), members.end(), members[2]), 1);
    }
    // The other narrowed members of the family keep their place too.
    EXPECT_EQ(memberNamesOf(m.sharedOnsetTimelinesClass.get()),
              (std::vector<std::string>{"managed_object_ID", "timelines"}));
    // The place in the order says nothing about the type, so the target of the shared list is
    // checked separately: it takes onset timelines, not any event timeline.
    EXPECT_EQ(static_cast<const olvest::core::RelationshipDefinition*>(
                  memberNamed(m.sharedOnsetTimelinesClass.get(), "timelines"))
                  ->getTargetClass(),
              m.onsetEventTimelineClass.get());
    EXPECT_EQ(memberNamesOf(m.instrumentNoteClipContentTimelineClass.get()),
              (std::vector<std::string>{"managed_object_ID", "time_format", "cue_marker_timeline",
                                        "absolute_automation_timelines", "additive_automation_timelines",
                                        "multiplicative_automation_timelines", "shuffle", "accent",
                                        "note_timeline"}));
}

// One list of an engine timeline under test: its owner, the member, the relation its commands
// name, and how to make an item with a node of its own (the timeline classes make none yet).
struct ListCase
{
    const char* name;
    std::function<SmartPtr<EngineObject>(HookBench&)> makeOwner;
    const char* member;
    std::int32_t relation;
    std::function<SmartPtr<EngineObject>(HookBench&)> makeItem;
};

// Wraps bench.make<T>() so that cases of different classes fit one function type. The temporary
// returned by make lives until the end of the return expression, so the new pointer holds the
// object before the old one lets go.
template <class T> std::function<SmartPtr<EngineObject>(HookBench&)> maker()
{
    return [](HookBench& bench) { return SmartPtr<EngineObject>(bench.make<T>().get()); };
}

// Reads the model's list in order and names each item as recorded rows do, so the result can be
// compared directly with the replayed mirror. An empty list gives an empty vector.
std::vector<const void*> listedIds(const olvest::core::OneToManyRelationshipDefinition& list,
                                   ModelObject* owner)
{
    std::vector<const void*> ids;
    for (std::int32_t i = 0; i < list.getCount(owner); ++i)
        ids.push_back(rowId(list.getItem(owner, i)));
    return ids;
}

// Random inserts, removals and clears through the definitions, as the application makes them: a
// list rebuilt from the commands that reached the owner's node equals the model's after every step.
// A removal and a clear are posted while their items are still listed, an insert once its item is;
// a refused removal posts nothing.
TEST(Timelines, aMirrorOfTheCommandsFollowsRandomEditsOfEveryList)
{
    using namespace kvl::core;
    // The clip content lists are tried on both instrument and audio contents. The relation in each
    // case is the id that the commands must carry, which keeps, say, an additive list from posting
    // under the absolute one.
    const ListCase cases[] = {
        {"event timeline", maker<InstrumentNoteEventTimeline>(), "events",
         line::event_timeline::relation::events, maker<InstrumentNoteEvent>()},
        {"shared timelines", maker<SharedOnsetTimelines>(), "timelines",
         line::shared_timelines::relation::timelines, maker<OnsetEventTimeline>()},
        {"absolute automation", maker<InstrumentNoteClipContentTimeline>(), "absolute_automation_timelines",
         line::clip_content_timeline::relation::absoluteAutomation, maker<AbsoluteClipAutomationTimeline>()},
        {"additive automation", maker<AudioNoteClipContentTimeline>(), "additive_automation_timelines",
         line::clip_content_timeline::relation::additiveAutomation, maker<AdditiveClipAutomationTimeline>()},
        {"multiplicative automation", maker<InstrumentNoteClipContentTimeline>(),
         "multiplicative_automation_timelines",
         line::clip_content_timeline::relation::multiplicativeAutomation,
         maker<MultiplicativeClipAutomationTimeline>()},
        {"track automation", maker<TrackTimeline>(), "automation_timelines",
         line::track_timeline::relation::automationTimelines, maker<ArrangementAutomationTimeline>()},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        HookBench bench;
        SmartPtr<EngineObject> owner = c.makeOwner(bench);
        // The owner gets its node before the first edit. An owner without one posts no commands,
        // and the mirror would then stay empty while the model's list grew.
        bench.giveNode(*owner);
        const auto& list = listOf(*owner, c.member);

        // Problems seen inside the callback are collected as text and compared once after all the
        // steps, so a single run shows every one of them.
        std::vector<std::string> faults;
        // The callback reads this by reference. Each step sets it just before the edit, so it is
        // the list's size from before the change.
        std::int32_t countBefore = 0;
        // Runs at the moment a command is posted, while the edit is still under way. That is the
        // only time to see whether the list had already changed; after the commit only the outcome
        // is left.
        bench.onPlanned = [&](const Row& row) {
            // Rows for other objects, such as the items themselves, are not about this list.
            if (row.object != owner.get())
                return;
            const std::int32_t count = list.getCount(owner.get());
            // The range is tested before the item is fetched, because the index comes from the row
            // under test and may be wrong. The row's first argument is the id of the item it is
            // about.
            const auto listed = [&](std::int64_t index) {
                return index >= 0 && index < count &&
                       rowId(list.getItem(owner.get(), static_cast<std::int32_t>(index))) ==
                           std::get<const void*>(row.arguments[0]);
            };
            if (row.id != c.relation)
                faults.push_back("relation " + std::to_string(row.id));
            // For a list of 5 and a removal at index 2, the count must still be 5 and the item
            // still at index 2 when the command is posted.
            if (row.command == kvl::mirror::EngineCommand::Type::childRemoved &&
                (count != countBefore || !listed(row.index)))
                faults.push_back("a removal posted after the list changed at " + std::to_string(row.index));
            // A clear names no single item, so the count is the only thing to compare.
            if (row.command == kvl::mirror::EngineCommand::Type::relationCleared && count != countBefore)
                faults.push_back("a clear posted after the list changed");
            // An insert is the reverse of a removal: by the time it is posted, the item must
            // already be found at the row's index.
            if (row.command == kvl::mirror::EngineCommand::Type::childInserted && !listed(row.index))
                faults.push_back("an insert posted before the item was listed");
        };

        // The standard fixes the output of mt19937 for a given seed, so each run makes the same
        // edits and a failing step number can be reproduced.
        std::mt19937 random(66);
        // Lives through all the steps and is changed only by replayed commands. A command that is
        // lost or has a wrong index therefore shows up at the step where it happens.
        std::vector<const void*> mirror;
        std::int32_t clears = 0, refused = 0, removed = 0;
        for (std::int32_t step = 0; step < 300; ++step) {
            countBefore = list.getCount(owner.get());
            // Of the values 0 to 19, 0 clears, 1 to 7 remove, 8 tries a refused removal and 9 to
            // 19 insert. Inserts have 11 chances in 20 against 7 for removals, so the list tends
            // to grow between clears.
            const std::uint32_t choice = random() % 20;
            // Not guarded by the size, so a clear can also hit an empty list; model and mirror
            // must agree then as well.
            if (choice == 0) {
                list.removeAllItems(owner.get());
                ++clears;
            } else if (choice < 8 && countBefore > 0) {
                const auto index = static_cast<std::int32_t>(random() % countBefore);
                list.removeItem(owner.get(), list.getItem(owner.get(), index), index, true);
                ++removed;
            } else if (choice == 8 && countBefore > 1) {
                // Another item than the one at the index, or an index past the end: refused, and
                // nothing reaches the node.
                const auto index = static_cast<std::int32_t>(random() % countBefore);
                // Takes the next item, wrapping at the end: with 2 items and index 1 it is item 0.
                // With a single item this would be the right item after all, which is why the
                // branch needs at least two.
                ModelObject* other = list.getItem(owner.get(), (index + 1) % countBefore);
                EXPECT_THROW(list.removeItem(owner.get(), other, index, true),
                             olvest::core::IllegalArgumentException);
                // countBefore is one past the last valid index. Here any exception will do, while
                // the mismatched item above must give an IllegalArgumentException.
                EXPECT_ANY_THROW(list.removeItem(owner.get(), nullptr, countBefore, true));
                ++refused;
            } else {
                SmartPtr<EngineObject> item = c.makeItem(bench);
                // The item gets its node from the bench before it goes in, so the insert has a
                // node to name.
                bench.giveNode(*item);
                // The modulo is by countBefore + 1, so the position runs from the front up to and
                // including the end. On an empty list it is always 0.
                list.insertItem(owner.get(), item.get(),
                                static_cast<std::int32_t>(random() % (countBefore + 1)));
            }
            // Replays this step's rows on the mirror; an empty string means that each of them
            // could be applied. After a refused removal there should be no rows, and the mirror
            // must still match the model. ASSERT ends the test, as later steps would only repeat
            // the mismatch.
            ASSERT_EQ(replayChildCommands(bench.commit(), owner.get(), mirror), "") << "step " << step;
            // Run after every step, so that what one batch leaves for the model does not pile up
            // into the next.
            bench.queue.runModelActions();
            ASSERT_EQ(mirror, listedIds(list, owner.get())) << "step " << step;
        }
        EXPECT_EQ(faults, std::vector<std::string>{});
        // The three counters show that each kind of edit really took place. Without them a change
        // to the choices above could leave a branch unused and the test would still pass.
        EXPECT_GT(clears, 0);
        EXPECT_GT(refused, 0);
        EXPECT_GT(removed, 0);
    }
}

// Without a node a timeline posts nothing and asks its items for no node.
TEST(Timelines, aTimelineWithoutANodePostsNothing)
{
    // The timeline is deliberately never passed to giveNode; that is the condition under test.
    HookBench bench;
    auto notes = bench.make<kvl::core::InstrumentNoteEventTimeline>();
    auto note = bench.make<kvl::core::InstrumentNoteEvent>();
    notes->insertEvent(note.get(), 0);
    notes->removeEvent(note.get(), 0);
    notes->clearEvents();
    auto helper = bench.make<kvl::core::EngineSharedMemoryHelper>();
    notes->setEngineSharedMemoryHelper(helper.get());
    // A timeline that has a node makes the helper's node on demand, as the test of the links
    // shows. Without a node of its own it must leave the helper alone.
    EXPECT_EQ(helper->engineNodeIfCreated(), nullptr);
    EXPECT_TRUE(bench.commit().empty());
}

// Sets the value through the member's definition and not through a setter of the class, so one
// helper serves every class that has the member. The member must be a bool attribute, as the cast
// is unchecked.
void applyBool(ModelObject& object, const char* name, bool value)
{
    static_cast<const olvest::core::BoolAttributeDefinition*>(memberNamed(object.getDefinition(), name))
        ->setValueThroughObject(&object, value);
}

// The same for a double attribute. The value is passed on as it is, a NaN included, so that
// refusing it is left to the model.
void applyDouble(ModelObject& object, const char* name, double value)
{
    static_cast<const olvest::core::DoubleAttributeDefinition*>(memberNamed(object.getDefinition(), name))
        ->setValueThroughObject(&object, value);
}

// The settings a timeline's node hears of, each applied twice with one value: stored the first
// time, the stored value posted both times.
TEST(Timelines, settingsPostTheStoredValueAlsoWhenUnchanged)
{
    using namespace kvl::core;
    struct Case
    {
        const char* name;
        std::function<SmartPtr<EngineObject>(HookBench&)> make;
        const char* member;
        // The type held here selects the helper in the loop: applyBool for a bool, applyDouble for
        // a double.
        std::variant<bool, double> value;
        std::int32_t message;
        // Kept apart from value because the two can differ: in the NaN case NaN goes in and 0.0 is
        // posted.
        Argument posted;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"arrangement cue markers", maker<ArrangementCueMarkerTimeline>(), "is_loop_enabled", true,
         kvl::core::messages::cue_marker_timeline::isLoopEnabled, true},
        {"clip cue markers", maker<ClipCueMarkerTimeline>(), "is_loop_enabled", true,
         kvl::core::messages::cue_marker_timeline::isLoopEnabled, true},
        {"clip cue markers, off", maker<ClipCueMarkerTimeline>(), "is_loop_enabled", false,
         kvl::core::messages::cue_marker_timeline::isLoopEnabled, false},
        {"shuffle", maker<InstrumentNoteClipContentTimeline>(), "shuffle", false,
         kvl::core::messages::clip_content_timeline::shuffle, false},
        {"shuffle on", maker<AudioNoteClipContentTimeline>(), "shuffle", true,
         kvl::core::messages::clip_content_timeline::shuffle, true},
        {"accent", maker<AudioNoteClipContentTimeline>(), "accent", -0.5,
         kvl::core::messages::clip_content_timeline::accent, -0.5},
        // A NaN is not stored: the node hears the value the model keeps.
        {"accent NaN", maker<InstrumentNoteClipContentTimeline>(), "accent", nan,
         kvl::core::messages::clip_content_timeline::accent, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookBench bench;
        SmartPtr<EngineObject> object = c.make(bench);
        bench.giveNode(*object);
        // The second pass applies a value that is already stored. A check for "unchanged" that
        // skipped the post would leave one row instead of two.
        for (int i = 0; i < 2; ++i) {
            if (const bool* flag = std::get_if<bool>(&c.value))
                applyBool(*object, c.member, *flag);
            else
                applyDouble(*object, c.member, std::get<double>(c.value));
        }
        // Both rows are compared with the same expected message, so the second post must carry the
        // stored value just as the first does.
        const Row posted = HookBench::message(*object, c.message, {c.posted});
        EXPECT_EQ(bench.commit(), (std::vector<Row>{posted, posted}));
    }
}

// Counts the one-to-one changed events of an object.
struct OneToOneEvents : olvest::core::ModelChangeListener
{
    void oneToOneChanged(olvest::core::Relationship*, ModelObject*, bool) override { ++changed; }
    void itemInserted(olvest::core::Relationship*, ModelObject*, std::int32_t) override {}
    void itemRemoved(olvest::core::Relationship*, ModelObject*, std::int32_t, bool) override {}
    void allItemsRemoved(olvest::core::Relationship*) override {}

    int changed = 0;
};

// The links a timeline's node hears of: each message names the target's node, as the target has it
// now where the target's node belongs elsewhere; none for a null target.
TEST(Timelines, linksPostTheirTargetsNodes)
{
    using namespace kvl::core;
    // One bench serves all four parts of this test. Each part ends with a commit whose rows are
    // compared in full, so nothing from one part is left to turn up in the next.
    HookBench bench;

    // A shared timeline reference: the node the timeline has, none made; the held target again
    // fires no model event and changes no parent link.
    auto reference = bench.make<SharedOnsetEventTimelineReference>();
    bench.giveNode(*reference);
    // Counts model events, while the bench records messages to the node. The two differ below,
    // where setting the held target again posts a message but fires no event.
    SmartPtr<OneToOneEvents> events(new OneToOneEvents());
    reference->addModelChangeListener(events.get());
    auto onsets = bench.make<OnsetEventTimeline>();
    auto withNode = bench.make<OnsetEventTimeline>();
    bench.giveNode(*withNode);
    // The first target is set through the definition and the later ones through the class's own
    // setter; both ways must post the same message.
    const auto* referenceLink = static_cast<const olvest::core::OneToOneRelationshipDefinition*>(
        memberNamed(reference->getDefinition(), "timeline"));
    referenceLink->setTargetThroughObject(reference.get(), onsets.get());
    EXPECT_EQ(events->changed, 1);
    // The reference only points at the timeline and does not own it, so the timeline's parent
    // stays null.
    EXPECT_EQ(onsets->getParent(), nullptr);
    // Setting the link must not create a node for the target; a reference passes on what is there
    // and otherwise null.
    EXPECT_EQ(onsets->engineNodeIfCreated(), nullptr);
    reference->setTimeline(onsets.get());
    EXPECT_EQ(events->changed, 1) << "the held target fires nothing";
    reference->setTimeline(withNode.get());
    reference->setTimeline(nullptr);
    // One row for each of the four calls. The first two carry null because onsets has no node, the
    // third carries the node of withNode, and the last is null because the target itself is.
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{
                  HookBench::message(*reference, line::shared_timeline_reference::message::referencedTimeline,
                                     {nodeOf(nullptr)}),
                  HookBench::message(*reference, line::shared_timeline_reference::message::referencedTimeline,
                                     {nodeOf(nullptr)}),
                  HookBench::message(*reference, line::shared_timeline_reference::message::referencedTimeline,
                                     {nodeOf(withNode.get())}),
                  HookBench::message(*reference, line::shared_timeline_reference::message::referencedTimeline,
                                     {nodeOf(nullptr)}),
              }));
    reference->removeModelChangeListener(events.get());

    // A clip automation timeline: the value atom's and the cue marker timeline's current nodes.
    auto automation = bench.make<AdditiveClipAutomationTimeline>();
    bench.giveNode(*automation);
    auto atom = bench.make<DecimalValueAtom>();
    auto markers = bench.make<ClipCueMarkerTimeline>();
    automation->setValueAtom(atom.get());
    automation->setEffectiveCueMarkerTimeline(markers.get());
    // Neither target is given a node by being linked, so the first two messages carry null.
    EXPECT_EQ(atom->engineNodeIfCreated(), nullptr);
    EXPECT_EQ(markers->engineNodeIfCreated(), nullptr);
    bench.giveNode(*atom);
    bench.giveNode(*markers);
    // The same targets are set again now that they have nodes. Although nothing changes in the
    // model, the message goes out again, and this is how the timeline's node learns of nodes made
    // later.
    automation->setValueAtom(atom.get());
    automation->setEffectiveCueMarkerTimeline(markers.get());
    automation->setValueAtom(nullptr);
    automation->setEffectiveCueMarkerTimeline(nullptr);
    // Six rows in the order of the calls: two with null, two with the nodes made in between, and
    // two with null for the cleared links.
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{
                  HookBench::message(*automation, line::clip_automation_timeline::message::automatedValueAtom,
                                     {nodeOf(nullptr)}),
                  HookBench::message(*automation,
                                     line::clip_automation_timeline::message::effectiveCueMarkerTimeline,
                                     {nodeOf(nullptr)}),
                  HookBench::message(*automation, line::clip_automation_timeline::message::automatedValueAtom,
                                     {nodeOf(atom.get())}),
                  HookBench::message(*automation,
                                     line::clip_automation_timeline::message::effectiveCueMarkerTimeline,
                                     {nodeOf(markers.get())}),
                  HookBench::message(*automation, line::clip_automation_timeline::message::automatedValueAtom,
                                     {nodeOf(nullptr)}),
                  HookBench::message(*automation,
                                     line::clip_automation_timeline::message::effectiveCueMarkerTimeline,
                                     {nodeOf(nullptr)}),
              }));

    // A note's content: its expression timelines on messages 0 to 4.
    auto content = bench.make<InstrumentNoteContentTimeline>();
    bench.giveNode(*content);
    auto transpose = bench.make<TransposeNoteExpressionTimeline>();
    auto volume = bench.make<VolumeNoteExpressionTimeline>();
    auto pan = bench.make<PanNoteExpressionTimeline>();
    auto timbre = bench.make<TimbreNoteExpressionTimeline>();
    auto pressure = bench.make<PressureNoteExpressionTimeline>();
    // The casts give the five pointers one common type, which a braced list in a range-based for
    // needs.
    for (EngineObject* expression :
         {static_cast<EngineObject*>(transpose.get()), static_cast<EngineObject*>(volume.get()),
          static_cast<EngineObject*>(pan.get()), static_cast<EngineObject*>(timbre.get()),
          static_cast<EngineObject*>(pressure.get())})
        bench.giveNode(*expression);
    content->setTransposeExpressionTimeline(transpose.get());
    content->setVolumeExpressionTimeline(volume.get());
    content->setPanExpressionTimeline(pan.get());
    content->setTimbreExpressionTimeline(timbre.get());
    content->setPressureExpressionTimeline(pressure.get());
    // Pan is cleared in the same batch that set it. Both messages must be posted, in order, and
    // not merged into one.
    content->setPanExpressionTimeline(nullptr);
    // Unlike the target of a shared timeline reference, an expression timeline is owned by the
    // content, so clearing the link must also clear its parent.
    EXPECT_EQ(pan->getParent(), nullptr);
    EXPECT_EQ(
        bench.commit(),
        (std::vector<Row>{
            HookBench::message(*content, line::note_content_timeline::message::transposeExpression,
                               {nodeOf(transpose.get())}),
            HookBench::message(*content, line::note_content_timeline::message::volumeExpression,
                               {nodeOf(volume.get())}),
            HookBench::message(*content, line::note_content_timeline::message::panExpression,
                               {nodeOf(pan.get())}),
            HookBench::message(*content, line::instrument_note_content_timeline::message::timbreExpression,
                               {nodeOf(timbre.get())}),
            HookBench::message(*content, line::instrument_note_content_timeline::message::pressureExpression,
                               {nodeOf(pressure.get())}),
            HookBench::message(*content, line::note_content_timeline::message::panExpression,
                               {nodeOf(nullptr)}),
        }));

    // An event timeline's shared-memory helper: its node made on demand.
    auto warps = bench.make<WarpEventTimeline>();
    bench.giveNode(*warps);
    auto helper = bench.make<EngineSharedMemoryHelper>();
    // The helper was given no node beforehand, so the one found on the next line was made by this
    // call.
    warps->setEngineSharedMemoryHelper(helper.get());
    // Needed for the comparison below to mean something: if the helper had no node, nodeOf would
    // give null and a row carrying null would match it.
    ASSERT_NE(helper->engineNodeIfCreated(), nullptr);
    warps->setEngineSharedMemoryHelper(nullptr);
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{HookBench::message(*warps, line::event_timeline::message::sharedMemoryHelper,
                                                   {nodeOf(helper.get())}),
                                HookBench::message(*warps, line::event_timeline::message::sharedMemoryHelper,
                                                   {nodeOf(nullptr)})}));
}

// The arrangement timeline makes no node and keeps itself and its cue markers out of the engine;
// a track's timeline is in it.
TEST(Timelines, theArrangementStaysOutOfTheEngine)
{
    // Both timelines are made by the same bench, so the different answers come from their classes
    // and not from their surroundings.
    HookBench bench;
    auto arrangement = bench.make<kvl::core::ArrangementTimeline>();
    EXPECT_EQ(arrangement->getEngineNode(), nullptr);
    EXPECT_FALSE(arrangement->isInEngine());
    // Its cue marker timeline, held as a read leaves it.
    auto markers = kvl::core::ArrangementCueMarkerTimeline::newInstance();
    // Stores the target directly, and the containing relationship is then set by hand on the line
    // after. Together they give the state that a read produces, without going through the ordinary
    // setter.
    static_cast<const olvest::core::OneToOneRelationshipDefinition*>(
        memberNamed(arrangement->getDefinition(), "cue_marker_timeline"))
        ->setTargetRaw(arrangement.get(), markers.get());
    markers->setContainingRelationship(arrangement->getRelationshipByName("cue_marker_timeline").get());
    // Confirms that the hand-made link works. A marker timeline without a parent could say it is
    // not in the engine for another reason, and the next check would prove nothing.
    ASSERT_EQ(markers->getParent(), arrangement.get());
    EXPECT_FALSE(markers->isInEngine());
    auto track = bench.make<kvl::core::TrackTimeline>();
    // The counterpart: a track's timeline with no parent set here still counts as in the engine,
    // so the refusal above is special to the arrangement.
    EXPECT_TRUE(track->isInEngine());
}

// A clone of an event timeline copies its events but not its shared-memory helper.
TEST(Timelines, aCloneKeepsTheEventsAndDropsTheHelper)
{
    HookBench bench;
    auto notes = bench.make<kvl::core::AudioNoteEventTimeline>();
    notes->setEngineSharedMemoryHelper(bench.make<kvl::core::EngineSharedMemoryHelper>().get());
    for (std::int32_t i = 0; i < 3; ++i) {
        auto note = kvl::core::AudioNoteEvent::newInstance();
        // The times are 0, 2 and 4, so a copy with its events in another order, or with times left
        // unset, does not match below.
        note->applyTime(i * 2.0);
        notes->insertEvent(note.get(), i);
    }
    SmartPtr<ModelObject> copy = olvest::core::CloneInformation::cloneObject(notes.get());
    // A cast to a reference throws when the clone has another class, so no null check is needed.
    const auto& clone = dynamic_cast<const kvl::core::AudioNoteEventTimeline&>(*copy);
    EXPECT_EQ(clone.getEngineSharedMemoryHelper(), nullptr);
    ASSERT_EQ(clone.eventsCount(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        // The events must be new objects with the same times. Were they shared with the original,
        // an edit to one timeline would change the other.
        EXPECT_NE(clone.eventAt(i), notes->eventAt(i));
        EXPECT_EQ(clone.eventAt(i)->getTime(), i * 2.0);
        // Each copied event must have the clone as its parent, not the timeline it was copied
        // from.
        EXPECT_EQ(clone.eventAt(i)->getParent(), &clone);
    }
}

// The document's references, state and small value classes: member order on the wire, hooks that
// keep a NaN out, a reference that cannot be re-pointed, and the abstract root.
TEST(DocumentValues, membersHooksAndRefusals)
{
    const kvl::core::KavelCoreModule& m = core();
    // These orders are compared in full, so a member that is added, dropped or moved in one of the
    // five classes fails here. The inherited id comes first in each.
    const std::pair<const ClassDefinition*, std::vector<std::string>> orders[] = {
        {m.timeRangeClass.get(), {"managed_object_ID", "start", "duration"}},
        {m.timeClass.get(), {"managed_object_ID", "integral_part", "fractional_part"}},
        {m.fractionClass.get(), {"managed_object_ID", "numerator", "denominator"}},
        {m.directDocumentObjectReferenceClass.get(), {"managed_object_ID", "referenced_object"}},
        {m.documentStateClass.get(), {"managed_object_ID", "shared_onset_timelines"}},
    };
    for (const auto& [clazz, names] : orders)
        EXPECT_EQ(memberNamesOf(clazz), names) << text(clazz->getName());

    auto range = kvl::core::TimeRange::newInstance();
    range->applyStart(1.5);
    // The NaN is dropped without an error and the earlier 1.5 stays. A stored NaN would fail the
    // check below, since NaN compares unequal to everything.
    range->applyStart(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(range->getStart(), 1.5);

    auto reference = kvl::core::DirectDocumentObjectReference::newInstance();
    auto target = kvl::core::TimeRange::newInstance();
    const auto* referenced = static_cast<const olvest::core::OneToOneRelationshipDefinition*>(
        memberNamed(m.directDocumentObjectReferenceClass.get(), "referenced_object"));
    // The refusal is compared by its full text, which contains the member's name, so a refusal for
    // some other reason does not pass.
    EXPECT_EQ(olvest::core::test::illegalState(
                  [&] { referenced->setTargetThroughObject(reference.get(), target.get()); }),
              "Illegal state: referenced_object is not settable");
    // The attempt must leave no trace: the reference is still empty after the exception.
    EXPECT_EQ(reference->getReferencedObject(), nullptr);

    // A read of an empty required member fails; the timelines' optional links take null.
    EXPECT_THROW(referenced->acceptNull(), olvest::core::NullValueNotAllowedException);
    // Required here means that a read may not leave the member empty. It does not rule out
    // clearing it in a live model: setTimeline(nullptr) on a shared timeline reference is accepted
    // and posts a message.
    const std::pair<const ClassDefinition*, const char*> required[] = {
        {m.documentStateClass.get(), "shared_onset_timelines"},
        {m.arrangementTimelineClass.get(), "cue_marker_timeline"},
        {m.sharedOnsetEventTimelineReferenceClass.get(), "timeline"},
        {m.instrumentNoteClipContentTimelineClass.get(), "note_timeline"},
    };
    // acceptNull is asked of the definition alone, so no object has to be made for these checks.
    for (const auto& [clazz, name] : required)
        EXPECT_THROW(
            static_cast<const olvest::core::OneToOneRelationshipDefinition*>(memberNamed(clazz, name))
                ->acceptNull(),
            olvest::core::NullValueNotAllowedException)
            << name;
    // One member from each family: a helper that only the running engine needs, a link between
    // timelines and an expression that a note may lack. Null must pass for all three.
    const std::pair<const ClassDefinition*, const char*> optional[] = {
        {m.warpEventTimelineClass.get(), "engine_shared_memory_helper"},
        {m.additiveClipAutomationTimelineClass.get(), "effective_cue_marker_timeline"},
        {m.instrumentNoteContentTimelineClass.get(), "pressure_expression_timeline"},
    };
    for (const auto& [clazz, name] : optional)
        EXPECT_NO_THROW(
            static_cast<const olvest::core::OneToOneRelationshipDefinition*>(memberNamed(clazz, name))
                ->acceptNull())
            << name;

    // The definition of an abstract class can be looked up like any other; only creating an
    // instance is refused, and again the whole message is compared.
    EXPECT_EQ(olvest::core::test::illegalState([&] { m.documentObjectReferenceClass->createInstance(); }),
              "Illegal state: Cannot allocate an instance of a class that is abstract");
}

} // namespace
} // namespace model::test::timelines_test
