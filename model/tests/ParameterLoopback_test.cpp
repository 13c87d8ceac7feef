// A track's parameters between the stand-in application (tenvol-appserver, a process of its own)
// and the engine's document (a client in this process), over loopback TCP: the document's nodes
// run here slice by slice, with this test as their audio thread and the client's object manager as
// their model thread, as in the engine.

#include "EngineTestModel.h"
#include "SyntheticDocument.h"

#include "testsupport/appserver/DocumentSession.h"

#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/DecimalValueEvent.h"
#include "kavel_core/DecimalValueType.h"
#include "kavel_core/DocumentNodeModel.h"
#include "kavel_core/FloatAutomationEventTimeline.h"
#include "kavel_core/PanValueAtom.h"
#include "kavel_core/PermanentAutomationLane.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/VolumeValueAtom.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/parameters/DecimalValueAtomNode.h"
#include "engine/mirror/transport/TransportNode.h"

#include "olvest/core/managers/DefaultObjectManager.h"
#include "olvest/core/testing/FunctionAction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include <unistd.h>

namespace model::test {
namespace {

using base::core::SmartPtr;
using namespace kvl::core;

// The engine's document manager in small: it holds the context through which the document's
// objects reach the queue, and ties each outermost change transaction to one command batch.
class EngineSideManager final : public olvest::core::DefaultObjectManager,
                                public kvl::mirror::EngineContextSource
{
public:
    void beginChanges() override
    {
        if (depth_++ == 0 && context_.queue())
            context_.queue()->beginBatch();
        DefaultObjectManager::beginChanges();
    }
    void endChanges() override
    {
        DefaultObjectManager::endChanges();
        if (--depth_ == 0 && context_.queue())
            context_.queue()->commitBatch();
    }
    kvl::mirror::EngineContext& engineContext() override { return context_; }

private:
    kvl::mirror::EngineContext context_;
    int depth_ = 0;
};

class EngineSideClient final : public testsupport::DocumentClient
{
public:
    using DocumentClient::DocumentClient;
    SmartPtr<olvest::core::ObjectManager> createObjectManager(olvest::core::ModelObject* root,
                                                              olvest::core::User* user) override
    {
        SmartPtr<EngineSideManager> manager(new EngineSideManager());
        manager->setRoot(root);
        manager->addUser(user);
        return manager;
    }
};

SmartPtr<FloatAutomationEventTimeline> pointsOf(ObjectMaker& maker, std::initializer_list<double> values,
                                                double beatsApart)
{
    SmartPtr<FloatAutomationEventTimeline> timeline = maker.make<FloatAutomationEventTimeline>();
    double beat = 0;
    for (double value : values) {
        SmartPtr<DecimalValueEvent> point = maker.make<DecimalValueEvent>();
        point->applyTime(beat);
        point->applyValue(value);
        timeline->insertEvent(point.get(), timeline->eventsCount());
        beat += beatsApart;
    }
    return timeline;
}

void linearRange(DecimalValueAtom& atom, double minimum)
{
    auto* type = static_cast<DecimalValueType*>(atom.getValueType());
    type->applyMin(minimum);
    type->applyMax(1);
    type->applyParameterSmoothing(false);
}

// One track playing its instrument clip: its pan without automation, its volume ramped by an
// arrangement lane from 0.2 to 0.6 over four beats. Objects numbered for the protocol.
SmartPtr<KavelDocument> automatedDocument()
{
    SmartPtr<KavelDocument> document =
        renderDocument({.tracks = 1, .clips = 1, .notes = 8, .instrument = true}, {});
    auto& track = *static_cast<Track*>(document->getTrackGroup()->ownedMainTrackAt(0));
    TrackMixerModule& mixer = *track.getMixer();
    linearRange(*mixer.getPan(), -1);
    linearRange(*mixer.getVolume(), 0);
    mixer.getPan()->applyValue(0);
    ObjectMaker maker;
    SmartPtr<PermanentAutomationLane> lane = maker.make<PermanentAutomationLane>();
    SmartPtr<ArrangementAutomationTimeline> arrangement = maker.make<ArrangementAutomationTimeline>();
    arrangement->setAutomationEventTimeline(pointsOf(maker, {0.2, 0.6}, 4).get());
    track.getTimeline()->insertAutomationTimeline(arrangement.get(), 0);
    lane->setArrangementTrackAutomationTimeline(arrangement.get());
    maker.link();
    lane->setValueAtom(mixer.getVolume());
    track.insertAutomationLane(lane.get(), 0);
    numberObjects(document.get());
    return document;
}

// The document served, its client here, and its nodes built on the client's manager thread.
class Loopback : public testing::Test
{
protected:
    Loopback()
        : path_(std::filesystem::temp_directory_path() /
                ("tenvol-parameter-loopback-" + std::to_string(getpid()) + ".txt"))
    {
        std::ofstream(path_) << olvest::json_io::writeObjectToText(automatedDocument().get(),
                                                                   olvest::core::allPropertiesWriteOptions())
                                    .toUtf8();
        server = std::make_unique<testsupport::AppServerProcess>(
            TENVOL_APPSERVER, "kavel", testsupport::appServerConfiguration,
            std::vector<std::string>{"--document",
                                     std::to_string(testsupport::documentService) + "=" + path_.string(),
                                     "--no-midi", "--no-meter-memory"});
        SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(server->port());
        socket->registerConnection(testsupport::documentService);
        client = SmartPtr<EngineSideClient>(
            new EngineSideClient(testsupport::DocumentConnection::create(socket), engineModel(), 20000));
        client->start();
        EXPECT_TRUE(testsupport::eventually([&] { return client->loggedIn.load(); }));
        onModelThread([&] {
            auto& document = *static_cast<KavelDocument*>(client->getObjectManager()->getRoot());
            static_cast<EngineSideManager*>(client->getObjectManager())->engineContext().attach(&queue);
            nodeModel = std::make_unique<DocumentNodeModel>(document);
            root = std::make_unique<kvl::mirror::KavelDocumentNode>(&document, *nodeModel);
            root->installRunOrders();
            TrackMixerModule& mixer =
                *static_cast<Track*>(document.getTrackGroup()->ownedMainTrackAt(0))->getMixer();
            pan = mixer.getPan();
            volume = mixer.getVolume();
        });
    }

    ~Loopback() override
    {
        onModelThread([&] {
            root.reset();
            nodeModel.reset();
            static_cast<EngineSideManager*>(client->getObjectManager())->engineContext().detach(&queue);
        });
        client.reset();
        server.reset();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    void onModelThread(const std::function<void()>& body)
    {
        olvest::core::test::runOnManagerThread(*client->getObjectManager(), body);
    }

    // One slice of 32 frames at 48 kHz on this thread: the committed batches first, as the engine
    // does, and a meter update every 15 ms.
    void slice()
    {
        engine::BlockContext context;
        context.frames = 32;
        context.sampleRate = 48000;
        context.rateReciprocal = 1.0 / 48000;
        context.meterUpdate = ++slices_ % 22 == 0;
        queue.drainBatches();
        root->processBlock(context);
    }

    // The model thread's update: the nodes' actions run, the recorded changes go to the application.
    // What the application received then.
    std::string update()
    {
        onModelThread([&] {
            queue.runModelActions();
            client->flushChanges(nullptr);
        });
        std::string all;
        for (std::string text; (text = server->serviceCommand(std::to_string(testsupport::documentService),
                                                              "received 1000")) != "none";)
            all += text;
        return all;
    }

    std::string send(const std::string& request)
    {
        return server->serviceCommand(std::to_string(testsupport::documentService), "send " + request);
    }

    // Sends the application's new value of `atom` and waits until the model has applied it.
    void setFromApplication(DecimalValueAtom* atom, double value)
    {
        std::int32_t id = 0;
        onModelThread([&] { id = atom->getObjectId(); });
        ASSERT_EQ(send(R"({ class : "olvest_protocol.double_value_change_request", data : { object_id : )" +
                       std::to_string(id) + ", property_id : 712, value : " + std::to_string(value) + " } }"),
                  "ok");
        ASSERT_TRUE(testsupport::eventually([&] {
            bool applied = false;
            onModelThread([&] { applied = atom->getValue() == value; });
            return applied;
        }));
    }

    kvl::mirror::DecimalValueAtomNode* nodeOf(DecimalValueAtom* atom)
    {
        kvl::mirror::DecimalValueAtomNode* node = nullptr;
        onModelThread(
            [&] { node = dynamic_cast<kvl::mirror::DecimalValueAtomNode*>(atom->engineNodeIfCreated()); });
        return node;
    }

    std::filesystem::path path_;
    std::int64_t slices_ = 0;
    std::unique_ptr<testsupport::AppServerProcess> server;
    kvl::mirror::EngineCommandQueue queue; // outlives the client, whose objects post to it
    SmartPtr<EngineSideClient> client;
    std::unique_ptr<DocumentNodeModel> nodeModel;
    std::unique_ptr<kvl::mirror::KavelDocumentNode> root;
    PanValueAtom* pan = nullptr;
    VolumeValueAtom* volume = nullptr;
};

// Whether `received` holds a request of `kind` for object `id` naming `member` (its property or
// operation id).
bool receivedRequest(const std::string& received, const std::string& kind, std::int32_t id,
                     const std::string& memberKey, std::int32_t member)
{
    const std::regex request("class : \"olvest_protocol\\." + kind +
                             "\\(\\d+\\)\"[^}]*?\"object_id\\(\\d+\\)\" : " + std::to_string(id) +
                             "\\b[^}]*?\"" + memberKey + "\\(\\d+\\)\" : " + std::to_string(member) + "\\b");
    return std::regex_search(received, request);
}

// The application's "value" reaches the output in the slice after it was applied; the volume's
// automation plays back to the application as "set_value_from_automation_playback", and the
// application's own move of it, while the lane plays, comes back as a recorded "is_manual_override".
TEST_F(Loopback, AValueMovesTheNextSliceAndAutomationReportsBack)
{
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->transport(), nullptr);
    kvl::mirror::DecimalValueAtomNode* panNode = nodeOf(pan);
    kvl::mirror::DecimalValueAtomNode* volumeNode = nodeOf(volume);
    ASSERT_NE(panNode, nullptr);
    ASSERT_NE(volumeNode, nullptr);
    root->transport()->startPlayback();
    for (int i = 0; i < 8; ++i)
        slice();
    EXPECT_EQ(panNode->outputBuffer()->data()[0], 0.0f);

    setFromApplication(pan, 0.5);
    EXPECT_EQ(panNode->outputBuffer()->data()[0], 0.0f) << "not before the next slice";
    slice();
    EXPECT_EQ(panNode->outputBuffer()->data()[0], 0.5f);

    // The lane plays: the automation's values go back to the application; the application's value
    // waits, and its move is an override of the automation.
    for (int i = 0; i < 100; ++i)
        slice();
    const float automated = volumeNode->outputBuffer()->data()[0];
    EXPECT_GT(automated, 0.2f);
    EXPECT_LT(automated, 0.6f);
    std::int32_t volumeId = 0;
    onModelThread([&] { volumeId = volume->getObjectId(); });
    std::string received = update();
    EXPECT_TRUE(receivedRequest(received, "invoke_operation_request", volumeId, "operation_id", 1163))
        << received;
    EXPECT_FALSE(receivedRequest(received, "bool_value_change_request", volumeId, "property_id", 1241))
        << received;

    setFromApplication(volume, 0.95);
    for (int i = 0; i < 4; ++i)
        slice();
    EXPECT_LT(volumeNode->outputBuffer()->data()[0], 0.6f) << "the automation wins";
    received = update();
    EXPECT_TRUE(receivedRequest(received, "bool_value_change_request", volumeId, "property_id", 1241))
        << received;
    bool override = false;
    onModelThread([&] { override = volume->getIsManualOverride(); });
    EXPECT_TRUE(override);
}

} // namespace
} // namespace model::test
