#pragma once
// A document served by the stand-in application (tenvol-appserver, "kavel" services) in a process
// of its own, over loopback TCP, with a protocol client of it in this process: the document
// connection as the engine makes it, the client with its own time limit for synchronous calls, and
// the server's controls. For the tests of the engine's model.

#include "testsupport/appserver/AppServerProcess.h"
#include "testsupport/appserver/PluginHostPaths.h"

#include "olvest/client/Client.h"
#include "olvest/client/RemoteServerConnection.h"
#include "olvest/core/managers/ObjectManager.h"
#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include "base/core/OutputStream.h"
#include "base/core/Socket.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace testsupport {

inline constexpr std::int32_t documentService = 7;

// The engine configuration that the "kavel" server hands out: a test configuration whose active
// document is service 7, naming the plug-in host programs of this build.
inline const std::string appServerConfiguration =
    R"({ class : "kavel_engine_configuration.engine_configuration", data : {
    managed_object_ID : 1, preferences : null, active_document_service_id : 7, is_test : true,
    is_engine_active : false, )" +
    pluginHostPathsText() + R"(,
    recording_correction_offset : 12, always_play_metronome_during_pre_roll : false,
    duvrana_settings : { class : "kavel_engine_configuration.duvrana_settings", data : {
        managed_object_ID : 2, step_ms : 30, onset_extend_ms : 25, fade_ms : 9, onset_lookahead_offset_ms : 0,
        solo_subband : -1 } },
    should_detect_engine_memory_leaks : false, should_check_document_invariants : false,
    are_engine_assertions_enabled : true } })";

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A document connection as the engine makes it: the mark byte ahead of the login.
class DocumentConnection : public olvest::client::RemoteServerConnection
{
public:
    static base::core::SmartPtr<DocumentConnection>
    create(const base::core::SmartPtr<base::core::Socket>& socket)
    {
        base::core::SmartPtr<DocumentConnection> connection(new DocumentConnection(socket));
        connection->attachStreams(socket->getInputStream(), socket->getOutputStream());
        return connection;
    }
    void attachStreams(const base::core::SmartPtr<base::core::InputStream>& input,
                       const base::core::SmartPtr<base::core::OutputStream>& output) override
    {
        const std::uint8_t mark = 1;
        output->write(&mark, 1);
        RemoteServerConnection::attachStreams(input, output);
    }

private:
    using RemoteServerConnection::RemoteServerConnection;
};

class DocumentClient : public olvest::client::Client
{
public:
    DocumentClient(const base::core::SmartPtr<olvest::protocol::ServerConnection>& connection,
                   olvest::core::Model& model, std::int64_t limit)
        : Client(connection, "engine", "", base::core::SmartPtr<olvest::core::Model>(&model)), limit_(limit)
    {
    }
    std::int64_t getSyncReplyTimeout() const override { return limit_; }
    void onLoggedIn() override { loggedIn = true; }

    std::atomic<bool> loggedIn{false};

private:
    std::int64_t limit_;
};

// The server with one document service holding `document` (of `model`), and a client of it that
// has started logging in. The extra arguments go to the server ("--no-meter-memory" or
// "--meter-memory NAME").
class DocumentSession
{
public:
    DocumentSession(const std::string& program, olvest::core::Model& model, std::int64_t limit,
                    olvest::core::ModelObject* document,
                    const std::vector<std::string>& extra = {"--no-meter-memory"})
        : documentPath_(std::filesystem::temp_directory_path() /
                        ("tenvol-document-session-" + std::to_string(getpid()) + "-" +
                         std::to_string(++count_) + ".txt"))
    {
        std::ofstream(documentPath_) << olvest::json_io::writeObjectToText(
                                            document, olvest::core::allPropertiesWriteOptions())
                                            .toUtf8();
        std::vector<std::string> arguments{
            "--document", std::to_string(documentService) + "=" + documentPath_.string(), "--no-midi"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        server = std::make_unique<AppServerProcess>(program, "kavel", appServerConfiguration, arguments);
        base::core::SmartPtr<base::core::Socket> socket = base::core::Socket::connectLocal(server->port());
        socket->registerConnection(documentService);
        client = base::core::SmartPtr<DocumentClient>(
            new DocumentClient(DocumentConnection::create(socket), model, limit));
        client->start();
    }
    ~DocumentSession()
    {
        client.reset();
        server.reset();
        std::error_code ignored;
        std::filesystem::remove(documentPath_, ignored);
    }
    std::string command(const std::string& line)
    {
        return server->serviceCommand(std::to_string(documentService), line);
    }
    // The document as the client read it.
    olvest::core::ModelObject* root() { return client->getObjectManager()->getRoot(); }

    std::unique_ptr<AppServerProcess> server;
    base::core::SmartPtr<DocumentClient> client;

private:
    static inline std::atomic<int> count_{0};
    std::filesystem::path documentPath_;
};

} // namespace testsupport
