// The generated class pattern on classes of the core module: member lists, the recording setters,
// the apply hooks behind the definitions' setters, one-to-many item operations and operation stubs.

#include "EngineTestModel.h"

#include "kavel_core/AccentRate.h"
#include "kavel_core/Component.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/OscilloscopeData.h"
#include "kavel_core/RenderingSubTask.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/SampleBitDepth.h"
#include "kavel_core/TempoValueAtom.h"
#include "kavel_core/ValueAtom.h"

#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/objects/ModelChangeListener.h"
#include "olvest/core/operations/ParameterField.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/core/testing/TestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace model::test {
namespace {

using base::core::SmartPtr;
using kvl::core::KavelCoreModule;
using olvest::core::ClassDefinition;
using olvest::core::ModelObject;
using olvest::core::test::illegalState;
using olvest::core::test::text;

template <class T> SmartPtr<T> make(const ClassDefinition* clazz)
{
    SmartPtr<ModelObject> object = clazz->createInstance();
    object->bindRelationships();
    return SmartPtr<T>(static_cast<T*>(object.get()));
}

std::vector<std::string> memberNames(const ClassDefinition* clazz)
{
    std::vector<std::string> names;
    for (const auto& member : clazz->getMembers())
        names.push_back(text(member->getName()));
    return names;
}

TEST(ClassPattern, memberListsExtendTheSuperclassesLists)
{
    EXPECT_EQ(memberNames(core().componentClass.get()),
              (std::vector<std::string>{"managed_object_ID", "in_ports", "out_ports"}));
    int redeclaring = 0;
    for (const auto& clazz : core().getClasses()) {
        const auto& members = clazz->getMembers();
        const auto& inherited = clazz->getSuperclass()->getMembers();
        ASSERT_GE(members.size(), inherited.size()) << text(clazz->getName());
        // The superclass's members come first, in its order; a re-declaration takes the inherited
        // position with the subclass's own definition, so it is listed once.
        for (std::size_t i = 0; i < inherited.size(); ++i) {
            EXPECT_EQ(members[i]->getName(), inherited[i]->getName()) << text(clazz->getName());
            EXPECT_EQ(members[i]->getMemberId(), inherited[i]->getMemberId()) << text(clazz->getName());
            redeclaring += members[i] != inherited[i];
        }
        for (std::size_t i = inherited.size(); i < members.size(); ++i)
            EXPECT_EQ(clazz->findMemberById(members[i]->getMemberId()), members[i].get());
    }
    EXPECT_GT(redeclaring, 0);
    // "value_type" re-declared by the tempo value atom: its own definition at the inherited place.
    const ClassDefinition* tempo = core().tempoValueAtomClass.get();
    const ClassDefinition* valueAtom = core().valueAtomClass.get();
    const std::vector<std::string> inherited = memberNames(valueAtom), own = memberNames(tempo);
    const auto position = static_cast<std::size_t>(
        std::find(inherited.begin(), inherited.end(), "value_type") - inherited.begin());
    ASSERT_LT(position, inherited.size());
    EXPECT_EQ(own[position], "value_type");
    EXPECT_NE(tempo->getMembers()[position], valueAtom->getMembers()[position]);
    EXPECT_EQ(std::count(own.begin(), own.end(), "value_type"), 1);
}

TEST(ClassPattern, recordingSettersRecordThenStoreWithoutApplying)
{
    olvest::core::test::RecordingChangeRecorder recorder;
    auto task = make<kvl::core::RenderingTask>(core().renderingTaskClass.get());
    task->setDither(false);
    task->setDither(true);
    EXPECT_TRUE(task->getDither());
    // The recorder still saw the old value; an unchanged value is recorded too (the buffer drops it).
    EXPECT_EQ(recorder.records, (std::vector<std::string>{"dither false -> false", "dither false -> true"}));
    EXPECT_EQ(recorder.definitions.front(), core().renderingTaskClass->dither.get());

    // An array's recording setter, and its definition's setter, only record: the field keeps its
    // old value until the application's change comes back through the apply hook.
    auto scope = make<kvl::core::OscilloscopeData>(core().oscilloscopeDataClass.get());
    core().oscilloscopeDataClass->samplesA->setValueRaw(scope.get(), std::vector<float>{0.5f});
    scope->setSamplesA({1.0f, 2.0f});
    EXPECT_EQ(recorder.records.back(), "samples_a 1 items -> 2 items");
    core().oscilloscopeDataClass->samplesA->setValue(scope.get(), std::vector<float>{3.0f});
    EXPECT_EQ(recorder.records.back(), "samples_a 1 items -> 1 items");
    EXPECT_EQ(scope->getSamplesA(), (std::vector<float>{0.5f}));
}

TEST(ClassPattern, operationsOfTheEngineAreRecordedFromTheStubAndFromTheirDefinition)
{
    olvest::core::test::RecordingChangeRecorder recorder;
    auto task = make<kvl::core::RenderingTask>(core().renderingTaskClass.get());
    const auto* finished = core().renderingTaskClass->finishedRendering.get();
    // The stub records the invocation and returns.
    task->finishedRendering(true);
    EXPECT_EQ(recorder.records.back(), "finished_rendering called with 1");
    EXPECT_EQ(recorder.definitions.back(), finished);
    // Invoking the definition unpacks the arguments and calls the same stub.
    EXPECT_FALSE(finished->invoke(task.get(), {olvest::core::boxArgument(false)}));
    EXPECT_EQ(recorder.records, (std::vector<std::string>{"finished_rendering called with 1",
                                                          "finished_rendering called with 1"}));
    EXPECT_EQ(recorder.definitions.back(), finished);
    // A wrong call is refused before the stub runs.
    EXPECT_THROW(finished->invoke(task.get(), {}), olvest::core::IllegalArgumentException);
    EXPECT_EQ(recorder.records.size(), 2u);
}

TEST(ClassPattern, applyHooksStoreOnlyChangedValues)
{
    olvest::core::test::RecordingChangeRecorder recorder;
    auto task = make<kvl::core::RenderingTask>(core().renderingTaskClass.get());
    const auto* startDefinition = core().renderingTaskClass->startBeatTime.get();
    startDefinition->setValueThroughObject(task.get(), 1.0);
    EXPECT_EQ(task->getStartBeatTime(), 1.0);
    task->applyStartBeatTime(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(task->getStartBeatTime(), 1.0);
    task->applyStartBeatTime(0.0);
    task->applyStartBeatTime(-0.0);
    EXPECT_FALSE(std::signbit(task->getStartBeatTime()));

    auto scope = make<kvl::core::OscilloscopeData>(core().oscilloscopeDataClass.get());
    scope->applyScaleA(2.0f);
    scope->applyScaleA(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(scope->getScaleA(), 2.0f);
    core().oscilloscopeDataClass->scaleA->setValueRaw(scope.get(), std::numeric_limits<float>::quiet_NaN());
    scope->applyScaleA(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(scope->getScaleA()));
    scope->applyScaleA(3.0f);
    EXPECT_EQ(scope->getScaleA(), 3.0f) << "a stored NaN is replaced by a number";

    // Enumerations compare by identity; the application's value goes through the hook.
    auto& depths = kvl::core::SampleBitDepth::values;
    EXPECT_EQ(task->getBitDepth(), &depths[0]) << "a new object holds the first value, never null";
    core().renderingTaskClass->bitDepth->setValueThroughObject(task.get(), &depths[1]);
    EXPECT_EQ(task->getBitDepth(), &depths[1]);
    // The hooks never record.
    EXPECT_TRUE(recorder.records.empty());
}

TEST(ClassPattern, changesTheDefinitionsDoNotGenerateAreRefused)
{
    auto task = make<kvl::core::RenderingTask>(core().renderingTaskClass.get());
    // read_only: applied, never recorded.
    EXPECT_EQ(
        illegalState([&] { core().renderingTaskClass->isCurrentlyRendering->setValue(task.get(), true); }),
        "Illegal state: The value of the is_currently_rendering attribute cannot be changed");
    core().renderingTaskClass->isCurrentlyRendering->setValueThroughObject(task.get(), true);
    EXPECT_TRUE(task->getIsCurrentlyRendering());
    // engine_only: recorded, never applied.
    auto scope = make<kvl::core::OscilloscopeData>(core().oscilloscopeDataClass.get());
    EXPECT_EQ(illegalState([&] {
                  core().oscilloscopeDataClass->samplesA->setValueThroughObject(scope.get(), {1.0f});
              }),
              "Illegal state: The value of the samples_a attribute cannot be changed");
    // A value of another enumeration, or none, is refused before the hook runs.
    const auto* bitDepth = core().renderingTaskClass->bitDepth.get();
    EXPECT_THROW(bitDepth->setValueThroughObject(task.get(), nullptr),
                 olvest::core::IllegalArgumentException);
    EXPECT_THROW(bitDepth->setValueThroughObject(task.get(), &kvl::core::AccentRate::values[2]),
                 olvest::core::IllegalArgumentException);
    EXPECT_EQ(task->getBitDepth(), &kvl::core::SampleBitDepth::values[0]);
}

// Counts the relationship events of one object and keeps the last item it heard of.
struct Events : olvest::core::ModelChangeListener
{
    void oneToOneChanged(olvest::core::Relationship*, ModelObject*, bool) override {}
    void itemInserted(olvest::core::Relationship*, ModelObject* item, std::int32_t) override
    {
        ++inserted;
        last = item;
    }
    void itemRemoved(olvest::core::Relationship*, ModelObject* item, std::int32_t, bool) override
    {
        ++removed;
        last = item;
    }
    void allItemsRemoved(olvest::core::Relationship*) override { ++cleared; }

    int inserted = 0, removed = 0, cleared = 0;
    ModelObject* last = nullptr;
};

TEST(ClassPattern, oneToManyItemOperations)
{
    auto task = make<kvl::core::RenderingTask>(core().renderingTaskClass.get());
    SmartPtr<Events> events(new Events());
    task->addModelChangeListener(events.get());
    auto first = make<kvl::core::RenderingSubTask>(core().renderingSubTaskClass.get());
    auto second = make<kvl::core::RenderingSubTask>(core().renderingSubTaskClass.get());
    auto stranger = make<kvl::core::RenderingSubTask>(core().renderingSubTaskClass.get());

    task->clearSubTasks();
    EXPECT_EQ(events->cleared, 0) << "clearing nothing is no event";
    task->insertSubTask(second.get(), 0);
    task->insertSubTask(first.get(), 0);
    EXPECT_EQ(events->inserted, 2);
    EXPECT_EQ(task->subTasksCount(), 2);
    EXPECT_EQ(task->subTaskAt(0), first.get());
    EXPECT_EQ(task->indexOfSubTask(second.get()), 1);
    EXPECT_EQ(task->indexOfSubTask(stranger.get()), 2) << "absent: the count";
    EXPECT_TRUE(first->isDescendantOf(task.get()));

    // From outside, through the definition: indexes are checked, and an item that is not at the
    // index is refused before anything changes.
    const auto* subTasks = core().renderingTaskClass->subTasks.get();
    EXPECT_THROW(subTasks->insertItem(task.get(), stranger.get(), 3), olvest::core::IndexOutOfRangeException);
    EXPECT_THROW(subTasks->insertItem(task.get(), stranger.get(), -1),
                 olvest::core::IndexOutOfRangeException);
    EXPECT_THROW(subTasks->removeItem(task.get(), nullptr, 2, true), olvest::core::IndexOutOfRangeException);
    EXPECT_THROW(subTasks->removeItem(task.get(), stranger.get(), 0, true),
                 olvest::core::IllegalArgumentException);
    EXPECT_THROW(task->removeSubTask(second.get(), 0), olvest::core::IllegalArgumentException);
    EXPECT_EQ(task->subTasksCount(), 2);
    EXPECT_EQ(events->removed, 0);

    subTasks->removeItem(task.get(), second.get(), 1, true);
    EXPECT_EQ(events->last, second.get());
    task->removeSubTask(nullptr, 0); // the index alone decides
    EXPECT_EQ(events->last, first.get());
    EXPECT_EQ(events->removed, 2);
    EXPECT_FALSE(first->isDescendantOf(task.get()));

    task->insertSubTask(first.get(), 0);
    subTasks->removeAllItems(task.get());
    EXPECT_EQ(events->cleared, 1);
    EXPECT_EQ(task->subTasksCount(), 0);
    EXPECT_EQ(first->getContainingRelationship(), nullptr);
    task->removeModelChangeListener(events.get());
}

} // namespace
} // namespace model::test
