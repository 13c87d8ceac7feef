#pragma once

#include "testsupport/appserver/ApplicationServer.h"
#include "testsupport/appserver/ConnectionThreads.h"

#include "base/core/ServerSocket.h"
#include "base/core/SharedMemory.h"

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// The stand-in application as the engine process meets it: one port with the services the engine
// connects to, each answered after its service handshake.
// - "ControlSurfaceService" by name (the MIDI service, connection 1): held open until the engine
//   closes it; what the engine writes is recorded, and the midi- commands below play the
//   application's messages on it.
// - "engine_configuration" by name (connection 2): the object protocol over the configuration.
// - a document service by its id (connection 3): the object protocol over that document, after
//   the engine's mark byte.
// - "control" by name: the commands below; "control:engine_configuration" and "control:ID": the
//   commands of that service's ApplicationServer (ApplicationServer::command).
// A service it does not have is refused with "no such service". Every arrival is logged. It also
// creates the meter memory that the engine maps, and removes it when it goes.
class KavelServer
{
public:
    struct Options
    {
        // The meter memory's name; empty: none is created.
        std::string meterMemory = "tenvol-meter-mem";
        std::uint64_t meterMemorySize = 0x8000000;
        // Whether the MIDI service is offered.
        bool midiService = true;
        // Whether the configuration's login is refused (the connection closed unanswered).
        bool refuseConfigurationLogin = false;
    };

    KavelServer(const base::core::SmartPtr<olvest::core::Model>& model,
                const base::core::SmartPtr<olvest::core::ModelObject>& configuration,
                std::map<std::int32_t, base::core::SmartPtr<olvest::core::ModelObject>> documents,
                Options options);
    ~KavelServer();

    std::int32_t listen(std::int32_t port = 0);
    void run();
    void quit();

    // Commands of "control":
    //   arrivals               the services asked for so far, one line each ("service NAME",
    //                          "connection ID", "refused ...")
    //   meter-read OFFSET      the float64 at OFFSET of the meter memory
    //   meter-write OFFSET V   writes the int32 V at OFFSET
    //   closed NAME MS         waits until the connection of service NAME ("ControlSurfaceService",
    //                          "engine_configuration" or a document id) has ended: "closed" or "open"
    //   ended-before NAME OTHER
    //                          whether the peer had closed every connection of service OTHER when
    //                          the last connection of NAME arrived: "yes" or "no" (the order in
    //                          which the engine closed and connected, which the threads serving
    //                          the two connections may see the other way round)
    //   midi-send HEX          writes the bytes (two hex digits each, spaces allowed) on the MIDI
    //                          service's connection: "ok", or "error: no MIDI connection"
    //   midi-take N MS         waits until the engine has written N bytes not yet taken, then takes
    //                          them: their hex digits; "timeout" and the hex of what came otherwise
    //   midi-received          the hex of what the engine wrote and was not taken yet
    //   quit                   "bye", after every service has ended
    base::core::String command(const base::core::String& line);

private:
    void serve(base::core::SmartPtr<base::core::Socket> socket);
    void serveControl(const base::core::SmartPtr<base::core::Socket>& socket);
    void serveMidi(const base::core::SmartPtr<base::core::Socket>& socket);
    base::core::String midiCommand(const std::vector<std::string>& words);
    void note(const std::string& arrival);
    ApplicationServer* serviceOf(const std::string& name);

    base::core::SmartPtr<olvest::core::Model> model_;
    std::unique_ptr<ApplicationServer> configuration_;
    std::map<std::int32_t, std::unique_ptr<ApplicationServer>> documents_;
    Options options_;
    std::unique_ptr<base::core::SharedMemory> meterMemory_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> arrivals_;
    // The services' connections being served, and for each service that had one (the key is there
    // from its first arrival on) the services whose peer had not closed one of theirs when its last
    // connection arrived.
    std::multimap<std::string, base::core::SmartPtr<base::core::Socket>> openSockets_;
    std::map<std::string, std::set<std::string>> liveAtArrival_;
    // The MIDI service's connection while it is open, and what the engine wrote on it.
    base::core::SmartPtr<base::core::Socket> midiSocket_;
    std::string midiReceived_;
    std::mutex midiWriteMutex_;
    // Last, so that its threads end before the services they reach go.
    ConnectionThreads connections_{
        [this](base::core::SmartPtr<base::core::Socket> socket) { serve(std::move(socket)); }};
};

} // namespace testsupport
