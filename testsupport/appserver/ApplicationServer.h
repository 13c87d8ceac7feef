#pragma once

#include "olvest/core/definitions/Model.h"
#include "olvest/core/objects/ModelObject.h"

#include "base/core/Semaphore.h"
#include "base/core/ServerSocket.h"
#include "base/core/SmartPtr.h"
#include "base/core/Socket.h"
#include "base/core/String.h"
#include "testsupport/appserver/ConnectionThreads.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace olvest::core {
class CompactBinaryObjectInput;
class CompactBinaryObjectOutput;
} // namespace olvest::core

namespace testsupport {

// A stand-in for the application's object service, the peer of the engine's end-to-end tests.
// It listens on the loopback address and serves, after the service handshake, two kinds of
// connection:
// - the object protocol (any service but "control"): it reads the login request, answers with its
//   document, then sends the protocol objects it is told to and collects every object it
//   receives, under the two-slot flow control of the protocol in both directions: it takes a count
//   of the client's response-queue semaphore before each object it sends, and gives a count of
//   its own request-queue semaphore back after each object it has read. A synchronous operation
//   call is answered with the configured reply. One protocol session at a time.
// - "control": commands as wire strings, each answered with one wire string (see command).
// The semaphore it creates is removed when its session ends.
class ApplicationServer
{
public:
    struct Options
    {
        // Whether the login response names a request-queue semaphore.
        bool flowControl = true;
        std::int32_t queueCapacity = 2;
        // Whether the client sends the byte 1 ahead of its login (the engine's document
        // connection does); anything else there ends the session.
        bool engineMark = false;
        // Whether it closes the connection in place of answering the login.
        bool refuseLogin = false;
    };

    ApplicationServer(const base::core::SmartPtr<olvest::core::Model>& model,
                      const base::core::SmartPtr<olvest::core::ModelObject>& document, Options options);
    ~ApplicationServer();

    // Connections served at once; a further one is closed as it arrives.
    static constexpr std::size_t maxConnections = ConnectionThreads::maxConnections;
    // The most copies one send-repeat may queue.
    static constexpr std::int64_t maxRepeat = 100000;

    // Listens on 127.0.0.1 (port 0: a free one); returns the port.
    std::int32_t listen(std::int32_t port = 0);
    // Accepts connections until quit; each runs on a thread of its own, joined once it has ended.
    // A connection must make its service handshake within the socket's handshake time limit.
    void run();
    // Ends the session, every connection's reading and run.
    void quit();
    // Connection threads not yet joined: those running and those ended since the last accept.
    std::size_t connectionThreads();
    // Serves a connection whose service handshake another server read and accepted: as a
    // connection of its own, "control" by name or the object protocol. Returns when it ends.
    void serveAccepted(const base::core::SmartPtr<base::core::Socket>& socket, bool control);

    // One control command; the answer. Commands (times in milliseconds):
    //   login MS            wait for a login: "user=NAME response-semaphore=NAME request-semaphore=NAME"
    //                       or "none"
    //   send TEXT           send the protocol object of the JSON-like TEXT: "ok" or "error: ..."
    //   send-repeat N TEXT  send that object N times (1 to maxRepeat)
    //   send-bytes HEX      write the bytes as they stand, in turn with the objects: "ok"
    //   sent                the number of objects (and runs of send-bytes) written to the client so far
    //   wait-sent N MS      wait until N objects or runs were written; the number written
    //   received MS         the next received object as JSON-like text, or "none"
    //   id-of PATH          the id of the object at PATH, one-to-one relationship names from the
    //                       document down joined by "."; "none" when empty; an error when the
    //                       object lies outside the document's tree (a client cannot name it)
    //   sync-reply TEXT     the object that answers each synchronous call ("none": no answer)
    //   echo on|off         send every received object back as it came
    //   hold / resume       keep back / give back the counts of the request-queue semaphore
    //   hold-login          a login from now on waits, its request read, until answer-login: "ok"
    //   held-login MS       wait until a login waits so: "held" or "none"
    //   answer-login        answer the waiting logins, and later ones at once: "ok"
    //   drop                close the protocol connection
    //   ended MS            wait for the session to end: "ended" or "running"
    //   quit                stop the server: "bye" once the session has ended
    // A command it cannot read is answered "error: ..." and changes nothing.
    base::core::String command(const base::core::String& line);
    // A wait a command asks for: the whole of text as a decimal number of milliseconds from 0 to
    // 600000 (waitBound); nothing for anything else, so that no time reaches <chrono> that its
    // clocks cannot add.
    static std::optional<std::chrono::milliseconds> waitOf(const std::string& text);
    static const std::string waitBound; // "a time from 0 to 600000 ms"

private:
    struct Session;

    base::core::String idOf(const std::string& path) const;
    // send and send-repeat: objectText read as one protocol object, outside the lock (the sender
    // goes on sending what is queued meanwhile), and queued copies times.
    base::core::String queueObject(const base::core::String& objectText, std::int64_t copies);
    void serveConnection(base::core::SmartPtr<base::core::Socket> socket);
    void serveProtocol(const base::core::SmartPtr<base::core::Socket>& socket);
    void serveControl(const base::core::SmartPtr<base::core::Socket>& socket);
    void runSender(Session* session);
    void enqueue(const base::core::SmartPtr<olvest::core::ModelObject>& object);
    bool isSyncCall(olvest::core::ModelObject* object) const;
    void endSession();
    // The document's bytes for one login response: the server serves the document it was given and
    // changes nothing in it, so they are written at the first login and lent to each one after.
    // A login beside one that holds them writes its own.
    std::vector<std::int8_t> takeDocumentBytes();
    void giveBackDocumentBytes(std::vector<std::int8_t>&& bytes);

    base::core::SmartPtr<olvest::core::Model> model_;
    base::core::SmartPtr<olvest::core::ModelObject> document_;
    Options options_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<Session> session_;
    std::deque<base::core::String> received_;
    std::int64_t sent_ = 0;
    base::core::String syncReply_;
    bool echo_ = false;
    bool holdLogins_ = false;
    std::int32_t heldLogins_ = 0;
    bool quitting_ = false;
    std::vector<std::int8_t> documentBytes_;
    bool documentBytesWritten_ = false;
    bool documentBytesLent_ = false;
    // Last, so that its threads end before the state they serve goes.
    ConnectionThreads connections_{
        [this](base::core::SmartPtr<base::core::Socket> socket) { serveConnection(std::move(socket)); }};
};

} // namespace testsupport
