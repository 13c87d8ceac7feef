// The object-protocol client end to end: the client in this process, the stand-in application
// server (tenvol-appserver) in its own, over loopback TCP.
#include "olvest/client/Client.h"

#include "olvest/client/ClientUser.h"
#include "olvest/client/CustomBuffer.h"
#include "olvest/client/RemoteServerConnection.h"

#include "testsupport/appserver/AppServerProcess.h"

#include "olvest/protocol/requests/Int32ValueChangeRequest.h"

#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/managers/User.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/testing/FunctionAction.h"
#include "olvest/core/testing/TestModule.h"

#include "base/core/ChildProcess.h"
#include "base/core/Exception.h"
#include "base/core/Int32.h"
#include "base/core/ServerSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace olvest::client {
namespace {

using base::core::SmartPtr;
using base::core::String;
using std::chrono::milliseconds;

// The document: a node with id 1 and one item, a node with id 2.
const char* const document = R"j({ class : "test_module.node", data : {
    managed_object_ID : 1, count : 7, big : 0, level : 0.5, label : "root",
    items : [ { class : "test_module.node", data : {
        managed_object_ID : 2, count : 3, big : 0, level : 0, label : "first" } } ] } })j";

bool eventually(const std::function<bool()>& condition, milliseconds limit = milliseconds(10000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
}

// Whether a named semaphore of that name exists on this machine.
bool semaphoreExists(const std::string& name)
{
    return std::filesystem::exists("/dev/shm/sem." + name);
}

// A client that counts its callbacks.
class TestClient : public Client
{
public:
    TestClient(const SmartPtr<protocol::ServerConnection>& connection, const SmartPtr<core::Model>& model,
               bool flowControl)
        : Client(connection, "tester", "", model), flowControl_(flowControl)
    {
    }

    bool usesFlowControl() override { return flowControl_; }
    std::int64_t getSyncReplyTimeout() const override { return syncTimeout; }
    void onLoggedIn() override { ++loggedIn; }
    void onLoginFailed(const base::core::Exception& exception) override
    {
        ++loginFailures;
        Client::onLoginFailed(exception);
    }
    void onConnectionBroken(const base::core::Exception& exception) override
    {
        ++broken;
        Client::onConnectionBroken(exception);
    }

    std::atomic<int> loggedIn{0};
    std::atomic<int> loginFailures{0};
    std::atomic<int> broken{0};
    std::int64_t syncTimeout = 20000;

private:
    bool flowControl_;
};

// A server process and a client of it that has logged in.
class ClientSession
{
public:
    explicit ClientSession(bool clientFlowControl = true, std::vector<std::string> serverArguments = {})
        : server(TENVOL_APPSERVER, "test", document, serverArguments)
    {
        client = SmartPtr<TestClient>(new TestClient(RemoteServerConnection::create(server.connect()),
                                                     testModel.model, clientFlowControl));
        client->start();
    }
    ~ClientSession() { shutDown(); }

    bool waitForLogin() const
    {
        return eventually([this] { return client->loggedIn.load() == 1; });
    }
    core::test::Node* root() const
    {
        return static_cast<core::test::Node*>(client->getObjectManager()->getRoot());
    }
    // Runs body on the manager's thread and waits for it.
    void onManagerThread(std::function<void()> body)
    {
        core::test::runOnManagerThread(*client->getObjectManager(), std::move(body));
    }
    // Keeps the manager's thread busy until the returned promise is fulfilled.
    std::shared_ptr<std::promise<void>> blockManagerThread()
    {
        auto release = std::make_shared<std::promise<void>>();
        std::shared_future<void> released = release->get_future().share();
        client->getObjectManager()->queueAction(
            std::make_unique<core::test::FunctionAction>([released] { released.wait(); }));
        return release;
    }
    void shutDown()
    {
        if (!client)
            return;
        client->stop();
        client->joinThreads();
        client.reset();
    }

    core::test::TestModel testModel;
    testsupport::AppServerProcess server;
    SmartPtr<TestClient> client;
};

SmartPtr<protocol::Int32ValueChangeRequest> countChange(std::int32_t objectId, std::int32_t value)
{
    SmartPtr<protocol::Int32ValueChangeRequest> request = protocol::Int32ValueChangeRequest::newInstance();
    request->setObjectId(objectId);
    request->setPropertyId(20);
    request->setValue(value);
    return request;
}

std::string countChangeText(std::int32_t objectId, std::int32_t value)
{
    return R"({ class : "olvest_protocol.int32_value_change_request", data : { object_id : )" +
           std::to_string(objectId) + ", property_id : 20, value : " + std::to_string(value) + " } }";
}

std::string intValue(std::int32_t value)
{
    return R"({ class : "olvest_protocol.int32_protocol_value", data : { value : )" + std::to_string(value) +
           " } }";
}

struct LoginCase
{
    const char* name;
    bool clientFlowControl;
    bool serverFlowControl;
};

class ClientLogin : public testing::TestWithParam<LoginCase>
{
};

// The login gives the document, the users and the semaphores of both directions as configured;
// after stop and join nothing of either side is left in the system.
TEST_P(ClientLogin, DeliversTheDocumentAndLeavesNothingBehind)
{
    const LoginCase& c = GetParam();
    std::vector<std::string> arguments;
    if (!c.serverFlowControl)
        arguments.push_back("--no-flow-control");
    ClientSession session(c.clientFlowControl, arguments);
    ASSERT_TRUE(session.waitForLogin());

    const std::string login = session.server.command("login 5000");
    const std::string responseName = session.client->getResponseQueueSemaphoreName().toUtf8();
    const std::string requestName = session.client->getRequestQueueSemaphoreName().toUtf8();
    EXPECT_EQ(login, "user=tester response-semaphore=" + responseName + " request-semaphore=" + requestName);
    EXPECT_EQ(responseName.empty(), !c.clientFlowControl);
    EXPECT_EQ(requestName.empty(), !c.serverFlowControl);
    if (c.clientFlowControl) {
        // Named with this process's owner tag, so that a later start can clear it should we die.
        const std::string owned = "olvest-queue-capacity-pid" + std::to_string(getpid()) + "-";
        EXPECT_EQ(responseName.rfind(owned, 0), 0u) << responseName;
        EXPECT_EQ(responseName.size(), owned.size() + 36u);
        EXPECT_TRUE(semaphoreExists(responseName));
    }

    session.onManagerThread([&] {
        core::test::Node* root = session.root();
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getObjectId(), 1);
        EXPECT_EQ(root->count, 7);
        EXPECT_EQ(root->label.toUtf8(), "root");
        ASSERT_EQ(root->items.size(), 1u);
        EXPECT_EQ(session.client->findObjectById(2), root->items[0].get());
        EXPECT_EQ(Client::forObject(root->items[0].get()), session.client.get());
        // The logged-in user, then the users of the response.
        const auto& users = session.client->getObjectManager()->getUsers();
        ASSERT_EQ(users.size(), 2u);
        EXPECT_EQ(users[0].get(), session.client->getCurrentUser());
        EXPECT_EQ(users[0]->getName().toUtf8(), "tester");
        EXPECT_EQ(users[0]->getId(), 1);
        EXPECT_EQ(users[1]->getName().toUtf8(), "application");
    });

    session.shutDown();
    EXPECT_EQ(session.server.command("ended 5000"), "ended");
    EXPECT_FALSE(semaphoreExists(responseName));
    EXPECT_FALSE(semaphoreExists(requestName));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClientLogin,
                         testing::Values(LoginCase{"BothWays", true, true},
                                         LoginCase{"ClientOnly", true, false},
                                         LoginCase{"ServerOnly", false, true},
                                         LoginCase{"Neither", false, false}),
                         [](const testing::TestParamInfo<LoginCase>& info) { return info.param.name; });

// The server writes the document's bytes at its first login and lends them to each login after: a
// login after an ended session, and one that replaces a session still open, get the whole document.
TEST(ClientLogin, EveryLoginOfOneServerGetsTheWholeDocument)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    session.shutDown();
    ASSERT_EQ(session.server.command("ended 5000"), "ended");
    std::vector<SmartPtr<TestClient>> clients;
    for (int login = 0; login < 3; ++login) {
        SCOPED_TRACE(login);
        SmartPtr<TestClient> client(new TestClient(RemoteServerConnection::create(session.server.connect()),
                                                   session.testModel.model, true));
        client->start();
        clients.push_back(client);
        ASSERT_TRUE(eventually([&] { return client->loggedIn.load() == 1; }));
        core::test::runOnManagerThread(*client->getObjectManager(), [&] {
            auto* root = static_cast<core::test::Node*>(client->getObjectManager()->getRoot());
            ASSERT_NE(root, nullptr);
            EXPECT_EQ(root->count, 7);
            EXPECT_EQ(root->label.toUtf8(), "root");
            ASSERT_EQ(root->items.size(), 1u);
            EXPECT_EQ(root->items[0]->label.toUtf8(), "first");
        });
    }
    for (const SmartPtr<TestClient>& client : clients) {
        client->stop();
        client->joinThreads();
    }
}

// External references in object data are decimal object ids of the client's tree, and only for a
// member that does not own its target: an object of the tree never moves into one being read.
TEST(ClientReadOptions, ResolveDecimalObjectIdsOnly)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    const core::RelationshipDefinition* link = session.testModel.module->nodeClass->linkRelationship.get();
    const core::RelationshipDefinition* items = session.testModel.module->nodeClass->itemsRelationship.get();
    session.onManagerThread([&] {
        const core::ReadOptions& options = session.client->getReadOptions();
        EXPECT_EQ(options.resolveExternalReference(link, "2").get(), session.client->findObjectById(2));
        for (const char* invalid : {"3", "two", "", "2x"})
            EXPECT_THROW(options.resolveExternalReference(link, invalid),
                         core::InvalidExternalReferenceException)
                << invalid;
        EXPECT_THROW(options.resolveExternalReference(items, "2"), core::InvalidExternalReferenceException)
            << "an owning member took an object of the tree";
    });
}

// Application to engine: the server takes one count of the client's semaphore per object, and
// the client gives one back per object applied, so while the manager's thread is busy at most
// two objects leave the server.
TEST(ClientFlowControl, AtMostTwoObjectsWaitForTheManagersThread)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    auto release = session.blockManagerThread();
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(session.server.command("send " + intValue(i)), "ok");
    EXPECT_EQ(session.server.command("wait-sent 5 300"), "2");
    release->set_value();
    EXPECT_EQ(session.server.command("wait-sent 5 10000"), "5");
}

// Engine to application: the writer takes one count of the server's semaphore per request; a
// server that gives none back receives two requests and no more, and the rest once it does.
TEST(ClientFlowControl, TheWriterWaitsForTheServersCounts)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    ASSERT_EQ(session.server.command("hold"), "ok");
    for (int i = 0; i < 5; ++i)
        session.onManagerThread([&] { session.client->flushChanges(countChange(2, 10 + i).get()); });
    std::vector<std::string> received;
    for (int i = 0; i < 2; ++i)
        received.push_back(session.server.command("received 10000"));
    EXPECT_EQ(session.server.command("received 300"), "none");
    ASSERT_EQ(session.server.command("resume"), "ok");
    for (std::string text;
         received.size() < 5 && (text = session.server.command("received 10000")) != "none";)
        received.push_back(text);
    ASSERT_EQ(received.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(received[i].find("\"value(63)\" : " + std::to_string(10 + i)), std::string::npos)
            << received[i];
}

// The server drops the connection in the middle of a stream: the client reports it once on the
// manager's thread, stops, and its threads end.
TEST(ClientConnection, ServerDropReportsTheBreakAndStopsCleanly)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    const std::string responseName = session.client->getResponseQueueSemaphoreName().toUtf8();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(session.server.command("send " + intValue(i)), "ok");
    ASSERT_EQ(session.server.command("drop"), "ok");
    EXPECT_TRUE(eventually([&] { return session.client->broken.load() == 1; }));
    EXPECT_TRUE(eventually([&] { return session.client->isStopping(); }));
    session.shutDown();
    EXPECT_EQ(session.server.command("ended 5000"), "ended");
    EXPECT_FALSE(semaphoreExists(responseName));
}

// Stopping and joining from the manager's own thread while the reader waits for a response slot
// (the objects it holds can only be applied by that thread) ends without a hang.
TEST(ClientConnection, StopAndJoinOnTheManagersThreadWhileTheReaderWaits)
{
    ClientSession session(false);
    ASSERT_TRUE(session.waitForLogin());
    auto release = session.blockManagerThread();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(session.server.command("send " + intValue(i)), "ok");
    ASSERT_EQ(session.server.command("wait-sent 4 10000"), "4");
    std::promise<void> joined;
    Client* client = session.client.get();
    client->getObjectManager()->queueAction(std::make_unique<core::test::FunctionAction>([&] {
        client->stop();
        client->joinThreads();
        joined.set_value();
    }));
    release->set_value();
    EXPECT_EQ(joined.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    session.shutDown();
}

core::test::Node* node(ClientSession& session, std::int32_t id)
{
    return static_cast<core::test::Node*>(session.client->findObjectById(id));
}

// The application's changes, alone or in a composite request, are applied to the mirrored tree
// and not sent back.
TEST(ClientChanges, ApplicationChangesApplyWithoutEcho)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    ASSERT_EQ(session.server.command("send " + countChangeText(2, 42)), "ok");
    const std::string composite = R"({ class : "olvest_protocol.composite_request", data : { requests : [ )" +
                                  countChangeText(1, 11) +
                                  R"(, { class : "olvest_protocol.string_value_change_request", data : {
                                      object_id : 2, property_id : 25, value : "renamed" } } ] } })";
    ASSERT_EQ(session.server.command("send " + composite), "ok");
    EXPECT_EQ(session.server.command("wait-sent 2 10000"), "2");
    bool applied = false;
    ASSERT_TRUE(eventually([&] {
        session.onManagerThread([&] {
            applied = node(session, 2)->count == 42 && node(session, 1)->count == 11 &&
                      node(session, 2)->label.toUtf8() == "renamed";
        });
        return applied;
    }));
    EXPECT_EQ(session.server.command("received 300"), "none");
}

// The engine's changes of one transaction leave as one request with the last value, once the
// writer is idle.
TEST(ClientChanges, EngineChangesAreCoalescedAndSent)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    session.onManagerThread([&] {
        node(session, 2)->setCount(8);
        node(session, 2)->setCount(9);
    });
    const std::string received = session.server.command("received 10000");
    EXPECT_NE(received.find("int32_value_change_request"), std::string::npos) << received;
    EXPECT_NE(received.find("\"object_id(29)\" : 2,"), std::string::npos) << received;
    EXPECT_NE(received.find("\"value(63)\" : 9"), std::string::npos) << received;
    EXPECT_EQ(session.server.command("received 300"), "none");
}

// Users join and leave through events; an event for an unknown user changes nothing.
TEST(ClientChanges, UserEventsAddAndRemoveUsers)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    const auto userNames = [&] {
        std::string names;
        session.onManagerThread([&] {
            for (const auto& user : session.client->getObjectManager()->getUsers())
                names += user->getName().toUtf8() + ":" + std::to_string(user->getId()) + " ";
        });
        return names;
    };
    ASSERT_EQ(userNames(), "tester:1 application:0 ");
    const std::string removeUnknown =
        R"({ class : "olvest_protocol.user_removed_event", data : { user_id : 99 } })";
    ASSERT_EQ(
        session.server.command(R"(send { class : "olvest_protocol.user_added_event", data : { user_info :
        { class : "olvest_protocol.user_info", data : { user_name : "guest", user_id : 7 } } } })"),
        "ok");
    ASSERT_EQ(session.server.command("send " + removeUnknown), "ok");
    EXPECT_TRUE(eventually([&] { return userNames() == "tester:1 application:0 guest:7 "; }));
    ASSERT_EQ(session.server.command(
                  R"(send { class : "olvest_protocol.user_removed_event", data : { user_id : 7 } })"),
              "ok");
    EXPECT_TRUE(eventually([&] { return userNames() == "tester:1 application:0 "; }));
}

// A buffer that turns its pending value into a change of one node when the client flushes.
class CountBuffer : public CustomBuffer
{
public:
    using CustomBuffer::CustomBuffer;
    void flush() override
    {
        if (pending != 0)
            target->setCount(pending);
        pending = 0;
    }

    core::test::Node* target = nullptr;
    std::int32_t pending = 0;
};

// Custom buffers turn their data into changes at every flush, until they are detached.
TEST(ClientChanges, CustomBuffersFlushUntilDetached)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    SmartPtr<CountBuffer> buffer(new CountBuffer(session.client.get()));
    session.onManagerThread([&] {
        session.client->registerCustomBuffer(buffer.get());
        buffer->target = node(session, 2);
        buffer->pending = 33;
    });
    std::string received = session.server.command("received 10000");
    EXPECT_NE(received.find("\"object_id(29)\" : 2,"), std::string::npos) << received;
    EXPECT_NE(received.find("\"value(63)\" : 33"), std::string::npos) << received;
    session.onManagerThread([&] {
        buffer->detach();
        buffer->pending = 44;
        node(session, 1)->setCount(12);
    });
    received = session.server.command("received 10000");
    EXPECT_NE(received.find("\"object_id(29)\" : 1,"), std::string::npos) << received;
    EXPECT_EQ(received.find("44"), std::string::npos) << received;
    EXPECT_EQ(buffer->getClient(), nullptr);
}

struct SyncCase
{
    const char* name;
    const char* reply;    // the server's answer, "none" for no answer
    bool expectsValue;    // the call returns the Int32 5
    std::int64_t timeout; // of the call, in milliseconds
};

class ClientSyncCall : public testing::TestWithParam<SyncCase>
{
};

// A synchronous call leaves after the changes recorded before it, in the same request, and
// returns the reply's value; null after an error value or when no reply comes in time.
TEST_P(ClientSyncCall, ReturnsTheReplyOrNull)
{
    const SyncCase& c = GetParam();
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    session.client->syncTimeout = c.timeout;
    ASSERT_EQ(session.server.command(std::string("sync-reply ") + c.reply), "ok");
    SmartPtr<base::core::Object> reply;
    bool returned = false;
    session.onManagerThread([&] {
        core::test::Node* root = node(session, 1);
        root->setCount(12);
        const auto* ping =
            static_cast<const core::OperationDefinition*>(root->getDefinition()->findMemberByName("ping"));
        reply = session.client->invokeOperationAndWait(root, *ping, {});
        returned = true;
        EXPECT_TRUE(session.client->isIdle());
    });
    EXPECT_TRUE(returned);
    if (c.expectsValue) {
        auto* value = dynamic_cast<base::core::Int32*>(reply.get());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->int32Value(), 5);
    } else {
        EXPECT_EQ(reply.get(), nullptr);
    }
    const std::string received = session.server.command("received 5000");
    EXPECT_NE(received.find("composite_request"), std::string::npos) << received;
    EXPECT_LT(received.find("int32_value_change_request"), received.find("sync_invoke_operation_request"))
        << received;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClientSyncCall,
    testing::Values(
        SyncCase{"Value", R"({ class : "olvest_protocol.int32_protocol_value", data : { value : 5 } })", true,
                 20000},
        SyncCase{"Error", R"({ class : "olvest_protocol.error_value", data : { } })", false, 20000},
        SyncCase{"NoReply", "none", false, 300}),
    [](const testing::TestParamInfo<SyncCase>& info) { return info.param.name; });

// A synchronous call whose connection drops returns at once rather than at its time limit.
TEST(ClientSyncCallEnds, WhenTheConnectionDrops)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    ASSERT_EQ(session.server.command("sync-reply none"), "ok");
    std::thread dropper([&] {
        session.server.command("received 10000");
        session.server.command("drop");
    });
    const auto started = std::chrono::steady_clock::now();
    SmartPtr<base::core::Object> reply;
    session.onManagerThread([&] {
        core::test::Node* root = node(session, 1);
        const auto* ping =
            static_cast<const core::OperationDefinition*>(root->getDefinition()->findMemberByName("ping"));
        reply = session.client->invokeOperationAndWait(root, *ping, {});
    });
    dropper.join();
    EXPECT_EQ(reply.get(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(eventually([&] { return session.client->broken.load() == 1; }));
}

// A connection that closes instead of answering the login: one report that says so, the writer
// sends nothing more, and joining returns.
TEST(ClientConnection, LoginFailureIsReportedOnce)
{
    testing::internal::CaptureStderr();
    SmartPtr<base::core::ServerSocket> listener = base::core::ServerSocket::listenLocal();
    std::thread server([&] {
        SmartPtr<base::core::Socket> socket = listener->accept();
        socket->readServiceRequest();
        socket->answerServiceRequest(String());
        socket->getInputStream()->readByte(); // the login request has started to arrive
    });
    SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(listener->getPort());
    socket->registerService("olvest/document", "document");
    core::test::TestModel model;
    SmartPtr<TestClient> client(new TestClient(RemoteServerConnection::create(socket), model.model, true));
    client->start();
    server.join();
    EXPECT_TRUE(eventually([&] { return client->loginFailures.load() == 1; }));
    client->stop();
    client->joinThreads();
    EXPECT_EQ(client->loginFailures.load(), 1);
    EXPECT_EQ(client->loggedIn.load(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Login failed: the server closed the connection before answering the login\n");
    EXPECT_EQ(client->getResponseQueueSemaphoreName().toUtf8(), "");
}

// The two semaphore names of a login answer ("user=... response-semaphore=A request-semaphore=B").
std::pair<std::string, std::string> semaphoresOfLogin(const std::string& login)
{
    const std::string response = " response-semaphore=";
    const std::string request = " request-semaphore=";
    const std::size_t a = login.find(response);
    const std::size_t b = login.find(request);
    if (a == std::string::npos || b == std::string::npos)
        return {};
    return {login.substr(a + response.size(), b - a - response.size()), login.substr(b + request.size())};
}

// A client and a server killed with SIGKILL leave their semaphores; the next client and server to
// start remove them, and a clean end leaves nothing. Alone in its run: any other test's start
// would remove the leftovers before they are looked at.
TEST(ClientCrashSerial, TheNextStartRemovesWhatKilledProcessesLeft)
{
    std::pair<std::string, std::string> left;
    {
        testsupport::AppServerProcess server(TENVOL_APPSERVER, "test", document);
        SmartPtr<base::core::ChildProcess> peer(new base::core::ChildProcess());
        peer->launch({String(TENVOL_CLIENT_PEER), String(std::to_string(server.port()).c_str())});
        left = semaphoresOfLogin(server.command("login 10000"));
        ASSERT_FALSE(left.first.empty());
        ASSERT_FALSE(left.second.empty());
        // Both at once, by the process ids their names carry, so that neither sees the other go
        // and cleans up; then reaped.
        for (const std::string* name : {&left.first, &left.second}) {
            const std::size_t tag = name->find("pid");
            ASSERT_NE(tag, std::string::npos) << *name;
            ::kill(static_cast<pid_t>(std::stol(name->substr(tag + 3))), SIGKILL);
        }
        peer.reset();
        server.kill();
    }
    EXPECT_TRUE(semaphoreExists(left.first));
    EXPECT_TRUE(semaphoreExists(left.second));

    std::pair<std::string, std::string> next;
    {
        ClientSession session;
        ASSERT_TRUE(session.waitForLogin());
        next = semaphoresOfLogin(session.server.command("login 5000"));
        EXPECT_FALSE(semaphoreExists(left.first)) << left.first;
        EXPECT_FALSE(semaphoreExists(left.second)) << left.second;
        EXPECT_TRUE(semaphoreExists(next.first));
        EXPECT_TRUE(semaphoreExists(next.second));
        session.shutDown();
        EXPECT_EQ(session.server.command("ended 5000"), "ended");
    }
    EXPECT_FALSE(semaphoreExists(next.first));
    EXPECT_FALSE(semaphoreExists(next.second));
}

// Stopping twice closes once; destroying a client that was never joined joins it.
TEST(ClientConnection, StopTwiceAndDestroyWithoutJoin)
{
    ClientSession session;
    ASSERT_TRUE(session.waitForLogin());
    const std::string responseName = session.client->getResponseQueueSemaphoreName().toUtf8();
    session.client->stop();
    session.client->stop();
    session.client.reset();
    EXPECT_FALSE(semaphoreExists(responseName));
    EXPECT_EQ(session.server.command("ended 5000"), "ended");
}

} // namespace
} // namespace olvest::client
