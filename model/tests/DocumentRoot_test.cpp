// The document's root as the application drives it: its six lists reach the root node under their
// relation codes, a document read copies its settings for the engine, the application's operations
// run through their definitions, and the engine's reports go out as calls (one of them synchronous).
// Beside it, the note editor's layers and the automation-follow settings, which the engine only
// carries.

#include "EngineTestModel.h"
#include "HookBench.h"
#include "RecordedOperations.h"
#include "SyntheticDocument.h"

#include "engine/mirror/EngineCommand.h"
#include "engine/mirror/messages/kavel_core/KavelDocumentLine.h"
#include "kavel_core/AutomationFollowSettings.h"
#include "kavel_core/ClipLauncherPostRecordingAction.h"
#include "kavel_core/ControlScriptNoteSource.h"
#include "kavel_core/EngineHardwareAudioDestination.h"
#include "kavel_core/EngineHardwareAudioSource.h"
#include "kavel_core/EngineHardwareNoteDestination.h"
#include "kavel_core/EngineRecordedFileNameProvider.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/NoteEditorClipLayer.h"
#include "kavel_core/NoteEditorTrackGroupLayer.h"
#include "kavel_core/NoteEditorTrackLayer.h"
#include "kavel_core/PerUserEngineSettings.h"
#include "kavel_core/PermanentAutomationLane.h"
#include "kavel_core/Track.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/PropertyDefinition.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/members/PropertyException.h"
#include "olvest/core/objects/ChangeRecorder.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/operations/ParameterField.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/SerializationFormat.h"

#include "base/core/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using kvl::core::KavelDocument;
using kvl::core::KavelDocumentClass;
using kvl::mirror::EngineCommand;
using olvest::core::boxArgument;
using Type = EngineCommand::Type;

const KavelDocumentClass& documentClass()
{
    engineModel();
    return static_cast<const KavelDocumentClass&>(*kvl::core::KavelCoreModule::get()->kavelDocumentClass);
}

// One element of each of the root's six lists, inserted, removed and cleared: the root node hears
// each under the list's relation code, the element's own node in hand.
TEST(DocumentRoot, eachOfTheSixListsPostsItsRelationCode)
{
    HookBench bench;
    auto document = bench.make<KavelDocument>();
    bench.giveNode(*document);
    auto audioSource = bench.makeWithNodeClass<kvl::core::EngineHardwareAudioSource>();
    auto audioDestination = bench.makeWithNodeClass<kvl::core::EngineHardwareAudioDestination>();
    auto script = bench.makeWithNodeClass<kvl::core::ControlScriptNoteSource>();
    auto noteDestination = bench.makeWithNodeClass<kvl::core::EngineHardwareNoteDestination>();
    auto settings = bench.makeWithNodeClass<kvl::core::PerUserEngineSettings>();
    auto provider = bench.makeWithNodeClass<kvl::core::EngineRecordedFileNameProvider>();

    struct List
    {
        const char* name;
        std::int32_t relation;
        kvl::core::EngineObject* element;
        std::function<void()> insert;
        std::function<void()> remove;
        std::function<void()> clear;
        std::function<std::int32_t()> count;
    };
    KavelDocument& d = *document;
    const List lists[] = {
        {"engine_hardware_audio_sources", 0, audioSource.get(),
         [&] { d.insertEngineHardwareAudioSource(audioSource.get(), 0); },
         [&] { d.removeEngineHardwareAudioSource(audioSource.get(), 0, false); },
         [&] { d.clearEngineHardwareAudioSources(); }, [&] { return d.engineHardwareAudioSourcesCount(); }},
        {"engine_hardware_audio_destinations", 1, audioDestination.get(),
         [&] { d.insertEngineHardwareAudioDestination(audioDestination.get(), 0); },
         [&] { d.removeEngineHardwareAudioDestination(audioDestination.get(), 0, false); },
         [&] { d.clearEngineHardwareAudioDestinations(); },
         [&] { return d.engineHardwareAudioDestinationsCount(); }},
        {"control_script_note_sources", 2, script.get(),
         [&] { d.insertControlScriptNoteSource(script.get(), 0); },
         [&] { d.removeControlScriptNoteSource(script.get(), 0, false); },
         [&] { d.clearControlScriptNoteSources(); }, [&] { return d.controlScriptNoteSourcesCount(); }},
        {"engine_hardware_note_destinations", 3, noteDestination.get(),
         [&] { d.insertEngineHardwareNoteDestination(noteDestination.get(), 0); },
         [&] { d.removeEngineHardwareNoteDestination(noteDestination.get(), 0, false); },
         [&] { d.clearEngineHardwareNoteDestinations(); },
         [&] { return d.engineHardwareNoteDestinationsCount(); }},
        {"per_user_engine_settings", 4, settings.get(),
         [&] { d.insertPerUserEngineSettings(settings.get(), 0); },
         [&] { d.removePerUserEngineSettings(settings.get(), 0, false); },
         [&] { d.clearPerUserEngineSettings(); }, [&] { return d.perUserEngineSettingsCount(); }},
        {"recorded_file_name_providers", 5, provider.get(),
         [&] { d.insertRecordedFileNameProvider(provider.get(), 0); },
         [&] { d.removeRecordedFileNameProvider(provider.get(), 0, false); },
         [&] { d.clearRecordedFileNameProviders(); }, [&] { return d.recordedFileNameProvidersCount(); }},
    };
    EXPECT_EQ(bench.nodesMade, 0);
    std::vector<Row> inserted;
    for (const List& list : lists) {
        list.insert();
        inserted.push_back({document.get(), Type::childInserted, list.relation, 0, {list.element}});
    }
    EXPECT_EQ(bench.commit(), inserted) << "one child command per list, in the order of the inserts";
    EXPECT_EQ(bench.nodesMade, 6) << "each element got its node when it went in";

    for (const List& list : lists) {
        list.remove();
        EXPECT_EQ(list.count(), 0) << list.name;
        EXPECT_EQ(bench.commit(),
                  (std::vector<Row>{{document.get(), Type::childRemoved, list.relation, 0, {list.element}}}))
            << list.name;
        list.insert();
        bench.commit();
        list.clear();
        EXPECT_EQ(list.count(), 0) << list.name;
        EXPECT_EQ(bench.commit(),
                  (std::vector<Row>{{document.get(), Type::relationCleared, list.relation, 0, {}}}))
            << list.name;
    }

    // The codes are the root node's own numbering of these lists.
    EXPECT_EQ(kvl::core::line::kavel_document::relation::hardwareAudioSources, 0);
    EXPECT_EQ(kvl::core::line::kavel_document::relation::recordedFileNameProviders, 5);
    EXPECT_TRUE(document->observesDescendants());
}

SmartPtr<KavelDocument> writtenAndRead(KavelDocument* document)
{
    std::vector<std::uint8_t> bytes;
    olvest::core::writeObjectToData(document, bytes,
                                    olvest::core::CompactBinarySerializationFormat::instance(),
                                    olvest::core::allPropertiesWriteOptions());
    SmartPtr<olvest::core::ModelObject> read = olvest::core::readObjectFromData(
        *kvl::core::KavelCoreModule::get()->kavelDocumentClass, bytes,
        SmartPtr<const olvest::core::ReadOptions>(&olvest::core::allPropertiesReadOptions()));
    return SmartPtr<KavelDocument>(static_cast<KavelDocument*>(read.get()));
}

// A read document hands the engine its recording settings without an apply hook having run; the
// project folder goes to the root node, which reads it when it is made.
TEST(DocumentRoot, aReadDocumentCopiesItsSettingsForTheEngine)
{
    engineModel();
    SmartPtr<KavelDocument> fresh = syntheticDocument({});
    SmartPtr<KavelDocument> defaults = writtenAndRead(fresh.get());
    ASSERT_TRUE(defaults);
    EXPECT_TRUE(defaults->compensatesLatencyForAudioRecording());
    EXPECT_EQ(defaults->postRecordingActionTime(), 4.0);
    EXPECT_EQ(defaults->postRecordingAction(), 0);

    fresh->applyCompensateLatencyForAudioRecording(false);
    fresh->applyClipLauncherPostRecordingActionTime(12.5);
    fresh->applyClipLauncherPostRecordingAction(&kvl::core::ClipLauncherPostRecordingAction::values[3]);
    fresh->applyProjectDirPath("/projects/song");
    SmartPtr<KavelDocument> read = writtenAndRead(fresh.get());
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->compensatesLatencyForAudioRecording());
    EXPECT_EQ(read->postRecordingActionTime(), 12.5);
    EXPECT_EQ(read->postRecordingAction(), 3) << "\"stop\"";
    EXPECT_EQ(read->getProjectDirPath(), "/projects/song");
}

// The post-recording wait is refused outside 0 to 4000 beats as a read refuses it, before anything
// is stored, so the clip launcher never waits a negative or endless time.
TEST(DocumentRoot, aPostRecordingTimeOutsideItsRangeIsRefused)
{
    engineModel();
    SmartPtr<KavelDocument> document = syntheticDocument({});
    document->applyClipLauncherPostRecordingActionTime(4000.0);
    EXPECT_EQ(document->postRecordingActionTime(), 4000.0);
    document->applyClipLauncherPostRecordingActionTime(0.0);
    for (const double bad :
         {-0.5, 4000.5, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(document->applyClipLauncherPostRecordingActionTime(bad),
                     olvest::core::ValueOutOfRangeException)
            << bad;
        EXPECT_EQ(document->getClipLauncherPostRecordingActionTime(), 0.0) << bad;
        EXPECT_EQ(document->postRecordingActionTime(), 0.0) << bad;
    }
}

// The eight operations from the application, through their definitions as a request reaches them.
// Without an engine the render requests end at once (the test render still tells the application
// it is done); the crash acts only in a test configuration; the buffers' clear goes to the node.
TEST(DocumentRoot, theApplicationsOperationsRunThroughTheirDefinitions)
{
    HookBench bench;
    const KavelDocumentClass& clazz = documentClass();
    auto document = bench.make<KavelDocument>();
    bench.giveNode(*document);
    // The render requests look for the root node's transport: they run on a document whose node
    // is not made yet, as before the engine has started.
    auto unstarted = bench.make<KavelDocument>();
    RecordedOperations calls(RecordedOperations::Detail::strings, true);
    struct Case
    {
        const char* name;
        KavelDocument* object;
        const olvest::core::OperationDefinition* operation;
        olvest::core::OperationArguments arguments;
        std::vector<Row> posted;
        const char* logged;
    } cases[] = {
        {"ask_engine_to_process_render_queue",
         unstarted.get(),
         clazz.askEngineToProcessRenderQueue.get(),
         {},
         {},
         ""},
        {"ask_engine_to_render_for_test",
         unstarted.get(),
         clazz.askEngineToRenderForTest.get(),
         {boxArgument(base::core::String("/tmp/never.wav")), boxArgument(0.0), boxArgument(8.0)},
         {},
         "ask_engine_to_render_for_test refused: the audio device cannot write to a file (/tmp/never.wav)"},
        {"ask_engine_to_hide_plugin_windows",
         document.get(),
         clazz.askEngineToHidePluginWindows.get(),
         {},
         {},
         ""},
        {"ask_engine_to_show_plugin_windows",
         document.get(),
         clazz.askEngineToShowPluginWindows.get(),
         {},
         {},
         ""},
        {"application_has_become_active", document.get(), clazz.applicationHasBecomeActive.get(), {}, {}, ""},
        {"application_will_become_inactive",
         document.get(),
         clazz.applicationWillBecomeInactive.get(),
         {},
         {},
         ""},
        {"crash_engine_audio_thread",
         document.get(),
         clazz.crashEngineAudioThread.get(),
         {},
         {},
         "crash_engine_audio_thread ignored: not a test configuration"},
        {"ask_engine_to_clear_all_buffers",
         document.get(),
         clazz.askEngineToClearAllBuffers.get(),
         {},
         {HookBench::message(*document, kvl::core::line::kavel_document::message::clearAllBuffers, {})},
         ""},
    };
    for (Case& c : cases) {
        ASSERT_TRUE(c.operation) << c.name;
        EXPECT_EQ(c.operation->getName().toUtf8(), c.name);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.operation->invoke(c.object, c.arguments)) << c.name;
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(bench.commit(), c.posted) << c.name;
        if (*c.logged)
            EXPECT_NE(logged.find(c.logged), std::string::npos) << c.name << ": " << logged;
        else
            EXPECT_EQ(logged, "") << c.name;
    }
    EXPECT_EQ(calls.sent(), (std::vector<std::string>{"engine_finished_test_rendering()"}))
        << "the test render that could not run still ends";

    // In a test configuration the crash request goes to the root node.
    document->setTestConfiguration(true);
    clazz.crashEngineAudioThread->invoke(document.get(), {});
    EXPECT_EQ(bench.commit(),
              (std::vector<Row>{HookBench::message(
                  *document, kvl::core::line::kavel_document::message::crashAudioThread, {})}));

    // A request that does not fit its operation is refused and runs nothing.
    EXPECT_THROW(
        clazz.askEngineToRenderForTest->invoke(unstarted.get(), {boxArgument(base::core::String("x"))}),
        olvest::core::IllegalArgumentException);
    EXPECT_THROW(clazz.askEngineToRenderForTest->invoke(
                     unstarted.get(), {boxArgument(1.0), boxArgument(0.0), boxArgument(8.0)}),
                 olvest::core::IllegalArgumentException);
    EXPECT_TRUE(bench.commit().empty());
    EXPECT_EQ(calls.sent().size(), 1u);
}

// The four reports to the application: three wait for the next flush in order, the failure to
// connect is sent at once and waits for the answer.
TEST(DocumentRoot, theEnginesReportsGoOutAndOnlyTheFailureWaits)
{
    engineModel();
    SmartPtr<KavelDocument> document = syntheticDocument({});
    RecordedOperations calls(RecordedOperations::Detail::strings, true);
    document->engineConnected();
    document->engineFinishedTestRendering();
    document->deviceStoppedResponding();
    document->engineFailedToConnect("No Audio API selected");
    EXPECT_EQ(calls.sent(),
              (std::vector<std::string>{"engine_connected()", "engine_finished_test_rendering()",
                                        "device_stopped_responding()",
                                        "sync engine_failed_to_connect(No Audio API selected)"}));
}

// A new T as the application sends it when it leaves every attribute out: each property takes its
// default, as a read resets the properties it did not receive.
template <class T> SmartPtr<T> asSent()
{
    engineModel();
    SmartPtr<T> object = T::newInstance();
    for (const olvest::core::PropertyDefinition* property : object->getDefinition()->getProperties())
        property->resetToDefault(object.get());
    return object;
}

// The note editor's layers and the automation-follow settings are plain model objects: a new
// track-group layer is expanded, a track layer hidden, no layer locked, following is on; a lane
// exempted from following stays where its track keeps it.
TEST(EditorLayers, newLayersAndFollowExceptionsHaveTheirFacts)
{
    HookBench bench;
    auto group = asSent<kvl::core::NoteEditorTrackGroupLayer>();
    auto trackLayer = asSent<kvl::core::NoteEditorTrackLayer>();
    auto clipLayer = asSent<kvl::core::NoteEditorClipLayer>();
    ASSERT_TRUE(group && trackLayer && clipLayer);
    EXPECT_TRUE(group->getIsExpanded());
    EXPECT_FALSE(trackLayer->getIsVisible());
    for (const kvl::core::NoteEditorLayer* layer : std::initializer_list<const kvl::core::NoteEditorLayer*>{
             group.get(), trackLayer.get(), clipLayer.get()})
        EXPECT_FALSE(layer->getIsLocked());
    group->insertTrackLayer(trackLayer.get(), 0);
    EXPECT_EQ(trackLayer->getParent(), group.get()) << "the group's layers are its own";

    auto settings = asSent<kvl::core::AutomationFollowSettings>();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->getIsAutomationFollowEnabled());
    auto track = bench.make<kvl::core::Track>();
    auto lane = bench.make<kvl::core::PermanentAutomationLane>();
    track->insertAutomationLane(lane.get(), 0);
    settings->insertAutomationFollowException(lane.get(), 0);
    EXPECT_EQ(settings->automationFollowExceptionsCount(), 1);
    EXPECT_EQ(lane->getParent(), track.get());
    settings->clearAutomationFollowExceptions();
    EXPECT_EQ(lane->getParent(), track.get());
    EXPECT_EQ(track->automationLanesCount(), 1) << "leaving the exceptions deletes nothing";
    EXPECT_TRUE(bench.commit().empty());
}

} // namespace
} // namespace model::test
