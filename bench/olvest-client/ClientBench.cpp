// The object-protocol client against the stand-in application server in a process of its own,
// over loopback TCP, with the two-slot flow control in both directions:
// - one attribute change and a synchronous call behind it (one composite request out, the reply
//   back), against a bare TCP ping-pong of the same byte count between two threads;
// - sustained change requests from the application to the engine, each decoded and applied on the
//   manager's thread, against the same bytes written one way over a bare TCP connection.
#include "olvest/client/Client.h"
#include "olvest/client/RemoteServerConnection.h"

#include "testsupport/appserver/AppServerProcess.h"

#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/requests/Int32ValueChangeRequest.h"

#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/operations/OperationDefinition.h"
#include "olvest/core/testing/FunctionAction.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectGraph.h"

#include "base/core/VectorOutputStream.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using base::core::SmartPtr;
using namespace olvest;

const char* const document = R"j({ class : "test_module.node", data : {
    managed_object_ID : 1, count : 7, big : 0, level : 0.5, label : "root",
    items : [ { class : "test_module.node", data : {
        managed_object_ID : 2, count : 3, big : 0, level : 0, label : "first" } } ] } })j";

const std::string change = R"({ class : "olvest_protocol.int32_value_change_request", data : {
    object_id : 2, property_id : 20, value : 42 } })";

class FlowControlClient : public client::Client
{
public:
    using Client::Client;
    bool usesFlowControl() override { return true; }
    void onLoggedIn() override { loggedIn.set_value(); }
    std::promise<void> loggedIn;
};

// One server process and a logged-in client, for all benchmarks of the program.
struct Session
{
    Session() : server(TENVOL_APPSERVER, "test", document)
    {
        client = SmartPtr<FlowControlClient>(new FlowControlClient(
            client::RemoteServerConnection::create(server.connect()), "bench", "", model.model));
        std::future<void> loggedIn = client->loggedIn.get_future();
        client->start();
        loggedIn.wait();
        server.command(
            "sync-reply { class : \"olvest_protocol.int32_protocol_value\", data : { value : 5 } }");
    }
    ~Session()
    {
        client->stop();
        client->joinThreads();
    }
    void onManagerThread(std::function<void()> body)
    {
        core::test::runOnManagerThread(*client->getObjectManager(), std::move(body));
    }
    static Session& instance()
    {
        static Session session;
        return session;
    }

    core::test::TestModel model;
    testsupport::AppServerProcess server;
    SmartPtr<FlowControlClient> client;
    std::int64_t sent = 0;
};

// The encoded size of one change request, the unit of the peers.
std::size_t encodedChangeSize()
{
    // A peer row may run before the session has made the protocol model.
    protocol::ProtocolModel::instance();
    SmartPtr<protocol::Int32ValueChangeRequest> request = protocol::Int32ValueChangeRequest::newInstance();
    request->setObjectId(2);
    request->setPropertyId(20);
    request->setValue(42);
    std::vector<std::uint8_t> bytes;
    core::CompactBinaryObjectOutput output(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    core::writeObject(request.get(), output, core::defaultWriteOptions());
    output.flush();
    return bytes.size();
}

void BM_AttributeChangeRoundTrip(benchmark::State& state)
{
    Session& session = Session::instance();
    std::int32_t value = 2;
    for (auto _ : state) {
        session.onManagerThread([&] {
            auto* root = static_cast<core::test::Node*>(session.client->findObjectById(1));
            root->setCount(value = value == 90 ? 2 : value + 1);
            const auto* ping = static_cast<const core::OperationDefinition*>(
                root->getDefinition()->findMemberByName("ping"));
            benchmark::DoNotOptimize(session.client->invokeOperationAndWait(root, *ping, {}));
        });
    }
    // The server collects what it receives; let it go.
    while (session.server.command("received 0") != "none") {
    }
}
BENCHMARK(BM_AttributeChangeRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ApplicationToEngineChanges(benchmark::State& state)
{
    Session& session = Session::instance();
    const std::int64_t batch = state.range(0);
    for (auto _ : state) {
        session.server.command("send-repeat " + std::to_string(batch) + " " + change);
        session.sent += batch;
        session.server.command("wait-sent " + std::to_string(session.sent) + " 600000");
    }
    // Written is not yet applied for the last two (the flow control's slots): wait for them.
    session.onManagerThread([] {});
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_ApplicationToEngineChanges)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

// The peers: a connected loopback TCP pair, Nagle off like the protocol's sockets.
struct TcpPair
{
    TcpPair()
    {
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        a = socket(AF_INET, SOCK_STREAM, 0);
        connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address);
        b = accept(listener, nullptr, nullptr);
        close(listener);
        const int noDelay = 1;
        setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    }
    ~TcpPair()
    {
        close(a);
        close(b);
    }
    int a = -1;
    int b = -1;
};

bool receiveAll(int handle, char* buffer, std::size_t size)
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t got = recv(handle, buffer + done, size - done, 0);
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

void BM_PeerTcpPingPong(benchmark::State& state)
{
    // Out: the change and the call (about twice a change); back: the reply (about a change).
    const std::size_t size = 2 * encodedChangeSize();
    TcpPair pair;
    std::thread echo([&] {
        std::vector<char> buffer(size);
        while (receiveAll(pair.b, buffer.data(), size))
            send(pair.b, buffer.data(), size / 2, MSG_NOSIGNAL);
    });
    std::vector<char> buffer(size);
    for (auto _ : state) {
        send(pair.a, buffer.data(), size, MSG_NOSIGNAL);
        receiveAll(pair.a, buffer.data(), size / 2);
    }
    shutdown(pair.a, SHUT_RDWR);
    echo.join();
}
BENCHMARK(BM_PeerTcpPingPong)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PeerTcpOneWay(benchmark::State& state)
{
    const std::size_t size = encodedChangeSize();
    const std::int64_t batch = state.range(0);
    TcpPair pair;
    std::thread reader([&] {
        std::vector<char> buffer(size);
        while (receiveAll(pair.b, buffer.data(), size)) {
        }
    });
    std::vector<char> buffer(size);
    for (auto _ : state) {
        for (std::int64_t i = 0; i < batch; ++i)
            send(pair.a, buffer.data(), size, MSG_NOSIGNAL);
    }
    shutdown(pair.a, SHUT_RDWR);
    reader.join();
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["bytes_per_request"] = static_cast<double>(size);
}
BENCHMARK(BM_PeerTcpOneWay)->Arg(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
