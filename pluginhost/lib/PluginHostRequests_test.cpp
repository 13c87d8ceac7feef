/*
 * Runs the requests against a real PluginHost whose plug-ins are fakes, and checks what the
 * handler recorded and what became of the instances. Each request is executed directly on the test
 * thread, so its effects can be checked as soon as run returns. Events are plain strings: "reply:"
 * with the number from PluginHostReply::Type, "error:" with the message, "success" or "shutdown".
 * Encoding to and from a stream is not exercised here.
 */
#include "pluginhost/lib/testsupport/FakePluginInstance.h"

#include "base/core/LocalFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using namespace pluginhost;
using namespace pluginhost::testing;
using base::core::SmartPtr;
using base::core::String;

namespace {

String text(const std::string& utf8)
{
    return String::fromUtf8(utf8.c_str());
}

// A host on the test thread whose libraries are FakePlugins shaped by the fixture, and a recording
// handler; requests run as the loop would run them.
struct RequestFixture
{
    // The factory captures this and reads the flags and shape each time it is called, so a test
    // may change them after construction but before create. The fixture must not be moved or
    // copied, as the lambda would keep pointing at the old one.
    RequestFixture()
    {
        host->setPluginFactory([this](const String& path, PluginHost& owner) {
            auto plugin = SmartPtr<FakePlugin>::fromNew(new FakePlugin(path, owner));
            plugin->failsToLoad = failsToLoad;
            plugin->yieldsNothing = yieldsNothing;
            // Gives each fake instance one parameter and two outputs before the test's own shape
            // runs, which can therefore override these defaults.
            plugin->shape = [this](FakePluginInstance& instance) {
                instance.parameters = {{"Gain", "0 dB", "dB", 0.5f, {}}};
                instance.outputNames = {"L", "R"};
                if (shape)
                    shape(instance);
                // Holds a reference of its own, so that a test can still inspect an instance the
                // host has already removed.
                made.push_back(SmartPtr<FakePluginInstance>(&instance));
            };
            return plugin;
        });
    }

    // Takes the raw request over into a smart pointer; callers pass a fresh object and do not
    // delete it.
    void run(PluginHostRequest* request) { SmartPtr<PluginHostRequest>::fromNew(request)->run(); }
    // Looks the instance up by id after the request has run, so a failed creation gives null. The
    // pointer returned does not own the instance.
    FakePluginInstance* create(std::int32_t id, const std::string& file = {})
    {
        run(new CreatePluginInstanceRequest(handler, id, text("/plugins/fake.so"), 0, text(file)));
        return static_cast<FakePluginInstance*>(host->findInstance(id));
    }
    std::vector<std::string>& events() { return handler->record.events; }

    // Has to be declared before the handler, whose initialiser uses it. The 128 is the frame
    // capacity that tests below compare with.
    SmartPtr<PluginHost> host = SmartPtr<PluginHost>::fromNew(new PluginHost(48000, 128));
    SmartPtr<RecordingHandler> handler = SmartPtr<RecordingHandler>::fromNew(new RecordingHandler(host));
    bool failsToLoad = false;
    bool yieldsNothing = false;
    std::function<void(FakePluginInstance&)> shape;
    std::vector<SmartPtr<FakePluginInstance>> made;
};

// The fixture is a plain struct beside ::testing::Test, so that a table-driven test can also make
// fresh ones as local objects.
struct PluginHostRequests : ::testing::Test, RequestFixture
{
};

TEST_F(PluginHostRequests, CreationSetsTheInstanceUpAndAnswersWithItsDescription)
{
    FakePluginInstance* instance = create(3);
    ASSERT_NE(instance, nullptr);
    // Creation reply is type 0. Comparing the whole list also shows that no error or second answer
    // was sent.
    EXPECT_EQ(events(), std::vector<std::string>{"reply:0"});
    EXPECT_EQ(instance->opened, 1);
    EXPECT_EQ(instance->resumed, 1);
    EXPECT_EQ(instance->handler(), handler.get());
    EXPECT_FALSE(instance->notificationsSuppressed());
    ASSERT_TRUE(instance->audioContext());
    EXPECT_EQ(instance->audioContext()->frameCapacity(), 128);
    EXPECT_EQ(instance->outputChannelCount(), 2);
    // The cast relies on the event check above, which has established the reply's type.
    const auto& reply = static_cast<CreatePluginInstanceReply&>(*handler->record.replies[0]);
    EXPECT_EQ(reply.instanceId(), 3);
    EXPECT_EQ(reply.outputCount(), 2);
    EXPECT_EQ(reply.state()->parameters.size(), 1u);

    // A second instance of the same path reuses the library.
    create(4);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_NE(host->findLoadedPlugin(text("/plugins/fake.so")), nullptr);
    // Paths are matched with case, so the capital F makes this another library.
    EXPECT_EQ(host->findLoadedPlugin(text("/plugins/Fake.so")), nullptr);
}

TEST_F(PluginHostRequests, AnUnreadableFileToLoadStillCreates)
{
    shape = [](FakePluginInstance& instance) {
        instance.presetFailure = [] { throw base::core::IOException(text("Could not open file")); };
    };
    FakePluginInstance* instance = create(1, "/missing.fxp");
    ASSERT_NE(instance, nullptr);
    // The fake recorded the path, which shows that loading was attempted and failed, not skipped.
    EXPECT_EQ(instance->loadedPresets, std::vector<std::string>{"/missing.fxp"});
    EXPECT_EQ(events(), std::vector<std::string>{"reply:0"});
}

// Every failure of a creation is answered as an error; nothing of the instance stays registered,
// and an instance that was made is closed.
TEST_F(PluginHostRequests, FailedCreationsAreAnsweredAndLeaveNothingRegistered)
{
    struct Case
    {
        const char* name;
        std::function<void(RequestFixture&)> script;
        std::string error;
        // Tells the two stages of a creation apart: false where it fails before an instance
        // exists, true where an instance has to be undone.
        bool instanceMade;
    };
    const Case cases[] = {
        {"library fails to load", [](RequestFixture& f) { f.failsToLoad = true; },
         "error:Could not load library", false},
        {"no valid effect", [](RequestFixture& f) { f.yieldsNothing = true; },
         "error:Couldn't instantiate VST plug-in: /plugins/fake.so", false},
        {"preset fails otherwise than reading",
         [](RequestFixture& f) {
             f.shape = [](FakePluginInstance& instance) {
                 // Not caught by the handler for unreadable presets in execute, unlike the
                 // IOException of the previous test, so the creation fails.
                 instance.presetFailure = [] { throw base::core::NumberFormatException(text("bad chunk")); };
             };
         },
         "error:Invalid number: bad chunk", true},
        {"resume throws",
         [](RequestFixture& f) {
             f.shape = [](FakePluginInstance& instance) { instance.throwOnResume = true; };
         },
         "error:resume failed", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case, because flags, shape and recorded events would otherwise
        // carry over.
        RequestFixture f;
        c.script(f);
        EXPECT_EQ(f.create(2, "/preset.fxp"), nullptr);
        EXPECT_EQ(f.events(), std::vector<std::string>{c.error});
        EXPECT_TRUE(f.host->instances().empty());
        // An ASSERT, since the checks below index made[0].
        ASSERT_EQ(f.made.size(), c.instanceMade ? 1u : 0u);
        if (c.instanceMade) {
            // Exactly one close: the failure path must neither skip it nor repeat it.
            EXPECT_EQ(f.made[0]->closedCount, 1);
            EXPECT_EQ(f.made[0]->handler(), nullptr);
        }
        f.made.clear();
    }
    // A library that failed to load is not remembered; one without an effect stays loaded.
    RequestFixture f;
    // Both creations share this fixture on purpose. The second can only reach the factory with the
    // changed flags if the failed library was not kept.
    f.failsToLoad = true;
    f.create(1);
    EXPECT_EQ(f.host->findLoadedPlugin(text("/plugins/fake.so")), nullptr);
    f.failsToLoad = false;
    f.yieldsNothing = true;
    f.create(1);
    EXPECT_NE(f.host->findLoadedPlugin(text("/plugins/fake.so")), nullptr);
}

TEST_F(PluginHostRequests, RequestsForAnUnknownInstanceAnswerOnlyThoseThatExpectAReply)
{
    create(1);
    events().clear();
    // These four expect no reply, so the unknown id must leave the handler's record empty.
    run(new DestroyPluginInstanceRequest(handler, 9));
    run(new OpenGUIRequest(handler, 9, 0, false, {}));
    run(new CloseGUIRequest(handler, 9));
    run(new SetCurrentProgramRequest(handler, 9, 1));
    EXPECT_TRUE(events().empty());
    run(new UpdateIORequest(handler, 9));
    run(new LoadPresetRequest(handler, 9, text("/p")));
    run(new SavePresetRequest(handler, 9, text("/p")));
    // Three equal errors, one for each request that expects a reply.
    EXPECT_EQ(events(), std::vector<std::string>(3, "error:No plugin instance found with id 9"));
}

TEST_F(PluginHostRequests, InstanceRequestsReachTheirInstance)
{
    FakePluginInstance* instance = create(1);
    // The instance is still read after the destroy request has taken it out of the host, so the
    // test keeps a reference.
    SmartPtr<FakePluginInstance> keep(instance);
    events().clear();
    run(new OpenGUIRequest(handler, 1, 0x1234, true, text("Fake 1")));
    EXPECT_EQ(instance->editorParent, 0x1234);
    EXPECT_TRUE(instance->editorActivated);
    EXPECT_EQ(instance->editorTitle.toUtf8(), "Fake 1");
    run(new CloseGUIRequest(handler, 1));
    EXPECT_EQ(instance->editorClosed, 1);
    run(new SetCurrentProgramRequest(handler, 1, 3));
    EXPECT_EQ(instance->currentProgram, 3);
    run(new UpdateIORequest(handler, 1));
    run(new LoadPresetRequest(handler, 1, text("/a.fxp")));
    // In the order they ran: 3 is defineIo for the layout request, 2 is loadPreset.
    EXPECT_EQ(events(), (std::vector<std::string>{"reply:3", "reply:2"}));
    EXPECT_EQ(static_cast<LoadPresetReply&>(*handler->record.replies.back()).presetPath().toUtf8(), "/a.fxp");

    // Here an IOException is answered as an error, whereas during creation the same kind of
    // failure is absorbed.
    instance->presetFailure = [] { throw base::core::IOException(text("Not a preset")); };
    run(new LoadPresetRequest(handler, 1, text("/b.fxp")));
    EXPECT_EQ(events().back(), "error:Not a preset");

    run(new DestroyPluginInstanceRequest(handler, 1));
    EXPECT_EQ(instance->closedCount, 1);
    EXPECT_EQ(host->findInstance(1), nullptr);
}

TEST_F(PluginHostRequests, SavingCreatesTheMissingFolders)
{
    // The process id keeps test runs going on at the same time out of each other's folders.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("pluginhost-save-" + std::to_string(getpid()));
    const std::filesystem::path file = root / "a" / "b" / "state.fxp";
    FakePluginInstance* instance = create(1);
    events().clear();
    run(new SavePresetRequest(handler, 1, text(file.string())));
    // The test creates none of the folders itself, so the root, a and b must all come from the
    // request.
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b"));
    EXPECT_EQ(instance->savedPresets, std::vector<std::string>{file.string()});
    EXPECT_EQ(events(), std::vector<std::string>{"reply:1"});
    std::filesystem::remove_all(root);
}

// A host program keeps the frame capacity of its command line (128 here) and tells its instances
// the block size the engine announces, within that capacity; nothing is answered.
TEST_F(PluginHostRequests, AnAnnouncedBlockSizeStaysWithinTheFrameCapacity)
{
    // One host takes the four sizes in turn, so the last pair also shows that a size brought into
    // range earlier does not stick: 32 after 0 is told as 32.
    for (const auto& [announced, told] :
         {std::pair{64, 64}, std::pair{1024, 128}, std::pair{0, 1}, std::pair{32, 32}}) {
        run(new SetBlockSizeRequest(handler, announced));
        EXPECT_EQ(host->blockSize(), told) << announced;
        EXPECT_EQ(host->frameCapacity(), 128);
    }
    EXPECT_TRUE(events().empty());
}

TEST_F(PluginHostRequests, PingSucceedsAndShutdownEndsTheHost)
{
    // Two of the editor-wide requests, which neither answer nor reach the handler.
    run(new ShowAllGUIsRequest(handler));
    run(new DeactivateAppGUIRequest(handler));
    EXPECT_TRUE(events().empty());
    run(new PingRequest(handler));
    run(new ShutdownRequest(handler));
    EXPECT_EQ(events(), (std::vector<std::string>{"success", "shutdown"}));
    // The shut-down's quit, on the host thread, only posted: the loop ends at once.
    host->runMessageLoop();
}

} // namespace
