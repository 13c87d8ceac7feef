// olvest_client_peer PORT: a client with flow control in a process of its own, for the tests that
// kill a client mid-session. It logs in to the server at 127.0.0.1:PORT as "peer" and runs until it
// is killed; killed with a signal, it leaves its semaphore behind.
#include "olvest/client/Client.h"
#include "olvest/client/RemoteServerConnection.h"

#include "olvest/core/testing/TestModule.h"

#include "base/core/Exception.h"
#include "base/core/Socket.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

namespace {

class PeerClient : public olvest::client::Client
{
public:
    using Client::Client;
    bool usesFlowControl() override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: olvest_client_peer PORT\n";
        return 2;
    }
    try {
        olvest::core::test::TestModel model;
        base::core::SmartPtr<base::core::Socket> socket =
            base::core::Socket::connectLocal(std::atoi(argv[1]));
        socket->registerService("olvest/document", "document");
        base::core::SmartPtr<PeerClient> client(
            new PeerClient(olvest::client::RemoteServerConnection::create(socket), "peer", "", model.model));
        client->start();
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    } catch (const base::core::Exception& e) {
        std::cerr << "olvest_client_peer: " << e.getMessage().toUtf8() << "\n";
        return 1;
    }
    return 0;
}
